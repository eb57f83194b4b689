#include "input/keys.h"

#include "display/ansi.h"
#include "display/display_state.h"
#include "display/output.h"
#include "input/carrier.h"
#include "input/input_state.h"
#include "input/timelimit.h"
#include "pcbfiles/pcb_state.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/textfile.h"
#include "runtime/util.h"
#include "serial/port.h"

namespace bc {

namespace {


// One character of the sysop's input file; false at its end.
bool input_file_char(std::uint8_t& c) {
    TextFile& f = input_state().input_file;
    if (tf_eof(f)) return false;
    c = f.buf_ptr[f.buf_pos++];
    return true;
}

// Refused unless every character is allowed: control codes, and the upper
// half but for the box-drawing range and a few symbols.
bool filtered_out(std::uint8_t c) {
    return c <= 7 || (c >= 10 && c <= 12) || (c >= 14 && c <= 26) || c == 30 || (c >= 128 && c <= 168) ||
           (c >= 224 && c <= 246) || c >= 251;
}

// A full line answers a key with a bell, but no faster than a terminal
// rings one: a burst of keys past the end costs a bell, not a bell each.
constexpr std::int32_t BELL_SPACING_MS = 250;
constexpr std::int32_t MS_PER_DAY = 86400000;

bool full_line_bell_due() {
    std::int32_t now = msecs_now();
    std::int32_t& last = input_state().full_line_bell_ms;
    std::int32_t since = now - last;
    if (since < 0) since += MS_PER_DAY;  // midnight passed
    if (last >= 0 && since < BELL_SPACING_MS) return false;
    last = now;
    return true;
}

void add_char(Str255& buffer, int max, bool echo, bool auto_enter, std::uint8_t& key) {
    if (!pcbfiles_state().cfg.allow_all_chars && filtered_out(key)) {
        key = 0;
        return;
    }
    if (static_cast<int>(buffer.size()) >= max) {
        if (full_line_bell_due()) display_translated("\x07\x18\b \b");
        return;
    }
    if (where_x() >= 80) newline();
    buffer.push_back(static_cast<char>(key));
    display_char(echo ? static_cast<char>(key) : '.');
    if (auto_enter && static_cast<int>(buffer.size()) >= max) key = 13;
}

// What the screen shows of the buffer: with echo off (a password) a dot
// for each character, also when the line is drawn again.
Str255 shown_text(const Str255& buffer, bool echo) {
    if (echo) return buffer;
    return Str255(std::string(buffer.size(), '.'));
}

void end_line(Str255& buffer) {
    buffer.clear();
    buffer.push_back(static_cast<char>(LOST_CARRIER));
}

void redisplay(const Str255& prompt) {
    display_state().type_ahead.clear();
    display_char('\r');
    display_raw(prompt);
    display_state().line_count = 1;
}

}  // namespace

bool key_available() {
    if (end_signal_seen()) return true;
    if (local_key_pressed() || !display_state().type_ahead.empty()) return true;
    if (pcbfiles_state().local_mode) return false;
    return com_char_ready() || !com_carrier();
}

std::uint8_t get_key() {
    char activity = input_state().activity;
    std::uint8_t result = 0;

    if (!display_state().type_ahead.empty()) {
        result = display_state().type_ahead.byte(0);
        display_state().type_ahead.erase(0, 1);
        // Only the local keyboard and the sysop's macros type ahead.
        input_state().key_from_caller = false;
        set_activity(activity);
        return result;
    }
    if (input_state().input_file_active) {
        if (input_file_char(result)) {
            input_state().key_from_caller = false;
            set_activity(activity);
            return result;
        }
        tf_close(input_state().input_file);
        input_state().input_file_active = false;
    }

    com_drain();
    com_set_flow(false);

    std::int32_t start = seconds_now();
    std::int32_t last = 0;
    std::int32_t product = static_cast<std::int32_t>(pcbfiles_state().cfg.keyboard_timeout) * 60;
    std::int32_t limit = (product <= 0 || product >= 32768) ? 0 : product;

    for (;;) {
        check_time_limit();
        if (input_state().forced_logoff) {
            result = LOST_CARRIER;
            break;
        }
        if (local_key_pressed()) {
            input_state().key_from_caller = false;
            result = local_read_key();
            if (result == 0) {
                display_state().hooks.sysop_key();
                result = 255;
            } else if (result == LOST_CARRIER) {
                result = 255;
            }
            break;
        }
        if (display_state().line_count >= LINES_ABORTED) {
            result = 11;
            break;
        }
        if (!pcbfiles_state().local_mode) {
            input_state().key_from_caller = true;
            if (!com_carrier()) {
                check_carrier();
                if (!com_carrier()) {
                    result = LOST_CARRIER;
                    break;
                }
            }
            if (com_char_ready()) {
                std::uint8_t c = com_read_char();
                if (c != LOST_CARRIER) {
                    result = c;
                    break;
                }
            }
        }

        std::int32_t now = seconds_now();
        std::int32_t elapsed = now - start;
        if (elapsed < 0 || elapsed > 9999) {
            elapsed = 0;
            start = now;
        }
        if (elapsed == last) {
            give_time_slice();
        } else {
            if (limit > 0 && elapsed >= limit) {
                keyboard_time_expired();
                result = LOST_CARRIER;
                break;
            }
            std::int32_t m = elapsed % 60;
            if (m == 10 || m == 20 || m == 40) display_state().hooks.chat_requests();
            if (m == 2 || m == 30 || m == 55 || m == 58) {
                display_state().hooks.status_rows();
                if (elapsed >= 55 && input_state().chat_active) start = now;
                if (limit > 0 && limit - elapsed < 90) beep();
            }
        }
        last = elapsed;
    }
    set_activity(activity);
    return result;
}

void keyboard_time_expired() {
    newline();
    log_message("Keyboard Time Expired!", true);
    input_state().forced_logoff = true;
}

void input_line(Str255& buffer, int max, bool echo, bool auto_enter) {
    if (max < 0) max = 0;
    if (max > 255) max = 255;
    Str255 prompt = display_state().current_line;
    if (display_state().line_count > LINES_REDISPLAY) redisplay(prompt);
    display_state().line_count = 1;
    default_colour();
    display_raw(shown_text(buffer, echo));
    display_state().hooks.chat_requests();

    std::uint8_t key = 0;
    do {
        check_disconnect_warning();
        if (display_state().line_count >= LINES_ABORTED) {
            redisplay(prompt);
            default_colour();
            display_raw(shown_text(buffer, echo));
        }
        key = get_key();
        default_colour();
        switch (key) {
        case 13:
        case 10:
        case 255:
            break;
        case 8:
        case 127:
            if (!buffer.empty()) {
                buffer.truncate(buffer.size() - 1);
                display_translated("\b \b");
            }
            break;
        case 27:
            if (pcbfiles_state().cfg.esc_as_char && auto_enter) {
                add_char(buffer, max, echo, auto_enter, key);
            } else {
                while (!buffer.empty()) {
                    buffer.truncate(buffer.size() - 1);
                    display_translated("\b \b");
                }
            }
            break;
        case 9:
            do {
                std::uint8_t space = ' ';
                add_char(buffer, max, echo, auto_enter, space);
                if (space == 13) key = 13;
            } while (key != 13 && static_cast<int>(buffer.size()) < max && buffer.size() % 4 != 0);
            break;
        case 11:
            abort_output();
            break;
        case LOST_CARRIER:
            check_carrier();
            end_line(buffer);
            return;
        default:
            if (key >= 32 && key <= 254)
                add_char(buffer, max, echo, auto_enter, key);
            else
                display_translated("\x18\x18\x18\b\b\b   \b\b\b");
            break;
        }
    } while (key != 13 && !input_state().forced_logoff);
    // A logoff forced while the line was typed (a sysop key, say) ends the
    // call as a lost carrier does: what was typed is not an answer.
    if (input_state().forced_logoff) {
        end_line(buffer);
        return;
    }
    display_state().current_line = prompt + shown_text(buffer, echo);
}

bool call_ended(std::string_view line) { return line.size() == 1 && static_cast<std::uint8_t>(line[0]) == LOST_CARRIER; }

void line_input(Str255& buffer, int max) {
    buffer.clear();
    input_line(buffer, max, true, false);
}

void request_redisplay() {
    display_state().type_ahead.clear();
    display_state().line_count = LINES_ABORTED;
}

void next_word(Str255& word, Str255& text) {
    trim_left(text);
    trim_right(text);
    std::size_t n = 0;
    while (n < text.size() && text.byte(n) > 32 && text[n] != ';' && text[n] != ',') ++n;
    Text<128> w(text.sub(0, n));
    word = w;
    text.erase(0, n + 1);
}

void get_answer() {
    if (display_state().line_count >= LINES_STOPPED && display_state().line_count <= LINES_STOPPED_LAST) display_state().line_count = 1;
    next_word(input_state().answer, input_state().answer_line);
    input_state().answer_number = int_value(input_state().answer);
}

void unget_answer() {
    if (!input_state().answer.empty()) input_state().answer_line = input_state().answer + " " + input_state().answer_line;
    trim_right(input_state().answer_line);
}

}  // namespace bc
