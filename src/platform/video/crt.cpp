// The text-console layer: a window with its own cursor on the screen of
// page 0. With direct video it writes the cells itself; otherwise every
// character, scroll and cursor move is a BIOS video call, as a program
// without direct screen access would make them.
#include "platform/byte_scan.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#include "platform/video/video.h"

namespace bc {

namespace {

VideoState& vs() { return pf().video; }

void bios_video(Regs& r) { intr(0x10, r); }

void bios_set_cursor(int x, int y) {
    Regs r;
    r.set_ah(0x02);
    r.set_bh(0);
    r.set_dh(static_cast<std::uint8_t>(y - 1));
    r.set_dl(static_cast<std::uint8_t>(x - 1));
    bios_video(r);
}

void sync_cursor() {
    VideoState& v = vs();
    if (v.direct_video)
        video_set_cursor(v.cur_x - 1, v.cur_y - 1);
    else
        bios_set_cursor(v.cur_x, v.cur_y);
}

void put_char(std::uint8_t ch) {
    VideoState& v = vs();
    if (v.direct_video) {
        video_put(v.cur_x - 1, v.cur_y - 1, ch, v.text_attr);
        return;
    }
    bios_set_cursor(v.cur_x, v.cur_y);
    Regs r;
    r.set_ah(0x09);
    r.set_al(ch);
    r.set_bh(0);
    r.set_bl(v.text_attr);
    r.cx = 1;
    bios_video(r);
}

// Scrolls (lines 1) or clears (lines 0) a part of the window.
void scroll_window(int top, int bottom, int lines) {
    VideoState& v = vs();
    if (v.direct_video) {
        video_scroll_up(v.win_x1 - 1, top - 1, v.win_x2 - 1, bottom - 1, lines, v.text_attr);
        return;
    }
    Regs r;
    r.set_ah(0x06);
    r.set_al(static_cast<std::uint8_t>(lines));
    r.set_bh(v.text_attr);
    r.set_ch(static_cast<std::uint8_t>(top - 1));
    r.set_cl(static_cast<std::uint8_t>(v.win_x1 - 1));
    r.set_dh(static_cast<std::uint8_t>(bottom - 1));
    r.set_dl(static_cast<std::uint8_t>(v.win_x2 - 1));
    bios_video(r);
}

void line_feed() {
    VideoState& v = vs();
    if (v.cur_y < v.win_y2)
        ++v.cur_y;
    else
        scroll_window(v.win_y1, v.win_y2, 1);
}

void bell() {
    if (vs().direct_video) {
        terminal_bell();
        return;
    }
    Regs r;
    r.set_ah(0x0E);
    r.set_al(7);
    bios_video(r);
}

}  // namespace

void crt_set_direct_video(bool on) { vs().direct_video = on; }
bool crt_direct_video() { return vs().direct_video; }

void crt_window(int x1, int y1, int x2, int y2) {
    VideoState& v = vs();
    if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > SCREEN_COLS || y2 > v.rows) return;
    v.win_x1 = x1;
    v.win_y1 = y1;
    v.win_x2 = x2;
    v.win_y2 = y2;
    v.cur_x = x1;
    v.cur_y = y1;
    sync_cursor();
}

int crt_win_x1() { return vs().win_x1; }
int crt_win_y1() { return vs().win_y1; }
int crt_win_x2() { return vs().win_x2; }
int crt_win_y2() { return vs().win_y2; }

void crt_goto_xy(int x, int y) {
    VideoState& v = vs();
    int sx = v.win_x1 + x - 1;
    int sy = v.win_y1 + y - 1;
    if (x < 1 || y < 1 || sx > v.win_x2 || sy > v.win_y2) return;
    v.cur_x = sx;
    v.cur_y = sy;
    sync_cursor();
}

int crt_where_x() { return vs().cur_x - vs().win_x1 + 1; }
int crt_where_y() { return vs().cur_y - vs().win_y1 + 1; }

void crt_set_text_attr(std::uint8_t attr) { vs().text_attr = attr; }
std::uint8_t crt_text_attr() { return vs().text_attr; }

namespace {

// BEL, BS, LF and CR: the bytes that end a run of printable ones.
constexpr unsigned char CONTROLS[] = {7, 8, 10, 13};
bool control(std::uint8_t ch) {
    for (unsigned char c : CONTROLS)
        if (ch == c) return true;
    return false;
}

}  // namespace

void crt_write(std::string_view text) {
    VideoState& v = vs();
    if (pf().term.copying) terminal_copy_text(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto ch = static_cast<std::uint8_t>(text[i]);
        if (v.direct_video && !control(ch)) {
            // A run of characters up to the window's edge goes to the row at once.
            auto room = std::min(static_cast<std::size_t>(v.win_x2 - v.cur_x + 1), text.size() - i);
            const auto* rest = reinterpret_cast<const unsigned char*>(text.data()) + i + 1;
            std::size_t n = room > 1 ? 1 + span_without(rest, room - 1, CONTROLS) : 1;
            video_put_text(v.cur_x - 1, v.cur_y - 1, text.substr(i, n), v.text_attr);
            i += n - 1;
            v.cur_x += static_cast<int>(n);
            if (v.cur_x > v.win_x2) {
                v.cur_x = v.win_x1;
                line_feed();
            }
            continue;
        }
        switch (ch) {
        case 7: bell(); break;
        case 8:
            if (v.cur_x > v.win_x1) --v.cur_x;
            break;
        case 10: line_feed(); break;
        case 13: v.cur_x = v.win_x1; break;
        default:
            put_char(ch);
            if (++v.cur_x > v.win_x2) {
                v.cur_x = v.win_x1;
                line_feed();
            }
            break;
        }
    }
    sync_cursor();
}

void crt_clr_scr() {
    VideoState& v = vs();
    scroll_window(v.win_y1, v.win_y2, 0);
    v.cur_x = v.win_x1;
    v.cur_y = v.win_y1;
    sync_cursor();
}

void crt_clr_eol() {
    VideoState& v = vs();
    int count = v.win_x2 - v.cur_x + 1;
    if (v.direct_video) {
        for (int x = v.cur_x; x <= v.win_x2; ++x) video_put(x - 1, v.cur_y - 1, ' ', v.text_attr);
    } else {
        bios_set_cursor(v.cur_x, v.cur_y);
        Regs r;
        r.set_ah(0x09);
        r.set_al(' ');
        r.set_bh(0);
        r.set_bl(v.text_attr);
        r.cx = static_cast<std::uint16_t>(count);
        bios_video(r);
    }
    sync_cursor();
}

bool crt_keypressed() {
    if (vs().scan_pending) return true;
    Regs r;
    r.set_ah(0x01);
    intr(0x16, r);
    return !r.zero();
}

std::uint8_t crt_readkey() {
    VideoState& v = vs();
    if (v.scan_pending) {
        v.scan_pending = false;
        return v.pending_scan;
    }
    Regs r;
    r.set_ah(0x00);
    intr(0x16, r);
    if (r.al() == 0) {
        v.pending_scan = r.ah();
        v.scan_pending = true;
    }
    return r.al();
}

}  // namespace bc
