// Implements `users_file.h`.
#include "sysop/web/users_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>

#include "platform/dos/dos.h"

namespace web {

namespace {

constexpr std::size_t NAME_MAX_LEN = 32;
constexpr std::size_t PASSWORD_MIN = 8, PASSWORD_MAX = 1024;
constexpr const char* HEADER =
    "# bellcote-sysop --web: the sysops who may log in, one \"name:hash\" a line.\n"
    "# Written by bellcote-sysop --add-user, --passwd and --remove-user.\n";

std::mutex g_hash_lock;

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool make_folder(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (dir != "/" && dir != "." && !make_folder(folder_of(dir))) return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool write_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The password: from a terminal without echo, asked twice; otherwise one
// line of standard input.
bool read_password(const std::string& name, std::string& password, std::string& why) {
    auto line = [](std::string& out) {
        out.clear();
        for (char c; ::read(0, &c, 1) == 1;) {
            if (c == '\n') return true;
            out += c;
        }
        return !out.empty();
    };
    if (!::isatty(0)) {
        if (!line(password)) {
            why = "no password on standard input";
            return false;
        }
        if (!password.empty() && password.back() == '\r') password.pop_back();
        return true;
    }
    termios was {};
    ::tcgetattr(0, &was);
    termios quiet = was;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(0, TCSAFLUSH, &quiet);
    std::cerr << "Password for " << name << ": " << std::flush;
    std::string again;
    bool got = line(password);
    if (got) {
        std::cerr << "The same again: " << std::flush;
        got = line(again);
    }
    ::tcsetattr(0, TCSAFLUSH, &was);
    if (!got) {
        why = "no password given";
        return false;
    }
    if (password != again) {
        why = "the two passwords differ";
        return false;
    }
    return true;
}

}  // namespace

bool crypto_ready() {
    static const bool ready = ::sodium_init() >= 0;
    return ready;
}

std::string default_users_file() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/bellcote/sysop-users";
}

bool valid_user_name(std::string_view name, std::string& why) {
    if (name.empty() || name.size() > NAME_MAX_LEN) {
        why = "a user's name has 1 to 32 characters";
        return false;
    }
    for (char c : name) {
        if (c <= ' ' || c > '~' || c == ':') {
            why = "a user's name has letters, digits and punctuation only (no blank, no ':')";
            return false;
        }
    }
    return true;
}

bool valid_password(std::string_view password, std::string& why) {
    if (password.size() < PASSWORD_MIN || password.size() > PASSWORD_MAX) {
        why = "a password has 8 to 1024 characters";
        return false;
    }
    if (password.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        why = "a password has no line end in it";
        return false;
    }
    return true;
}

bool read_users(const std::string& path, std::vector<UserEntry>& users, std::string& why) {
    users.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        why = path + ": " + std::strerror(errno);
        return false;
    }
    std::string data;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) data.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    std::size_t at = 0;
    for (int number = 1; at < data.size(); ++number) {
        std::size_t end = data.find('\n', at);
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::size_t colon = line.find(':');
        std::string bad;
        if (colon == std::string::npos || !valid_user_name(line.substr(0, colon), bad) ||
            line.compare(colon + 1, 1, "$") != 0) {
            why = path + ": line " + std::to_string(number) + " is no \"name:hash\" line";
            return false;
        }
        users.push_back({line.substr(0, colon), line.substr(colon + 1)});
    }
    return true;
}

std::string users_file_problem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return path + ": no users file; make one with bellcote-sysop --add-user NAME";
        return path + ": " + std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) return path + ": not a regular file";
    if (st.st_mode & 077)
        return path + ": others than its owner may read or change it (chmod 600 " + path + ")";
    return {};
}

bool write_users(const std::string& path, const std::vector<UserEntry>& users, std::string& why) {
    std::string target = path;
    if (!bc::dos_final_target(target)) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    std::string dir = folder_of(target);
    if (!make_folder(dir)) {
        why = dir + ": " + std::strerror(errno);
        return false;
    }
    std::string text = HEADER;
    for (const UserEntry& u : users) text += u.name + ":" + u.hash + "\n";
    std::string temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        why = dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat was {};
    bool ok = ::fchmod(fd, 0600) == 0;
    if (ok && ::stat(target.c_str(), &was) == 0 && (was.st_uid != ::geteuid() || was.st_gid != ::getegid()))
        ok = ::fchown(fd, was.st_uid, was.st_gid) == 0;
    ok = ok && write_all(fd, text) && ::fsync(fd) == 0;
    int err = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    if (!err) err = errno;
    ::unlink(temp.c_str());
    why = target + ": " + std::strerror(err);
    return false;
}

bool hash_password(std::string_view password, std::string& hash) {
    std::lock_guard<std::mutex> one(g_hash_lock);
    if (!crypto_ready()) return false;
    char out[crypto_pwhash_STRBYTES];
    if (::crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return false;
    hash = out;
    return true;
}

bool password_matches(const std::string& hash, std::string_view password) {
    std::lock_guard<std::mutex> one(g_hash_lock);
    if (!crypto_ready() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    return ::crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void password_matches_nobody(std::string_view password) {
    static std::string nobody;
    if (nobody.empty() && !hash_password("nobody's password", nobody)) return;
    password_matches(nobody, password);
}

int run_user_command(UserCommand what, const std::string& name, const std::string& path) {
    auto fail = [](const std::string& why) {
        std::cerr << "bellcote-sysop: " << why << "\n";
        return 1;
    };
    std::string why;
    if (!valid_user_name(name, why)) return fail(why);
    std::vector<UserEntry> users;
    if (!read_users(path, users, why)) return fail(why);
    auto it = users.begin();
    while (it != users.end() && it->name != name) ++it;
    bool known = it != users.end();
    if (what == UserCommand::add && known) return fail(name + " is a user already; --passwd " + name + " changes the password");
    if (what != UserCommand::add && !known) return fail(path + ": no user " + name);
    if (what == UserCommand::remove) {
        users.erase(it);
    } else {
        std::string password, hash;
        if (!read_password(name, password, why) || !valid_password(password, why)) return fail(why);
        if (!hash_password(password, hash)) return fail("the password could not be hashed (out of memory?)");
        sodium_memzero(password.data(), password.size());
        if (known)
            it->hash = hash;
        else
            users.push_back({name, hash});
    }
    if (!write_users(path, users, why)) return fail(why);
    const char* done = what == UserCommand::add ? "added to " : what == UserCommand::passwd ? "has a new password in " : "removed from ";
    std::cerr << "bellcote-sysop: " << name << " " << done << path << "\n";
    return 0;
}

}  // namespace web
