// The web console's part of bellcote-sysop's command line:
//   --web[=ADDRESS:PORT] (or --web ADDRESS:PORT) [--users FILE]
//         [--cert FILE --key FILE | --behind-proxy] [--origin URL] [--board PATH]
//   --add-user NAME | --passwd NAME | --remove-user NAME [--users FILE]
#pragma once

#include <string>
#include <vector>

namespace web {

constexpr const char* DEFAULT_LISTEN = "127.0.0.1:8023";

// When the command line is one of the web console's, runs it and sets
// `code` to the exit code (2 for a wrong command line); false when it is
// none of them.
bool web_command(const std::vector<std::string>& args, int& code);

}  // namespace web
