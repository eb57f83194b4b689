// Implements `notify.h`.
#include "sysop/notify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace sysop {

namespace {

std::vector<pid_t> g_children;

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string p = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(p.c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace

std::string markup_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

bool desktop_notices() {
    bool session = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return session && on_path("notify-send");
}

void notify_page(int node, const std::string& caller, const std::string& reason) {
    if (!desktop_notices()) return;
    std::string title = "Node " + std::to_string(node) + " is paging you";
    std::string body = markup_escaped(caller + ": " + reason);
    pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
        ::setsid();
        int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        const char* argv[] = {"notify-send", "--app-name=bellcote-sysop", "--urgency=critical", title.c_str(),
                              body.c_str(), nullptr};
        ::execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    g_children.push_back(pid);
}

void reap_notices() {
    for (auto it = g_children.begin(); it != g_children.end();) {
        if (::waitpid(*it, nullptr, WNOHANG) != 0)
            it = g_children.erase(it);
        else
            ++it;
    }
}

}  // namespace sysop
