// The local keyboard's decoder: terminal bytes (xterm, tmux and Linux
// console sequences, UTF-8) to PC key codes as int 16h delivers them.
#include <cstring>

#include "platform/bios/bios.h"
#include "platform/host/terminal.h"
#include "platform/video/cp437.h"

namespace bc {

namespace {

std::uint16_t ordinary(std::uint8_t b) {
    if (b == 0x7F) b = '\b';  // the terminal's backspace is the PC's BS
    if (b == 0) return pc_ext(SCAN_CTRL_AT);
    return static_cast<std::uint16_t>((pc_scan_of(b) << 8) | b);
}

std::uint16_t alt_key(std::uint8_t b) {
    if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b - 'A' + 'a');
    if (b >= 'a' && b <= 'z') return pc_ext(pc_scan_of(b));
    if (b >= '1' && b <= '9') return pc_ext(static_cast<std::uint8_t>(SCAN_ALT_1 + (b - '1')));
    if (b == '0') return pc_ext(SCAN_ALT_0);
    return 0;
}

// Function key n (1-12) with the xterm modifier parameter (2 shift, 3 alt,
// 5 ctrl, ...; 1 or 0 none).
std::uint16_t fkey(int n, int modifier) {
    int mods = modifier > 1 ? modifier - 1 : 0;
    bool shift = mods & 1, alt = mods & 2, ctrl = mods & 4;
    if (n >= 11) {
        int base = alt ? SCAN_ALT_F11 : ctrl ? SCAN_CTRL_F11 : shift ? SCAN_SHIFT_F11 : SCAN_F11;
        return pc_ext(static_cast<std::uint8_t>(base + n - 11));
    }
    int base = alt ? SCAN_ALT_F1 : ctrl ? SCAN_CTRL_F1 : shift ? SCAN_SHIFT_F1 : SCAN_F1;
    return pc_ext(static_cast<std::uint8_t>(base + n - 1));
}

std::uint16_t cursor_key(std::uint8_t final) {
    switch (final) {
    case 'A': return pc_ext(SCAN_UP);
    case 'B': return pc_ext(SCAN_DOWN);
    case 'C': return pc_ext(SCAN_RIGHT);
    case 'D': return pc_ext(SCAN_LEFT);
    case 'H': return pc_ext(SCAN_HOME);
    case 'F': return pc_ext(SCAN_END);
    default: return 0;
    }
}

// Reads up to `max` numbers separated by ";". False when a byte is not a
// digit or ";" or a number passes DECODER_PARAM_MAX: no key.
bool read_params(const std::uint8_t* p, int n, int* params, int max) {
    int count = 0;
    for (int i = 0; i < n && count < max; ++i) {
        if (p[i] >= '0' && p[i] <= '9') {
            params[count] = params[count] * 10 + (p[i] - '0');
            if (params[count] > DECODER_PARAM_MAX) return false;
        } else if (p[i] == ';') {
            ++count;
        } else {
            return false;
        }
    }
    return true;
}

// "ESC [ params final". 0 when the sequence means no key of the PC.
std::uint16_t csi_key(const std::uint8_t* p, int n, std::uint8_t final) {
    if (n > 0 && (p[0] == '?' || p[0] == '<' || p[0] == '>' || p[0] == '=')) return 0;  // reports, mouse
    int params[4] = {0, 0, 0, 0};
    if (!read_params(p, n, params, 4)) return 0;
    int p1 = params[0], mod = params[1];
    if (std::uint16_t k = cursor_key(final)) return k;
    if (final >= 'P' && final <= 'S') return fkey(final - 'P' + 1, mod);
    if (final == 'Z') return pc_ext(SCAN_SHIFT_TAB);
    if (final != '~') return 0;
    switch (p1) {
    case 1:
    case 7: return pc_ext(SCAN_HOME);
    case 2: return pc_ext(SCAN_INS);
    case 3: return pc_ext(SCAN_DEL);
    case 4:
    case 8: return pc_ext(SCAN_END);
    case 5: return pc_ext(SCAN_PGUP);
    case 6: return pc_ext(SCAN_PGDN);
    case 11: case 12: case 13: case 14: case 15: return fkey(p1 - 10, mod);
    case 17: case 18: case 19: case 20: case 21: return fkey(p1 - 11, mod);
    case 23: return fkey(11, mod);
    case 24: return fkey(12, mod);
    // The Linux console and rxvt send the shifted keys as F13 and on,
    // Shift-F3 being F13.
    case 25: case 26: return fkey(p1 - 22, 2);
    case 28: case 29: return fkey(p1 - 23, 2);
    case 31: case 32: case 33: case 34: return fkey(p1 - 24, 2);
    default: return 0;
    }
}

// "ESC O [modifier] final": application-mode keys. Bytes other than
// digits in the modifier are passed over.
std::uint16_t ss3_key(const std::uint8_t* p, int n, std::uint8_t final) {
    int mod = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') continue;
        mod = mod * 10 + (p[i] - '0');
        if (mod > DECODER_PARAM_MAX) return 0;
    }
    if (std::uint16_t k = cursor_key(final)) return k;
    if (final >= 'P' && final <= 'S') return fkey(final - 'P' + 1, mod);
    if (final == 'M') return ordinary('\r');
    if (final >= 'p' && final <= 'y') return ordinary(static_cast<std::uint8_t>('0' + final - 'p'));
    static const char pad_from[] = "jkmno";
    static const char pad_to[] = "*+-./";
    if (const char* q = std::strchr(pad_from, final); q && final) return ordinary(static_cast<std::uint8_t>(pad_to[q - pad_from]));
    return 0;
}

int utf8_length(std::uint8_t lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

// The key the character after the console prefix names; 0 for none.
std::uint16_t prefixed_key(std::uint8_t b) {
    static const char shifted_digits[] = "!@#$%^&*()";
    if (b == CONSOLE_PREFIX) return ordinary(b);
    if (b >= '1' && b <= '9') return fkey(b - '0', 0);
    if (b == '0') return fkey(10, 0);
    if (const char* q = std::strchr(shifted_digits, b); q && b) return fkey(static_cast<int>(q - shifted_digits) + 1, 2);
    switch (b) {
    case '+': return pc_ext(SCAN_UP);
    case '-': return pc_ext(SCAN_DOWN);
    case '?': return pc_ext(SCAN_HOME);
    case '<': return pc_ext(SCAN_PGUP);
    case '>': return pc_ext(SCAN_PGDN);
    case 'q':
    case 'Q': return KEY_DETACH;
    default: break;
    }
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return alt_key(b);
    return 0;
}

int emit(std::uint16_t* out, int n, std::uint16_t key) {
    if (key != 0 && n < DECODER_MAX_OUT) out[n++] = key;
    return n;
}

void enter(KeyDecoder& d, KeyPhase phase) {
    d.phase = phase;
    d.len = 0;
    d.overlong = false;
}

// A byte between keys: a key of its own, or the start of one.
int begin_key(KeyDecoder& d, std::uint8_t b, std::int64_t now, std::uint16_t* out) {
    if (b == 0x1B || (b >= 0xC2 && b <= 0xF4)) {
        enter(d, b == 0x1B ? KeyPhase::escape : KeyPhase::utf8);
        if (d.phase == KeyPhase::utf8) d.bytes[d.len++] = b;
        d.start_us = now;
        return 0;
    }
    if (b >= 0x80) return 0;  // a stray UTF-8 byte
    if (b == CONSOLE_PREFIX) {
        enter(d, KeyPhase::prefix);
        return 0;
    }
    return emit(out, 0, ordinary(b));
}

int utf8_byte(KeyDecoder& d, std::uint8_t b, std::int64_t now, std::uint16_t* out) {
    if ((b & 0xC0) != 0x80) {  // broken: drop it and take b afresh
        enter(d, KeyPhase::idle);
        return begin_key(d, b, now, out);
    }
    d.bytes[d.len++] = b;
    if (d.len < utf8_length(d.bytes[0])) return 0;
    char32_t c = d.bytes[0] & (d.len == 2 ? 0x1F : d.len == 3 ? 0x0F : 0x07);
    for (int i = 1; i < d.len; ++i) c = (c << 6) | (d.bytes[i] & 0x3F);
    enter(d, KeyPhase::idle);
    int pc = unicode_to_cp437(c);
    return pc >= 0x80 ? emit(out, 0, static_cast<std::uint16_t>(pc)) : 0;
}

int escape_byte(KeyDecoder& d, std::uint8_t b, std::int64_t now, std::uint16_t* out) {
    if (b == '[' || b == 'O') {
        enter(d, b == '[' ? KeyPhase::csi : KeyPhase::ss3);
        return 0;
    }
    if (b == 0x1B) {  // ESC ESC: the first is the ESC key
        d.start_us = now;
        return emit(out, 0, PC_ESC);
    }
    enter(d, KeyPhase::idle);
    if (std::uint16_t k = alt_key(b)) return emit(out, 0, k);
    int n = emit(out, 0, PC_ESC);
    std::uint16_t rest[DECODER_MAX_OUT];
    int m = begin_key(d, b, now, rest);
    for (int i = 0; i < m; ++i) n = emit(out, n, rest[i]);
    return n;
}

int sequence_byte(KeyDecoder& d, std::uint8_t b, std::int64_t now, std::uint16_t* out) {
    bool ss3 = d.phase == KeyPhase::ss3;
    if (!ss3 && d.len == 0 && b == '[') {  // Linux console: ESC [ [ A..E is F1..F5
        enter(d, KeyPhase::linux_fkey);
        return 0;
    }
    if (b >= 0x20 && b <= 0x3F) {  // parameters and intermediates
        if (d.len < static_cast<int>(sizeof d.bytes))
            d.bytes[d.len++] = b;
        else
            d.overlong = true;
        return 0;
    }
    bool overlong = d.overlong;
    std::uint8_t params[sizeof d.bytes];
    int count = d.len;
    std::memcpy(params, d.bytes, sizeof params);
    enter(d, KeyPhase::idle);
    if (b >= 0x40 && b <= 0x7E) {
        if (overlong) return 0;
        return emit(out, 0, ss3 ? ss3_key(params, count, b) : csi_key(params, count, b));
    }
    return begin_key(d, b, now, out);  // a control byte breaks the sequence off
}

}  // namespace

int key_decoder_feed(KeyDecoder& d, std::uint8_t b, std::int64_t now, std::uint16_t* out) {
    switch (d.phase) {
    case KeyPhase::idle: return begin_key(d, b, now, out);
    case KeyPhase::utf8: return utf8_byte(d, b, now, out);
    case KeyPhase::escape: return escape_byte(d, b, now, out);
    case KeyPhase::csi:
    case KeyPhase::ss3: return sequence_byte(d, b, now, out);
    case KeyPhase::linux_fkey:
        enter(d, KeyPhase::idle);
        return (b >= 'A' && b <= 'E') ? emit(out, 0, fkey(b - 'A' + 1, 0)) : 0;
    case KeyPhase::prefix:
        enter(d, KeyPhase::idle);
        return emit(out, 0, prefixed_key(b));
    }
    return 0;
}

int key_decoder_tick(KeyDecoder& d, std::int64_t now, bool force, std::uint16_t* out) {
    if (d.phase == KeyPhase::idle || (!force && now - d.start_us < ESC_WAIT_US)) return 0;
    if (d.phase == KeyPhase::prefix && !force) return 0;  // the prefix waits for its character
    int n = 0;
    if (d.phase == KeyPhase::escape) {
        n = emit(out, n, PC_ESC);
    } else if (d.phase == KeyPhase::ss3 && d.len == 0) {
        n = emit(out, n, alt_key('O'));
    } else if (d.phase == KeyPhase::csi && d.len == 0) {
        n = emit(out, n, PC_ESC);
        n = emit(out, n, ordinary('['));
    }
    // a longer sequence or a UTF-8 character that never ended means nothing
    enter(d, KeyPhase::idle);
    return n;
}

}  // namespace bc
