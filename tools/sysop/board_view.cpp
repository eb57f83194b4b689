// Implements `board_view.h`.
#include "sysop/board_view.h"

#include <fcntl.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/platform.h"
#include "platform/video/cp437.h"

namespace sysop {

namespace {

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? "/" : path.substr(0, slash);
}

bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The records in use of a node status file, as the door's node listing
// takes them: the in-use bit set and a status letter.
bool read_node_file(const std::string& path, std::vector<NodeFileEntry>& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string data;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) data.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    if (data.size() < bc::NODE_HEADER_SIZE) return false;
    auto bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    bc::NodeStatusHeader h;
    bc::decode_node_header(bytes, h);
    if (h.record_size != bc::NODE_RECORD_SIZE) return false;
    std::uint16_t b = bc::node_bitmap_size(h.count);
    for (std::uint32_t n = 1; n <= h.count; ++n) {
        auto node = static_cast<std::uint16_t>(n);
        std::size_t in_use = bc::NODE_HEADER_SIZE + b + (n - 1) / 8;
        auto at = static_cast<std::size_t>(bc::node_record_offset(h.count, node));
        if (in_use >= data.size() || at + bc::NODE_RECORD_SIZE > data.size()) break;
        if ((bytes[in_use] & bc::node_in_use_mask(node)) == 0) continue;
        NodeFileEntry e;
        e.node = node;
        bc::decode_node_record(bytes + at, e.record);
        if (e.record.letter < 0x20) continue;
        out.push_back(e);
    }
    return true;
}

std::string who(std::string_view name, std::string_view city, const char* between) {
    std::string s(name);
    if (!city.empty()) s += between + std::string(city);
    return s;
}

}  // namespace

std::string find_in(const std::string& dir, const char* name) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = ::readdir(d))
        if (::strcasecmp(e->d_name, name) == 0) found = dir + "/" + e->d_name;
    ::closedir(d);
    return found;
}

std::string real(const std::string& path) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf)) return buf;
    return path;
}

bool door_of_board(const DoorSeen& d, const std::string& want) {
    return d.hello.board == want || folder_of(d.hello.board) == want || d.hello.node_dir == want;
}

std::string glyphs(std::string_view cp437) {
    std::string out;
    for (char c : cp437) bc::utf8_append(out, bc::cp437_to_unicode(static_cast<std::uint8_t>(c)));
    return out;
}

std::string waited_text(std::uint32_t s) {
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%u:%02u", s / 60, s % 60);
    return buf;
}

bool gather_boards(const std::vector<DoorSeen>& doors, const std::string& board_path, std::vector<Board>& out,
                   std::string& error) {
    out.clear();
    if (!board_path.empty()) {
        std::string want = real(board_path);
        if (!is_file(want) && !is_dir(want)) {
            error = board_path + ": no such board (give its data folder or its node status file)";
            return false;
        }
        Board b;
        b.key = want;
        for (const DoorSeen& d : doors)
            if (door_of_board(d, want)) b.doors.push_back(d);
        if (!b.doors.empty()) {
            b.key = b.doors.front().hello.board;
            b.name = b.doors.front().hello.board_name;
        }
        if (is_file(want))
            b.node_file = want;
        else if (is_file(b.key))
            b.node_file = b.key;
        else
            b.node_file = find_in(want, "NODESTAT");
        if (!b.node_file.empty() && !read_node_file(b.node_file, b.nodes) && b.doors.empty()) {
            error = b.node_file + ": not a node status file";
            return false;
        }
        out.push_back(std::move(b));
        return true;
    }
    std::map<std::string, Board> by_key;
    for (const DoorSeen& d : doors) {
        Board& b = by_key[d.hello.board];
        b.key = d.hello.board;
        if (b.name.empty()) b.name = d.hello.board_name;
        b.doors.push_back(d);
    }
    for (auto& [key, b] : by_key) {
        if (is_file(key)) {
            b.node_file = key;
            read_node_file(key, b.nodes);
        }
        out.push_back(std::move(b));
    }
    return true;
}

std::vector<ViewLine> board_view_lines(const std::vector<Board>& boards) {
    std::vector<ViewLine> out;
    for (const Board& b : boards) {
        ViewLine head;
        head.text = b.name.empty() ? std::string("Board") : b.name;
        head.path = b.key;
        head.heading = true;
        out.push_back(head);
        std::map<std::uint16_t, ViewLine> lines;
        for (const NodeFileEntry& e : b.nodes) {
            const bc::NodeStatusRecord& r = e.record;
            std::string what = r.operation.empty() ? std::string(bc::node_status_text(r.letter)) : r.operation.str();
            if (what.empty()) what = std::string(1, static_cast<char>(r.letter));
            ViewLine l;
            l.node = e.node;
            l.text = what + "  " + who(r.name.view(), r.city.view(), " - ");
            lines[e.node] = l;
        }
        for (std::size_t i = 0; i < b.doors.size(); ++i) {
            const DoorSeen& d = b.doors[i];
            const bc::WireStatus& s = d.status;
            ViewLine l;
            l.node = d.hello.node;
            l.door = static_cast<int>(i);
            l.paging = s.paging;
            if (s.paging) {
                l.text = "PAGING for " + waited_text(s.waited_s) + " (since " + s.since + ")  " +
                         who(s.caller, s.city, ", ") + "  reason: " + s.reason;
            } else {
                auto known = lines.find(d.hello.node);
                std::string what = known != lines.end() ? known->second.text.substr(0, known->second.text.find("  "))
                                                        : "in the door";
                std::string_view last = bc::page_event_name(static_cast<bc::PageEvent>(s.event));
                if (!last.empty()) what += " (last page: " + std::string(last) + ")";
                l.text = what + "  " + who(s.caller, s.city, ", ");
            }
            lines[d.hello.node] = l;
        }
        if (lines.empty()) {
            ViewLine none;
            none.text = "no node in use";
            out.push_back(none);
        }
        for (auto& [node, l] : lines) {
            l.text = "node " + std::to_string(node) + "  " + l.text;
            while (!l.text.empty() && l.text.back() == ' ') l.text.pop_back();
            out.push_back(l);
        }
    }
    return out;
}

std::string board_view_text(const std::vector<Board>& boards) {
    if (boards.empty()) return "No door serves its console here.\n";
    std::string out;
    for (const ViewLine& l : board_view_lines(boards))
        out += (l.heading ? glyphs(l.text) + " (" + l.path + ")" : "  " + glyphs(l.text)) + "\n";
    return out;
}

}  // namespace sysop
