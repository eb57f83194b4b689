// The web console's users: a file of one "name:hash" line per sysop, the
// hash libsodium's crypto_pwhash_str (Argon2id at its interactive limits,
// salted), kept mode 0600. bellcote-sysop --add-user, --remove-user and
// --passwd write it; --web reads it and refuses one that others may read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

struct UserEntry {
    std::string name;
    std::string hash;
};

// $XDG_CONFIG_HOME/bellcote/sysop-users, else ~/.config/bellcote/sysop-users.
std::string default_users_file();

// A name is 1 to 32 printable ASCII characters without blanks or ':'.
bool valid_user_name(std::string_view name, std::string& why);
// A password is 8 to 1024 bytes with no line end or NUL in it.
bool valid_password(std::string_view password, std::string& why);

// Reads the users; a missing file is an empty list. False (with why) when
// it cannot be read or a line is no user.
bool read_users(const std::string& path, std::vector<UserEntry>& users, std::string& why);
// Why the web console must not trust the file: missing, not a regular
// file, or open to other users than its owner. Empty when it may.
std::string users_file_problem(const std::string& path);
// Replaces the file whole (through a symbolic link, its owner kept), mode
// 0600, its folder made (0700) when missing.
bool write_users(const std::string& path, const std::vector<UserEntry>& users, std::string& why);

// libsodium, made ready once; false when it cannot be.
bool crypto_ready();
// Hashing and checking take 64 MiB and a good part of a second each; they
// run one at a time, whoever calls them.
bool hash_password(std::string_view password, std::string& hash);
bool password_matches(const std::string& hash, std::string_view password);
// Checks a password against nobody's hash, as long as a real check takes,
// so that a log-in for a name that does not exist answers no sooner.
void password_matches_nobody(std::string_view password);

// The sysop's commands: --add-user, --passwd (the password read without
// echo from a terminal, twice, or one line of standard input) and
// --remove-user. The exit code: 0 done, 1 refused or failed.
enum class UserCommand { add, passwd, remove };
int run_user_command(UserCommand what, const std::string& name, const std::string& path);

}  // namespace web
