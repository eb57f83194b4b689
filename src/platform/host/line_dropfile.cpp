// The caller's line that a drop file of today's hosts names: DOOR32.SYS
// tells its comm type and handle; DOOR.SYS names only a COM port, so its
// hosts say the line with --line.
#include <sys/socket.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/dos/dos.h"
#include "platform/host/lines.h"
#include "platform/platform.h"

namespace bc {

namespace {

// The next line of the file, without its end (a very long one cut).
std::string next_line(std::FILE* f) {
    std::string line;
    for (int c; f && (c = std::getc(f)) != EOF && c != '\n';)
        if (line.size() < 256) line += static_cast<char>(c);
    return line;
}

std::string trimmed(std::string s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    std::size_t a = 0;
    while (a < s.size() && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    return s.substr(a);
}

bool whole_number(const std::string& s, long& v) {
    if (s.empty()) return false;
    std::size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])) || v > 100000000L) return false;
        v = v * 10 + (s[i] - '0');
    }
    if (s[0] == '-') v = -v;
    return true;
}

bool is_socket(long fd) {
    struct stat st {};
    return fd >= 0 && fd < 65536 && ::fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string base_name(const std::string& path) {
    std::size_t cut = path.find_last_of("/\\:");
    std::string b = cut == std::string::npos ? path : path.substr(cut + 1);
    for (char& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return b;
}

}  // namespace

std::string dropfile_line(const std::string& path, bool raw, std::string& error) {
    std::string base = base_name(path);
    if (base != "DOOR32.SYS") {
        if (base == "DOOR.SYS") error = "DOOR.SYS names no line: start with --line (for example --line stdio) or set BELLCOTE_COM1";
        return {};
    }
    std::string host = path[0] == '/' ? path : dos_resolve(path).host;
    // Two short lines: stdio, since a C++ file stream would bring the whole
    // locale machinery into the door's program for them.
    std::FILE* in = std::fopen(host.c_str(), "rb");
    std::string type_line = next_line(in);
    std::string handle_line = next_line(in);
    if (in) std::fclose(in);
    long type = -1, handle = -1;
    // A malformed file is the core's to report, with its line.
    if (!whole_number(trimmed(type_line), type)) return {};
    if (type == 0) return {};
    if (type == 1) {
        std::string device = dos_env("BELLCOTE_SERIAL");
        if (device.empty()) error = "DOOR32.SYS names a serial caller: set BELLCOTE_SERIAL to the device";
        return device.empty() ? std::string() : "tty:" + device;
    }
    if (type != 2 || !whole_number(trimmed(handle_line), handle)) return {};
    // Hosts that run doors on standard input and output write a handle
    // that is no socket (often -1).
    if (!is_socket(handle)) return "stdio";
    return "socket:" + std::to_string(handle) + (raw ? ",raw" : "");
}

}  // namespace bc
