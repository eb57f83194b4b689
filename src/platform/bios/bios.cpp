// int 10h video, int 16h keyboard and int 17h printer, over the text
// screen of the video room, the keyboard buffer filled by the terminal
// backend and the printer port of the devices room.
#include "platform/bios/bios.h"

#include <cstring>

#include "platform/devices/devices.h"
#include "platform/host/terminal.h"
#include "platform/interrupts.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#include "platform/video/video.h"

namespace bc {

namespace {

BiosState& bs() { return pf().bios; }

// ---- keyboard ----------------------------------------------------------------

bool key_peek(std::uint16_t& key) {
    terminal_pump();
    if (bs().key_count == 0) return false;
    key = bs().keys[bs().key_head];
    return true;
}

std::uint16_t key_take() {
    BiosState& b = bs();
    std::uint16_t key = b.keys[b.key_head];
    b.last_key_seat = b.key_seats[b.key_head];
    b.key_head = (b.key_head + 1) % KEY_BUFFER_SIZE;
    --b.key_count;
    return key;
}

// ---- video ---------------------------------------------------------------------

void teletype(std::uint8_t ch) {
    int col = video_cursor_col();
    int row = video_cursor_row();
    int rows = video_rows();
    if (row >= rows) row = rows - 1;
    if (col >= SCREEN_COLS) col = SCREEN_COLS - 1;
    auto new_line = [&]() {
        if (row < rows - 1) {
            ++row;
        } else {
            video_scroll_up(0, 0, SCREEN_COLS - 1, rows - 1, 1, video_attr(col, row));
        }
    };
    switch (ch) {
    case 7: terminal_bell(); break;
    case 8:
        if (col > 0) --col;
        break;
    case 10: new_line(); break;
    case 13: col = 0; break;
    default:
        video_put(col, row, ch, video_attr(col, row));
        if (++col >= SCREEN_COLS) {
            col = 0;
            new_line();
        }
        break;
    }
    video_set_cursor(col, row);
}

// Writes `count` copies from the cursor on, following on into the next
// rows as video memory does; the cursor stays.
void write_repeated(std::uint8_t ch, const std::uint8_t* attr, int count) {
    int pos = video_cursor_row() * SCREEN_COLS + video_cursor_col();
    int end = video_rows() * SCREEN_COLS;
    for (int i = 0; i < count && pos < end; ++i, ++pos) {
        int col = pos % SCREEN_COLS, row = pos / SCREEN_COLS;
        video_put(col, row, ch, attr ? *attr : video_attr(col, row));
    }
}

}  // namespace

void bios_int10(Regs& r) {
    ++bs().video_calls;
    switch (r.ah()) {
    case 0x00:  // set mode: 7 monochrome text, anything else colour text
        video_set_mode(r.al() == 7 ? 7 : 3);
        video_scroll_up(0, 0, SCREEN_COLS - 1, video_rows() - 1, 0, 0x07);
        video_set_cursor(0, 0);
        break;
    case 0x02:  // set cursor; only page 0 is kept
        if (r.bh() == 0) video_set_cursor(r.dl(), r.dh());
        break;
    case 0x03:  // get cursor
        r.set_dh(static_cast<std::uint8_t>(video_cursor_row()));
        r.set_dl(static_cast<std::uint8_t>(video_cursor_col()));
        r.cx = video_mode() == 7 ? 0x0B0C : 0x0607;
        break;
    case 0x06:  // scroll up
        video_scroll_up(r.cl(), r.ch(), r.dl(), r.dh(), r.al(), r.bh());
        break;
    case 0x07:  // scroll down
        video_scroll_down(r.cl(), r.ch(), r.dl(), r.dh(), r.al(), r.bh());
        break;
    case 0x08: {  // read character and attribute at the cursor
        VideoCell c = video_cell(video_cursor_col(), video_cursor_row());
        r.set_al(c.ch);
        r.set_ah(c.attr);
        break;
    }
    case 0x09: {  // write character and attribute, CX times
        std::uint8_t attr = r.bl();
        write_repeated(r.al(), &attr, r.cx);
        break;
    }
    case 0x0A:  // write character only, CX times
        write_repeated(r.al(), nullptr, r.cx);
        break;
    case 0x0E:  // teletype
        teletype(r.al());
        break;
    case 0x0F:  // video mode
        r.set_al(video_mode());
        r.set_ah(SCREEN_COLS);
        r.set_bh(0);
        break;
    case 0x11:
        if (r.al() == 0x30) {  // character generator information
            int rows = video_rows();
            r.set_dl(static_cast<std::uint8_t>(rows - 1));
            r.cx = rows == 25 ? 16 : 8;
        }
        break;
    default: break;
    }
}

void bios_int16(Regs& r) {
    switch (r.ah()) {
    case 0x00:
    case 0x10: {  // read key, waiting for one
        std::uint16_t key = 0;
        while (!key_peek(key)) host_idle();
        r.ax = key_take();
        break;
    }
    case 0x01:
    case 0x11: {  // key ready: ZF clear and AX the key
        std::uint16_t key = 0;
        if (key_peek(key)) {
            r.ax = key;
            r.set_zero(false);
        } else {
            r.set_zero(true);
        }
        break;
    }
    case 0x02:
    case 0x12:
        r.set_al(bs().shift_flags);
        break;
    default: break;
    }
}

void bios_int17(Regs& r) {
    switch (r.ah()) {
    case 0x00: r.set_ah(printer_put(r.dx, r.al())); break;
    case 0x01:
    case 0x02: r.set_ah(printer_status(r.dx)); break;
    default: break;
    }
}

std::uint8_t bios_data_byte(std::uint16_t offset) {
    switch (offset) {
    case 0x17: return bs().shift_flags;
    case 0x49: return video_mode();
    case 0x4A: return SCREEN_COLS;
    case 0x84: return static_cast<std::uint8_t>(video_rows() - 1);
    case 0x87: return bs().ega_info;
    default: return 0;
    }
}

void bios_set_ega_info(std::uint8_t value) { bs().ega_info = value; }

bool bios_key_push(std::uint16_t key, std::uint16_t seat) {
    BiosState& b = bs();
    if (b.key_count >= KEY_BUFFER_SIZE) return false;
    int at = (b.key_head + b.key_count) % KEY_BUFFER_SIZE;
    b.keys[at] = key;
    b.key_seats[at] = seat;
    ++b.key_count;
    return true;
}

std::uint16_t bios_key_seat() {
    const BiosState& b = bs();
    return b.key_count > 0 ? b.key_seats[b.key_head] : b.last_key_seat;
}

int bios_key_count() { return bs().key_count; }
int bios_key_room() { return KEY_BUFFER_SIZE - bs().key_count; }
void bios_key_clear() {
    bs().key_head = 0;
    bs().key_count = 0;
}

std::uint8_t pc_scan_of(std::uint8_t ascii) {
    static const char* const rows[] = {
        ("\x1b" "1234567890-=\b\tqwertyuiop[]\r"),  // 01h..1Ch; ESC apart, or \x1b1 would be one escape
        "asdfghjkl;'`",                          // 1Eh..29h
        "\\zxcvbnm,./",                          // 2Bh..35h
    };
    static const char shifted_from[] = "!@#$%^&*()_+{}:\"~|<>?";
    static const char shifted_to[] = "1234567890-=[];'`\\,./";
    static const std::uint8_t starts[] = {0x01, 0x1E, 0x2B};
    if (ascii == ' ') return 0x39;
    if (ascii >= 1 && ascii <= 26 && ascii != 8 && ascii != 9 && ascii != 13) ascii = static_cast<std::uint8_t>('a' + ascii - 1);
    if (ascii >= 'A' && ascii <= 'Z') ascii = static_cast<std::uint8_t>(ascii - 'A' + 'a');
    if (const char* p = std::strchr(shifted_from, ascii); p && ascii) ascii = static_cast<std::uint8_t>(shifted_to[p - shifted_from]);
    for (int i = 0; i < 3; ++i) {
        const char* p = std::strchr(rows[i], ascii);
        if (p && ascii) return static_cast<std::uint8_t>(starts[i] + (p - rows[i]));
    }
    return 0;
}

}  // namespace bc
