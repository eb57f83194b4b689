// A copy of the example node as drive C: of the scripted platform, with
// helpers to change its PCBoard files and to read them back byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcbfiles/fields.h"
#include "support/memory_line.h"
#include "support/scripted.h"

namespace pcbt {

namespace fs = std::filesystem;

class Node : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        fs::copy(fs::path(BELLCOTE_SOURCE_DIR) / "examples" / "node1", dir(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        env("BELLCOTE_DRIVE_C", dir().string());
        env("BELLCOTE_SPEAKER", "none");
        caller_args();
        // The node's COM1: the caller has already hung up unless a test
        // brings the carrier up (or sets NOCD).
        line = bct::attach_memory_line(1);
        line->up = false;
    }

    bct::MemoryLine* line = nullptr;

    void caller_args(const std::string& mode = "") {
        if (mode.empty())
            args({"C:\\BELLCOTE.CFG", "C:\\"});
        else
            args({"C:\\BELLCOTE.CFG", "C:\\", mode});
    }

    std::string bytes(const std::string& name) const { return read_file(name); }

    // PCBOARD.DAT, line by line (from 1).
    std::vector<std::string> dat_lines() const {
        std::vector<std::string> lines;
        std::string all = read_file("PCBOARD.DAT"), line;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
                line.clear();
            } else {
                line += all[i];
            }
        }
        if (!line.empty()) lines.push_back(line);
        return lines;
    }
    void write_dat(const std::vector<std::string>& lines) const {
        std::string out;
        for (const std::string& l : lines) out += l + "\r\n";
        write_file("PCBOARD.DAT", out);
    }
    void set_dat_line(int n, const std::string& value) const {
        auto lines = dat_lines();
        lines.at(static_cast<std::size_t>(n - 1)) = value;
        write_dat(lines);
    }

    // A field of a file's bytes.
    static void put(std::string& image, bc::Field f, const std::string& text) {
        for (std::size_t i = 0; i < f.width; ++i) image[f.offset + i] = i < text.size() ? text[i] : ' ';
    }
    static void put_word(std::string& image, bc::Field f, std::uint16_t v) {
        image[f.offset] = static_cast<char>(v & 0xFF);
        image[f.offset + 1] = static_cast<char>(v >> 8);
    }
    static std::uint16_t word(const std::string& image, bc::Field f) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(image[f.offset]) |
                                          (static_cast<unsigned char>(image[f.offset + 1]) << 8));
    }
    static std::string text(const std::string& image, bc::Field f) { return image.substr(f.offset, f.width); }

    void patch_sys(bc::Field f, const std::string& text) const {
        std::string s = read_file("PCBOARD.SYS");
        put(s, f, text);
        write_file("PCBOARD.SYS", s);
    }
    void patch_sys_word(bc::Field f, std::uint16_t v) const {
        std::string s = read_file("PCBOARD.SYS");
        put_word(s, f, v);
        write_file("PCBOARD.SYS", s);
    }
    // Record n (from 1) of the users file.
    std::string user(int n) const { return read_file("USERS").substr(static_cast<std::size_t>(n - 1) * 400, 400); }
    void patch_user(int n, bc::Field f, const std::string& text) const {
        std::string s = read_file("USERS");
        std::string r = s.substr(static_cast<std::size_t>(n - 1) * 400, 400);
        put(r, f, text);
        s.replace(static_cast<std::size_t>(n - 1) * 400, 400, r);
        write_file("USERS", s);
    }
    void patch_user_word(int n, bc::Field f, std::uint16_t v) const {
        std::string s = read_file("USERS");
        std::string r = s.substr(static_cast<std::size_t>(n - 1) * 400, 400);
        put_word(r, f, v);
        s.replace(static_cast<std::size_t>(n - 1) * 400, 400, r);
        write_file("USERS", s);
    }

    // The fatal error log's second line (the failure text), empty when none.
    std::string fatal_text() const {
        std::string log = read_file("$door.err");
        std::size_t nl = log.find("\r\n");
        if (nl == std::string::npos) return {};
        std::size_t end = log.find("\r\n", nl + 2);
        return log.substr(nl + 2, end == std::string::npos ? std::string::npos : end - nl - 2);
    }

    // The fatal error log's line after the failure text: why, in the host's
    // words. Empty when there is none.
    std::string reason_text() const {
        std::string log = read_file("$door.err");
        std::size_t at = log.find("\r\n");
        if (at != std::string::npos) at = log.find("\r\n", at + 2);
        if (at == std::string::npos || at + 2 >= log.size()) return {};
        return log.substr(at + 2, log.find("\r\n", at + 2) - at - 2);
    }
    // What reason_text() says for a file of the test's folder.
    std::string reason_for(const std::string& name, const std::string& reason) const {
        return " " + (fs::canonical(dir()) / name).string() + ": " + reason;
    }

    bool on_screen(const std::string& t) const { return screen().find(t) != std::string::npos; }
};

}  // namespace pcbt
