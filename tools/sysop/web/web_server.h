// bellcote-sysop --web: the sysop's console in a web browser. One program
// serves the log-in form, the board view (with a notification and a ring in
// the page for every page), a terminal per node showing the door's screen
// and taking its keys, and the page history; all of it built on the doors'
// served consoles, as the terminal board view is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace web {

struct WebOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8023;
    std::string users_file;      // the sysops who may log in
    std::string cert, key;       // TLS of its own
    bool behind_proxy = false;   // a TLS proxy stands in front
    std::string origin;          // the public origin behind a proxy
    std::string board;           // --board: the board to show
    std::string files;           // the folder of the page's files
};

// Serves until SIGINT or SIGTERM. The exit code: 0 after a signal, 1 when
// it cannot start (the reason on standard error).
int run_web(const WebOptions& options);

// The folder of the page's files: web/ of the install's data folder, found
// beside the program (PREFIX/bin and PREFIX/share/bellcote/web, as in the
// build tree) or where it was installed.
std::string default_files_dir();

}  // namespace web
