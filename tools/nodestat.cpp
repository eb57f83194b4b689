// nodestat: shows and edits a multi-node board's node status file, taking
// the same locks as the door while it changes a record or a bitmap byte.
//
//   nodestat make FILE N                    a new file for N nodes, all free
//   nodestat show FILE                      header, both bitmaps, the records in use
//   nodestat check FILE                     only the faults of the layout; exit 1 when any
//   nodestat request FILE TO_NODE FROM_NODE asks node TO's caller to chat with FROM
//   nodestat set FILE NODE key=value ...    letter= name= city= op= request= in_use=0|1
//
// A letter is one character (letter= leaves code 0, "no status"). The
// file must already hold the node; nodestat never rebuilds it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "console/node_file.h"

namespace {

using bc::NODE_HEADER_SIZE;
using bc::NODE_RECORD_SIZE;

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "nodestat: " << why << "\n";
    std::exit(2);
}

int usage() {
    std::cerr << "usage: nodestat make FILE N | show FILE | check FILE | request FILE TO_NODE FROM_NODE |\n"
                 "       set FILE NODE letter=X name=TEXT city=TEXT op=TEXT request=N in_use=0|1\n";
    return 2;
}

std::uint16_t number(const std::string& text, const char* what, long low, long high) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || errno != 0 || v < low || v > high)
        fail(std::string(what) + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) + ": " + text);
    return static_cast<std::uint16_t>(v);
}

// One open file; locks are open-file locks, as the door's.
struct File {
    int fd = -1;
    explicit File(const std::string& name, int flags) {
        fd = ::open(name.c_str(), flags, 0666);
        if (fd < 0) fail("cannot open " + name + ": " + std::strerror(errno));
    }
    ~File() { ::close(fd); }
    bool read_at(std::int64_t off, void* buf, std::size_t n) const {
        return ::pread(fd, buf, n, off) == static_cast<ssize_t>(n);
    }
    void write_at(std::int64_t off, const void* buf, std::size_t n) const {
        if (::pwrite(fd, buf, n, off) != static_cast<ssize_t>(n)) fail(std::string("cannot write: ") + std::strerror(errno));
    }
    void lock(std::int64_t off, std::size_t n, bool on) const {
        struct flock l {};
        l.l_type = on ? F_WRLCK : F_UNLCK;
        l.l_whence = SEEK_SET;
        l.l_start = off;
        l.l_len = static_cast<off_t>(n);
        if (::fcntl(fd, F_OFD_SETLKW, &l) != 0) fail(std::string("cannot lock: ") + std::strerror(errno));
    }
    std::int64_t size() const { return ::lseek(fd, 0, SEEK_END); }
};

bc::NodeStatusHeader header_of(const File& f) {
    std::uint8_t b[NODE_HEADER_SIZE];
    if (!f.read_at(0, b, NODE_HEADER_SIZE)) fail("the file has no header");
    bc::NodeStatusHeader h;
    bc::decode_node_header(b, h);
    if (h.record_size != NODE_RECORD_SIZE) fail("record size " + std::to_string(h.record_size) + ", not 104");
    return h;
}

std::string quoted(std::string_view t) {
    std::string out = "\"";
    for (char c : t) {
        if (static_cast<unsigned char>(c) < 32 || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string letter_text(std::uint8_t l) {
    if (l == 0) return "0";
    if (l < 32 || l > 126) return "\\x" + std::to_string(l);
    return std::string("'") + static_cast<char>(l) + "'";
}

// The layout's faults: a wrong size, records of free nodes that are not
// empty, request fields naming no node.
std::vector<std::string> faults(const File& f, const bc::NodeStatusHeader& h) {
    std::vector<std::string> out;
    std::uint16_t b = bc::node_bitmap_size(h.count);
    std::int64_t want = bc::node_record_offset(h.count, 1) + static_cast<std::int64_t>(h.count) * NODE_RECORD_SIZE;
    if (h.mark != bc::NODE_FILE_MARK) out.push_back("mark " + std::to_string(h.mark) + ", not 145");
    if (f.size() != want) out.push_back("size " + std::to_string(f.size()) + ", not " + std::to_string(want));
    std::vector<std::uint8_t> a(b, 0);
    if (!f.read_at(NODE_HEADER_SIZE, a.data(), b)) out.push_back("bitmap A cut short");
    for (std::uint8_t x : a)
        if (x != 0) out.push_back("bitmap A is not zero");
    for (std::uint16_t n = 1; n <= h.count; ++n) {
        std::uint8_t r[NODE_RECORD_SIZE] = {0};
        if (!f.read_at(bc::node_record_offset(h.count, n), r, NODE_RECORD_SIZE)) {
            out.push_back("record " + std::to_string(n) + " cut short");
            continue;
        }
        bc::NodeStatusRecord rec;
        bc::decode_node_record(r, rec);
        if (rec.chat_request > h.count) out.push_back("record " + std::to_string(n) + " asks for node " + std::to_string(rec.chat_request));
    }
    return out;
}

void show(const File& f) {
    bc::NodeStatusHeader h = header_of(f);
    std::uint16_t b = bc::node_bitmap_size(h.count);
    std::vector<std::uint8_t> maps(2u * b, 0);
    (void)f.read_at(NODE_HEADER_SIZE, maps.data(), maps.size());
    std::cout << "header mark=" << h.mark << " nodes=" << h.count << " record_size=" << h.record_size << "\n";
    for (int m = 0; m < 2; ++m) {
        std::cout << (m == 0 ? "bitmap_a" : "bitmap_b");
        for (std::uint16_t i = 0; i < b; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", maps[m * b + i]);
            std::cout << hex;
        }
        std::cout << "\n";
    }
    for (std::uint16_t n = 1; n <= h.count; ++n) {
        std::uint8_t r[NODE_RECORD_SIZE] = {0};
        (void)f.read_at(bc::node_record_offset(h.count, n), r, NODE_RECORD_SIZE);
        bool in_use = (maps[b + (n - 1) / 8] & bc::node_in_use_mask(n)) != 0;
        bool empty = true;
        for (std::uint8_t x : r) empty = empty && x == 0;
        if (!in_use && empty) continue;
        bc::NodeStatusRecord rec;
        bc::decode_node_record(r, rec);
        std::cout << "node " << n << " in_use=" << in_use << " letter=" << letter_text(rec.letter)
                  << " request=" << rec.chat_request << " name=" << quoted(rec.name.view())
                  << " city=" << quoted(rec.city.view()) << " op=" << quoted(rec.operation.view()) << "\n";
    }
    for (const std::string& fault : faults(f, h)) std::cout << "fault: " << fault << "\n";
}

// Changes node n's record under its lock, as the door does.
template <typename Change>
void change_record(const File& f, const bc::NodeStatusHeader& h, std::uint16_t n, Change change) {
    std::int64_t off = bc::node_record_offset(h.count, n);
    f.lock(off, NODE_RECORD_SIZE, true);
    std::uint8_t r[NODE_RECORD_SIZE] = {0};
    (void)f.read_at(off, r, NODE_RECORD_SIZE);
    bc::NodeStatusRecord rec;
    bc::decode_node_record(r, rec);
    change(rec);
    bc::encode_node_record(rec, r);
    f.write_at(off, r, NODE_RECORD_SIZE);
    f.lock(off, NODE_RECORD_SIZE, false);
}

void set_in_use(const File& f, const bc::NodeStatusHeader& h, std::uint16_t n, bool on) {
    std::int64_t off = bc::node_in_use_offset(h.count, n);
    f.lock(off, 1, true);
    std::uint8_t byte = 0;
    (void)f.read_at(off, &byte, 1);
    std::uint8_t mask = bc::node_in_use_mask(n);
    byte = on ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
    f.write_at(off, &byte, 1);
    f.lock(off, 1, false);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string cmd = argv[1], name = argv[2];
    if (cmd == "make" && argc == 4) {
        bc::NodeStatusHeader h;
        h.count = number(argv[3], "N", 1, 65535);
        File f(name, O_RDWR | O_CREAT | O_TRUNC);
        std::uint8_t head[NODE_HEADER_SIZE];
        bc::encode_node_header(h, head);
        std::vector<std::uint8_t> all(static_cast<std::size_t>(bc::node_record_offset(h.count, 1)) + h.count * NODE_RECORD_SIZE, 0);
        std::memcpy(all.data(), head, NODE_HEADER_SIZE);
        f.write_at(0, all.data(), all.size());
        return 0;
    }
    if (cmd == "show" && argc == 3) {
        show(File(name, O_RDONLY));
        return 0;
    }
    if (cmd == "check" && argc == 3) {
        File f(name, O_RDONLY);
        std::vector<std::string> found = faults(f, header_of(f));
        for (const std::string& fault : found) std::cout << "fault: " << fault << "\n";
        return found.empty() ? 0 : 1;
    }
    if (cmd == "request" && argc == 5) {
        File f(name, O_RDWR);
        bc::NodeStatusHeader h = header_of(f);
        std::uint16_t to = number(argv[3], "TO_NODE", 1, h.count);
        std::uint16_t from = number(argv[4], "FROM_NODE", 1, h.count);
        change_record(f, h, to, [&](bc::NodeStatusRecord& r) { r.chat_request = from; });
        return 0;
    }
    if (cmd == "set" && argc >= 4) {
        File f(name, O_RDWR);
        bc::NodeStatusHeader h = header_of(f);
        std::uint16_t n = number(argv[3], "NODE", 1, h.count);
        int in_use = -1;
        std::vector<std::pair<std::string, std::string>> sets;
        for (int i = 4; i < argc; ++i) {
            std::string kv = argv[i];
            std::size_t eq = kv.find('=');
            if (eq == std::string::npos) fail("not key=value: " + kv);
            std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
            if (key == "in_use") in_use = number(value, "in_use", 0, 1);
            else if (key == "letter" && value.size() > 1) fail("a letter is one character: " + value);
            else if (key == "request") (void)number(value, "request", 0, h.count);
            else if (key != "letter" && key != "name" && key != "city" && key != "op") fail("no field " + key);
            if (key != "in_use") sets.emplace_back(key, value);
        }
        change_record(f, h, n, [&](bc::NodeStatusRecord& r) {
            for (const auto& [key, value] : sets) {
                if (key == "letter") r.letter = value.empty() ? 0 : static_cast<std::uint8_t>(value[0]);
                if (key == "name") r.name = value;
                if (key == "city") r.city = value;
                if (key == "op") r.operation = value;
                if (key == "request") r.chat_request = static_cast<std::uint16_t>(std::stoi(value));
            }
        });
        if (in_use >= 0) set_in_use(f, h, n, in_use == 1);
        return 0;
    }
    return usage();
}
