// Implements `page_log.h`.
#include "platform/host/page_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos/dos.h"
#include "platform/host/seam.h"
#include "platform/host/unique_fd.h"
#include "platform/video/cp437.h"

namespace bc {

namespace {

// ---- writing ------------------------------------------------------------------

void put_string(std::string& out, std::string_view cp437) {
    static const char HEX[] = "0123456789abcdef";
    out += '"';
    for (char ch : cp437) {
        auto c = static_cast<std::uint8_t>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += HEX[c >> 4];
                out += HEX[c & 0xF];
            } else {
                utf8_append(out, cp437_to_unicode(c));
            }
        }
    }
    out += '"';
}

// A host user name is no CP437 text: what is not plain ASCII is not shown.
std::string ascii_only(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<std::uint8_t>(c) < 0x80 ? c : '?';
    return out;
}

void put_field(std::string& out, const char* name, std::string_view cp437, bool null_when_empty = false) {
    out += out.size() > 1 ? ",\"" : "\"";
    out += name;
    out += "\":";
    if (null_when_empty && cp437.empty())
        out += "null";
    else
        put_string(out, cp437);
}

// ---- reading ------------------------------------------------------------------

class Json {
public:
    explicit Json(std::string_view s) : s_(s) {}
    void space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
    }
    bool take(char c) {
        space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool end() {
        space();
        return at_ == s_.size();
    }
    bool string(std::string& out) {
        out.clear();
        if (!take('"')) return false;
        while (at_ < s_.size()) {
            char c = s_[at_++];
            if (c == '"') return true;
            if (static_cast<std::uint8_t>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size()) return false;
            char e = s_[at_++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t u = 0;
                if (!hex4(u)) return false;
                if (u >= 0xD800 && u < 0xDC00) {
                    char32_t low = 0;
                    if (!(take_raw('\\') && take_raw('u') && hex4(low)) || low < 0xDC00 || low >= 0xE000) return false;
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                } else if (u >= 0xDC00 && u < 0xE000) {
                    return false;
                }
                utf8_append(out, u);
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    // A number or a literal, as its text.
    bool scalar(std::string& out) {
        space();
        std::size_t from = at_;
        while (at_ < s_.size() && std::strchr("-+.0123456789eEtruefalsn", s_[at_])) ++at_;
        out = std::string(s_.substr(from, at_ - from));
        return !out.empty();
    }
    bool next_is(char c) {
        space();
        return at_ < s_.size() && s_[at_] == c;
    }

private:
    bool take_raw(char c) {
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool hex4(char32_t& u) {
        if (at_ + 4 > s_.size()) return false;
        for (int i = 0; i < 4; ++i) {
            char c = s_[at_++];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            u = u * 16 + static_cast<char32_t>(d);
        }
        return true;
    }
    std::string_view s_;
    std::size_t at_ = 0;
};

// ---- the file -------------------------------------------------------------------

bool lock_within(int fd, int how, int limit_ms) {
    for (int waited = 0;; waited += 5) {
        if (::flock(fd, how | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (waited >= limit_ms) {
            errno = EWOULDBLOCK;
            return false;
        }
        timespec ts {0, 5 * 1000000L};
        ::nanosleep(&ts, nullptr);
    }
}

std::string reason(int err) {
    if (err == EWOULDBLOCK) return "another process holds its lock";
    return std::strerror(err);
}

// Opens the file and locks it; the lock is on the file the path names now
// (one cut while we waited is another file: open that one).
UniqueFd open_locked(const std::string& path, int flags, int lock, std::string& why) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        UniqueFd fd(sys_open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0660));
        struct stat st {}, now {};
        if (!fd.valid() || sys_fstat(fd.get(), &st) != 0) {
            why = reason(errno);
            return {};
        }
        if (!S_ISREG(st.st_mode)) {
            why = "not a plain file";
            return {};
        }
        if (!lock_within(fd.get(), lock, PAGE_LOG_LOCK_MS)) {
            why = reason(errno);
            return {};
        }
        if (sys_stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) return fd;
    }
    why = "it keeps being replaced";
    return {};
}

bool read_all(int fd, std::string& data) {
    data.clear();
    if (sys_lseek(fd, 0, SEEK_SET) < 0) return false;
    char buf[65536];
    for (;;) {
        ssize_t n = sys_read(fd, buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) return true;
        data.append(buf, static_cast<std::size_t>(n));
    }
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = sys_write(fd, data.data(), data.size());
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Keeps the last PAGE_LOG_LINES lines: a new file with them replaces the
// one the path finally names, made like it.
bool cut(int fd, const std::string& path, std::string& why) {
    struct stat st {};
    if (sys_fstat(fd, &st) != 0) {
        why = reason(errno);
        return false;
    }
    if (static_cast<std::size_t>(st.st_size) <= PAGE_LOG_LINES) return true;  // a line takes a byte at least
    std::string data;
    if (!read_all(fd, data)) {
        why = reason(errno);
        return false;
    }
    std::size_t lines = 0;
    for (const char* p = data.data(); (p = static_cast<const char*>(std::memchr(p, '\n', data.data() + data.size() - p)));
         ++p)
        ++lines;
    if (lines <= PAGE_LOG_LINES) return true;
    std::size_t from = 0;
    for (std::size_t drop = lines - PAGE_LOG_LINES; drop > 0; --drop) from = data.find('\n', from) + 1;
    std::string target = path, fresh;
    if (!dos_final_target(target)) {
        why = reason(errno);
        return false;
    }
    UniqueFd out(dos_open_replacement(target, &st, fresh));
    if (!out.valid()) {
        why = reason(errno);
        return false;
    }
    if (!write_all(out.get(), std::string_view(data).substr(from))) {
        why = reason(errno);
        sys_unlink(fresh.c_str());
        return false;
    }
    if (!dos_commit_replacement(out.get(), fresh, target)) {
        why = reason(errno);
        return false;
    }
    return true;
}

}  // namespace

std::string page_log_line(const PageLogEntry& e) {
    std::string out = "{";
    put_field(out, "time", e.time);
    put_field(out, "board", e.board);
    out += ",\"node\":" + std::to_string(e.node);
    put_field(out, "caller", e.caller);
    put_field(out, "city", e.city);
    put_field(out, "reason", e.reason);
    put_field(out, "event", e.event);
    put_field(out, "how", e.how, true);
    put_field(out, "user", ascii_only(e.user), true);
    out += '}';
    return out;
}

bool page_log_parse(std::string_view line, PageLogEntry& e) {
    e = PageLogEntry();
    Json j(line);
    if (!j.take('{')) return false;
    bool any = false;
    while (!j.take('}')) {
        if (any && !j.take(',')) return false;
        any = true;
        std::string key, value;
        if (!j.string(key) || !j.take(':')) return false;
        bool text = j.next_is('"');
        if (!(text ? j.string(value) : j.scalar(value))) return false;
        if (!text && value == "null") value.clear();
        if (key == "time") e.time = value;
        else if (key == "board") e.board = value;
        else if (key == "node") e.node = std::atoi(value.c_str());
        else if (key == "caller") e.caller = value;
        else if (key == "city") e.city = value;
        else if (key == "reason") e.reason = value;
        else if (key == "event") e.event = value;
        else if (key == "how") e.how = value;
        else if (key == "user") e.user = value;
    }
    return j.end() && !e.event.empty();
}

bool page_log_append(const std::string& path, std::string_view line, std::string& why, std::string& cut_why) {
    why.clear();
    cut_why.clear();
    UniqueFd fd = open_locked(path, O_RDWR | O_APPEND | O_CREAT, LOCK_EX, why);
    if (!fd.valid()) return false;
    struct stat st {};
    if (sys_fstat(fd.get(), &st) != 0) {
        why = reason(errno);
        return false;
    }
    // A line cut short before (a full disk, a kill) ends here, so that ours
    // stands on a line of its own.
    std::string whole;
    char last = '\n';
    if (st.st_size > 0 && (sys_lseek(fd.get(), st.st_size - 1, SEEK_SET) < 0 || sys_read(fd.get(), &last, 1) != 1))
        last = '\n';
    if (last != '\n') whole += '\n';
    whole.append(line);
    whole += '\n';
    if (!write_all(fd.get(), whole)) {
        why = reason(errno);
        // Whole lines only: what went in of this one comes out again.
        if (sys_ftruncate(fd.get(), st.st_size) != 0) why += "; part of the line stays in the file";
        return false;
    }
    cut(fd.get(), path, cut_why);
    return true;
}

bool page_log_read(const std::string& path, std::string& data, std::string& why) {
    UniqueFd fd = open_locked(path, O_RDONLY, LOCK_SH, why);
    if (!fd.valid()) return false;
    if (!read_all(fd.get(), data)) {
        why = reason(errno);
        return false;
    }
    return true;
}

}  // namespace bc
