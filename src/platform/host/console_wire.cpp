// Implements `console_wire.h`.
#include "platform/host/console_wire.h"

#include <algorithm>

namespace bc {

WireWriter& WireWriter::u8(std::uint8_t v) {
    body_ += static_cast<char>(v);
    return *this;
}

WireWriter& WireWriter::u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }

WireWriter& WireWriter::u32(std::uint32_t v) {
    return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
}

WireWriter& WireWriter::text(std::string_view s) {
    std::size_t room = WIRE_MAX_BODY > body_.size() + 2 ? WIRE_MAX_BODY - body_.size() - 2 : 0;
    s = s.substr(0, std::min(room, s.size()));
    u16(static_cast<std::uint16_t>(s.size()));
    body_.append(s);
    return *this;
}

WireWriter& WireWriter::bytes(std::string_view s) {
    body_.append(s);
    return *this;
}

std::string WireWriter::message(WireType type) const {
    std::size_t n = std::min(body_.size(), WIRE_MAX_BODY);
    std::string m;
    m.reserve(WIRE_HEADER_SIZE + n);
    m += static_cast<char>(type);
    m += '\0';
    m += static_cast<char>(n & 0xFF);
    m += static_cast<char>(n >> 8);
    m.append(body_, 0, n);
    return m;
}

std::uint8_t WireReader::u8() {
    if (at_ >= body_.size()) {
        ok_ = false;
        return 0;
    }
    return static_cast<std::uint8_t>(body_[at_++]);
}

std::uint16_t WireReader::u16() {
    std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
}

std::uint32_t WireReader::u32() {
    std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
}

std::string WireReader::text() {
    std::size_t n = u16();
    if (at_ + n > body_.size()) {
        ok_ = false;
        at_ = body_.size();
        return {};
    }
    std::string s(body_.substr(at_, n));
    at_ += n;
    return s;
}

bool wire_take(std::string& buffer, WireType& type, std::string& body) {
    if (buffer.size() < WIRE_HEADER_SIZE) return false;
    std::size_t n = static_cast<std::uint8_t>(buffer[2]) | (static_cast<std::size_t>(static_cast<std::uint8_t>(buffer[3])) << 8);
    if (buffer.size() < WIRE_HEADER_SIZE + n) return false;
    type = static_cast<WireType>(static_cast<std::uint8_t>(buffer[0]));
    body.assign(buffer, WIRE_HEADER_SIZE, n);
    buffer.erase(0, WIRE_HEADER_SIZE + n);
    return true;
}

std::string wire_hello(const WireHello& h) {
    WireWriter w;
    w.u16(h.version).u16(h.node).u32(h.pid).u8(h.rows).text(h.board).text(h.board_name).text(h.node_dir).text(h.page_log);
    return w.message(WireType::hello);
}

bool wire_read_hello(std::string_view body, WireHello& h) {
    WireReader r(body);
    h.version = r.u16();
    h.node = r.u16();
    h.pid = r.u32();
    h.rows = r.u8();
    h.board = r.text();
    h.board_name = r.text();
    h.node_dir = r.text();
    // Fields added since the first door of this version: a door without them has none.
    if (!r.at_end()) h.page_log = r.text();
    return r.ok();
}

std::string wire_status(const WireStatus& s) {
    WireWriter w;
    w.u8(s.paging ? 1 : 0).u8(s.event).u32(s.waited_s).text(s.since).text(s.caller).text(s.city).text(s.reason);
    w.u8(s.how).text(s.user);
    return w.message(WireType::status);
}

bool wire_read_status(std::string_view body, WireStatus& s) {
    WireReader r(body);
    s.paging = r.u8() != 0;
    s.event = r.u8();
    s.waited_s = r.u32();
    s.since = r.text();
    s.caller = r.text();
    s.city = r.text();
    s.reason = r.text();
    if (!r.at_end()) {
        s.how = r.u8();
        s.user = r.text();
    }
    return r.ok();
}

namespace {

std::uint8_t cursor_byte(int v) { return v < 0 || v > 254 ? WIRE_CURSOR_HIDDEN : static_cast<std::uint8_t>(v); }

void put_run(WireWriter& w, const WireScreen& now, int row, int from, int to) {
    w.u8(static_cast<std::uint8_t>(row)).u8(static_cast<std::uint8_t>(from)).u8(static_cast<std::uint8_t>(to - from));
    for (int col = from; col < to; ++col) {
        const VideoCell& c = now.cells[row * SCREEN_COLS + col];
        w.u8(c.ch).u8(c.attr);
    }
}

}  // namespace

std::string wire_screen_update(WireScreen& shown, const WireScreen& now, bool whole) {
    int rows = std::clamp(now.rows, 1, SCREEN_MAX_ROWS);
    whole = whole || rows != shown.rows;
    WireWriter w;
    w.u8(static_cast<std::uint8_t>(rows)).u8(cursor_byte(now.cursor_col)).u8(cursor_byte(now.cursor_row));
    std::size_t head = w.size();
    for (int row = 0; row < rows; ++row) {
        const VideoCell* a = shown.cells + row * SCREEN_COLS;
        const VideoCell* b = now.cells + row * SCREEN_COLS;
        if (whole) {
            put_run(w, now, row, 0, SCREEN_COLS);
            continue;
        }
        // Runs of changed cells; a single unchanged cell between two changes
        // costs less inside the run than a new run's header.
        int col = 0;
        while (col < SCREEN_COLS) {
            while (col < SCREEN_COLS && a[col] == b[col]) ++col;
            if (col == SCREEN_COLS) break;
            int end = col + 1;
            for (;;) {
                while (end < SCREEN_COLS && !(a[end] == b[end])) ++end;
                if (end + 1 < SCREEN_COLS && !(a[end + 1] == b[end + 1])) {
                    end += 2;
                    continue;
                }
                break;
            }
            end = std::min(end, SCREEN_COLS);
            put_run(w, now, row, col, end);
            col = end;
        }
    }
    bool same_cursor = shown.cursor_col == now.cursor_col && shown.cursor_row == now.cursor_row;
    shown.rows = rows;
    shown.cursor_col = now.cursor_col;
    shown.cursor_row = now.cursor_row;
    std::copy(now.cells, now.cells + rows * SCREEN_COLS, shown.cells);
    if (w.size() == head && same_cursor && !whole) return {};
    return w.message(WireType::screen);
}

bool wire_apply_screen(std::string_view body, WireScreen& screen) {
    WireReader r(body);
    int rows = r.u8();
    std::uint8_t col = r.u8(), row = r.u8();
    if (!r.ok() || rows < 1 || rows > SCREEN_MAX_ROWS) return false;
    screen.rows = rows;
    screen.cursor_col = col == WIRE_CURSOR_HIDDEN ? -1 : col;
    screen.cursor_row = row == WIRE_CURSOR_HIDDEN ? -1 : row;
    while (!r.at_end()) {
        int run_row = r.u8(), from = r.u8(), count = r.u8();
        if (!r.ok() || run_row >= rows || from + count > SCREEN_COLS) return false;
        for (int i = 0; i < count; ++i) {
            VideoCell& c = screen.cells[run_row * SCREEN_COLS + from + i];
            c.ch = r.u8();
            c.attr = r.u8();
        }
        if (!r.ok()) return false;
    }
    return true;
}

}  // namespace bc
