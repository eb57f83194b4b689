// Implements `pages.h`.
#include "sysop/pages.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/host/page_events.h"
#include "platform/host/page_log.h"
#include "platform/video/cp437.h"
#include "sysop/board_view.h"

namespace sysop {

namespace {

// UTF-8 read back from a file, shown safely: a control character as its
// CP437 glyph, what is no UTF-8 as the replacement character.
std::string printable(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        char32_t u = 0xFFFD;
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            len = 1;
        } else {
            u = len == 1 ? c : c & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) {
                auto cc = static_cast<unsigned char>(s[i + k]);
                if ((cc >> 6) != 2) {
                    u = 0xFFFD;
                    len = k;
                    break;
                }
                u = (u << 6) | (cc & 0x3F);
            }
        }
        if (u < 0x20 || u == 0x7F) u = bc::cp437_to_unicode(static_cast<std::uint8_t>(u));
        else if (u >= 0x80 && u < 0xA0) u = 0xFFFD;
        bc::utf8_append(out, u);
        i += len;
    }
    return out;
}

std::string event_text(const bc::PageLogEntry& e) {
    if (e.event != "answered" || e.how.empty()) return e.event;
    if (e.how == "keyboard") return "answered at the door's keyboard";
    return "answered at a seat" + (e.user.empty() ? std::string() : " (" + e.user + ")");
}

}  // namespace

std::vector<std::string> page_logs(const std::vector<DoorSeen>& doors, const std::string& board_path) {
    const char* named = std::getenv(bc::PAGE_LOG_VARIABLE);
    if (named) return named[0] ? std::vector<std::string>{named} : std::vector<std::string>{};
    std::string want = board_path.empty() ? std::string() : real(board_path);
    std::vector<std::string> out;
    auto add = [&](const std::string& path) {
        if (!path.empty() && std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
    };
    for (const DoorSeen& d : doors)
        if (want.empty() || door_of_board(d, want)) add(d.hello.page_log);
    if (!want.empty()) {
        struct stat st {};
        std::string folder = want;
        if (::stat(want.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) folder = want.substr(0, want.rfind('/'));
        add(find_in(folder, bc::PAGE_LOG_NAME));
    }
    return out;
}

std::string pages_text(const std::string& data) {
    std::string out;
    for (std::size_t at = 0; at < data.size();) {
        std::size_t end = data.find('\n', at);
        if (end == std::string::npos) end = data.size();
        std::string_view line(data.data() + at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        bc::PageLogEntry e;
        if (!bc::page_log_parse(line, e)) {
            out += "  " + printable(line) + "\n";
            continue;
        }
        std::string time = e.time;
        std::replace(time.begin(), time.end(), 'T', ' ');
        std::string who = e.caller + (e.city.empty() ? "" : ", " + e.city);
        std::string l = "  " + time + "  node " + std::to_string(e.node) + "  " + event_text(e) + "  " + who;
        if (!e.reason.empty()) l += "  reason: " + e.reason;
        out += printable(l) + "\n";
    }
    return out;
}

int print_pages(const std::vector<DoorSeen>& doors, const std::string& board_path) {
    std::vector<std::string> logs = page_logs(doors, board_path);
    const char* named = std::getenv(bc::PAGE_LOG_VARIABLE);
    if (named && !named[0]) {
        std::cout << "No page log: " << bc::PAGE_LOG_VARIABLE << " is set and empty.\n";
        return 0;
    }
    if (logs.empty()) {
        std::cerr << "bellcote-sysop: no page log found: no door runs" << (board_path.empty() ? "" : " on that board")
                  << "; give --board or set " << bc::PAGE_LOG_VARIABLE << "\n";
        return 1;
    }
    int code = 0;
    for (const std::string& path : logs) {
        std::string data, why;
        if (!bc::page_log_read(path, data, why)) {
            bool none = why == std::strerror(ENOENT);
            (none ? std::cout : std::cerr) << (none ? "" : "bellcote-sysop: ") << path << ": "
                                           << (none ? "no page logged yet" : why) << "\n";
            if (!none) code = 1;
            continue;
        }
        std::cout << "Page log " << printable(path) << "\n" << pages_text(data);
    }
    return code;
}

}  // namespace sysop
