#include "display/macros.h"

#include <cstdio>
#include <string>

#include "display/ansi.h"
#include "display/display_state.h"
#include "display/output.h"
#include "display/prompts.h"
#include "input/timelimit.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "runtime/util.h"
#include "serial/serial_state.h"

namespace bc {

namespace {

// The search order is behaviour: indexes 4..70 first, restarting after
// every find, then 0..3 once.
const char* const MACRO_NAMES[71] = {
    "$DISP-",     "$2$",          "$3$",         "$4$",          "$5W$",        "$6W$",
    "$7L$",       "$8S$",         "$C$",         "$B$",          "$N$",         "$R$",
    "$@$",        "$FIRST$",      "$SCRATCH$",   "$MAIL$",       "$SYSOP$",     "$NAME$",
    "$CONF$",     "$TIME$",       "$NODE$",      "$CONFNUM$",    "@BOARDNAME@", "@BYTELIMIT@",
    "@BYTESLEFT@", "@CITY@",      "@DATAPHONE@", "@DAYBYTES@",   "@DLBYTES@",   "@DLFILES@",
    "@EXPDATE@",  "@FIRST@",      "@HOMEPHONE@", "@INCONF@",     "@LASTDATEON@", "@LASTTIMEON@",
    "@NUMCALLS@", "@NUMTIMESON@", "@SECURITY@",  "@SYSDATE@",    "@SYSTIME@",   "@TIMELEFT@",
    "@TIMELIMIT@", "@TIMEUSED@",  "@UPBYTES@",   "@UPFILES@",    "@USER@",      "$LASTMSGNO$",
    "$MSGCOUNT$", "$YES$",        "$NO$",        "@EVENT@",      "$RED$",       "$GREEN$",
    "$YELLOW$",   "$BLUE$",       "$MAGENTA$",   "$CYAN$",       "$WHITE$",     "$GRAY$",
    "$DEFAULT$",  "@CLS@",        "$CLREOL$",    "$NONSTOP$",    "@MORE@",      "@WAIT@",
    "$IFMEMBER-", "$PLAY$",       "@X",          "@BEEP@",       "@BPS@",
};

constexpr int IDX_IFMEMBER = 66;
constexpr int IDX_X = 68;

Str255& work() { return display_state().work; }

// Replaces the first occurrence of name by value, at most ten times,
// searching again from the start after each replacement.
void replace_name(std::string_view name, std::string_view value_in) {
    Str128 value(value_in);
    Str255& w = work();
    for (int i = 0; i < 10; ++i) {
        std::size_t p = w.find(name);
        if (p == Str255::npos) return;
        std::string s = w.str();
        s.replace(p, name.size(), value.view());
        w = s;
    }
}

// The action macros act once; what is left of their names goes.
void replace_first(std::size_t pos, std::string_view name, std::string_view value) {
    std::string s = work().str();
    s.replace(pos, name.size(), value);
    work() = s;
}

void remove_all(std::string_view name) {
    Str255& w = work();
    for (;;) {
        std::size_t p = w.find(name);
        if (p == Str255::npos) return;
        w.erase(p, name.size());
    }
}

// Decimal text with thousands separators.
Text<128> number(std::int64_t v) {
    Text<20> digits(std::to_string(v));
    return insert_commas(digits);
}

Text<128> k_amount(Field f) { return insert_commas(size_k_text(usr_bytes(f))); }

Str255 trimmed(std::string_view s) { return Str255(trimmed_right(s)); }

Text<8> date_of(Field f) { return yymmdd_to_mmddyy(usr_text(f)); }

// Text of a stored heap text; false when it was never loaded.
bool loaded_text(const HeapText& p, Str255& out) {
    if (p == nullptr) return false;
    out = trimmed(heap_text(p));
    return true;
}

bool registered_in(std::uint16_t conference) {
    const auto& flags = pcbfiles_state().conference_flags;
    return conference < flags.size() && (flags[conference] & 0x80) != 0;
}

std::int32_t bytes_left_k() {
    std::uint16_t limit = sys_word(SYS_KBYTE_LIMIT);
    std::int32_t used = limit == 32767 ? 0 : mbf_double_to_long(usr_bytes(USR_TODAY_BYTES));
    std::int32_t allowed = (static_cast<std::int32_t>(static_cast<std::int16_t>(limit)) +
                            static_cast<std::int32_t>(usr_word(USR_EXTRA_KBYTES))) *
                           1024;
    std::int64_t left = (static_cast<std::int64_t>(allowed) - used) / 1024;
    if (left < 0) return 0;
    if (left >= 65535) return 65535;
    return static_cast<std::int32_t>(left);
}

void if_member(std::size_t pos) {
    Str255& w = work();
    std::size_t after = pos + std::char_traits<char>::length(MACRO_NAMES[IDX_IFMEMBER]);
    std::int32_t n = 0;
    while (after < w.size() && w[after] >= '0' && w[after] <= '9') {
        if (n < 100000) n = n * 10 + (w[after] - '0');
        w.erase(after, 1);
    }
    if (after < w.size()) w.erase(after, 1);  // the "$" that ends the number
    const char* name = MACRO_NAMES[IDX_IFMEMBER];
    std::string s = w.str();
    // A conference beyond the board is one the caller is not in: answer
    // "NO " once rather than eat the text after the name pass by pass.
    bool member = n <= pcbfiles_state().cfg.highest_conference && registered_in(static_cast<std::uint16_t>(n));
    s.replace(pos, std::char_traits<char>::length(name), member ? "YES" : "NO ");
    w = s;
}

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void colour_codes(std::size_t pos) {
    Str255& w = work();
    for (;;) {
        if (pos + 3 < w.size() && is_upper_hex(w[pos + 2]) && is_upper_hex(w[pos + 3])) {
            Text<4> code(w.sub(pos, 4));
            replace_name(code, attr_to_ansi(code));
            std::size_t next = w.find("@X", pos + 1);
            if (next == Str255::npos) return;
            pos = next;
        } else {
            w.at(pos + 1) = 'x';
            return;
        }
    }
}

bool is_caller_macro(int idx) {
    for (const char* name : CALLER_MACROS)
        if (std::string_view(name) == MACRO_NAMES[idx]) return true;
    return false;
}

void run_action(int idx, std::size_t pos) {
    if (is_caller_macro(idx)) {
        replace_name(MACRO_NAMES[idx], caller_macro_value(MACRO_NAMES[idx]));
        return;
    }
    Str255 v;
    switch (idx) {
    case 4: replace_name("$5W$", number(display_state().p5w)); break;
    case 5: replace_name("$6W$", number(display_state().p6w)); break;
    case 6: replace_name("$7L$", number(display_state().p7l)); break;
    case 7: replace_name("$8S$", insert_commas(mbf_single_to_text(display_state().p8s))); break;
    case 10: replace_name("$N$", number(serial_state().com_port)); break;
    case 11: replace_name("$R$", pcbfiles_state().result_file); break;
    case 14: replace_name("$SCRATCH$", pcbfiles_state().scratch_name); break;
    case 15: replace_name("$MAIL$", pcbfiles_state().mail_name); break;
    case 16: if (loaded_text(pcbfiles_state().cfg.sysop_name, v)) replace_name("$SYSOP$", v); break;
    case 18: replace_name("$CONF$", number(usr_byte(USR_CONFERENCE_SHOWN))); break;
    case 19: replace_name("$TIME$", number(sys_int(SYS_MINUTES_LEFT))); break;
    case 20: if (loaded_text(pcbfiles_state().cfg.node_text, v)) replace_name("$NODE$", v); break;
    case 21: replace_name("$CONFNUM$", number(pcbfiles_state().current_conference)); break;
    case 22: if (loaded_text(pcbfiles_state().cfg.board_name, v)) replace_name("@BOARDNAME@", v); break;
    case 23: {
        std::uint16_t limit = sys_word(SYS_KBYTE_LIMIT);
        replace_name("@BYTELIMIT@",
                     limit == 32767 ? Text<128>("Unlimited") : insert_commas(word_to_text(limit) + "k"));
        break;
    }
    case 24: {
        std::uint16_t limit = sys_word(SYS_KBYTE_LIMIT);
        Text<20> left(std::to_string(bytes_left_k()));
        replace_name("@BYTESLEFT@", limit == 32767 ? Text<128>("Unlimited") : insert_commas(left + "k"));
        break;
    }
    case 27: replace_name("@DAYBYTES@", k_amount(USR_TODAY_BYTES)); break;
    case 28: replace_name("@DLBYTES@", k_amount(USR_DOWNLOAD_BYTES)); break;
    case 29: replace_name("@DLFILES@", number(usr_word(USR_DOWNLOADS))); break;
    case 33: replace_name("@INCONF@", ""); break;
    case 36: replace_name("@NUMCALLS@", "-1"); break;
    case 37: replace_name("@NUMTIMESON@", number(usr_word(USR_TIMES_ON))); break;
    case 38: replace_name("@SECURITY@", number(pcbfiles_state().security_level)); break;
    case 39: replace_name("@SYSDATE@", date_text()); break;
    case 40: replace_name("@SYSTIME@", time_text()); break;
    case 41: replace_name("@TIMELEFT@", number(sys_int(SYS_MINUTES_LEFT))); break;
    case 42: replace_name("@TIMELIMIT@", number(sys_int(SYS_TIME_ALLOWED))); break;
    case 43: replace_name("@TIMEUSED@", number(minutes_used())); break;
    case 44: replace_name("@UPBYTES@", k_amount(USR_UPLOAD_BYTES)); break;
    case 45: replace_name("@UPFILES@", number(usr_word(USR_UPLOADS))); break;
    case 47: replace_name("$LASTMSGNO$", "0"); break;
    case 48: replace_name("$MSGCOUNT$", "0"); break;
    case 49: replace_name("$YES$", "YES"); break;
    case 50: replace_name("$NO$", "NO"); break;
    case 51: replace_name("@EVENT@", pcbfiles_state().cfg.event_time); break;
    case 52: case 53: case 54: case 55: case 56: case 57: case 58: case 59:
        replace_name(MACRO_NAMES[idx], colour(idx - 51));
        break;
    case 60: replace_name("$DEFAULT$", colour(0)); break;
    case 61:
        replace_first(pos, "@CLS@", "\x1b[2J\f\r \r");
        display_state().line_count = 1;
        remove_all("@CLS@");
        break;
    case 62:
        replace_first(pos, "$CLREOL$", "\x1b[K");
        remove_all("$CLREOL$");
        break;
    case 63:
        remove_all("$NONSTOP$");
        display_state().line_count = LINES_NON_STOP;
        break;
    case 64:
        force_more();
        work().clear();
        break;
    case 65:
        // The pause shows its own prompt through this expansion's shared
        // work text; nothing of the outer line survives it.
        press_enter();
        work().clear();
        break;
    case IDX_IFMEMBER: if_member(pos); break;
    case IDX_X: colour_codes(pos); break;
    case 69:
        beep();
        remove_all("@BEEP@");
        break;
    default: break;
    }
}

}  // namespace

const char* const CALLER_MACROS[18] = {
    "$2$",     "$3$",       "$4$",         "$FIRST$",     "@FIRST@",      "$NAME$",
    "@USER@",  "@CITY@",    "@DATAPHONE@", "@HOMEPHONE@", "@LASTTIMEON@", "@LASTDATEON@",
    "@EXPDATE@", "$C$",     "@BPS@",       "$B$",         "$@$",          "$PLAY$",
};

Str128 caller_macro_value(std::string_view name) {
    if (name == "$2$") return display_state().p2;
    if (name == "$3$") return display_state().p3;
    if (name == "$4$") return display_state().p4;
    if (name == "$FIRST$" || name == "@FIRST@") return pcbfiles_state().first_name;
    if (name == "$NAME$" || name == "@USER@") return pcbfiles_state().user_name;
    if (name == "@CITY@") return trimmed(usr_text(USR_CITY));
    if (name == "@DATAPHONE@") return trimmed(usr_text(USR_DATA_PHONE));
    if (name == "@HOMEPHONE@") return trimmed(usr_text(USR_HOME_PHONE));
    if (name == "@LASTTIMEON@") return usr_text(USR_LAST_TIME_ON);
    if (name == "@LASTDATEON@") return date_of(USR_LAST_DATE_ON);
    if (name == "@EXPDATE@") return date_of(USR_EXPIRY_DATE);
    if (name == "$C$" || name == "@BPS@") return trimmed(sys_text(SYS_CONNECT_SPEED));
    if (name == "$B$") {
        Str255 speed = sys_text(SYS_PORT_SPEED);
        return speed == "11520" ? Str128("115200") : Str128(trimmed(speed));
    }
    if (name == "$@$") return "@" + lifecycle_state().system_dir + "\\$DOOR.NAM";
    if (name == "$PLAY$") return lifecycle_state().start_dir;
    return {};
}

void expand_macros(Str255& text) {
    if (text.find('$') == Str255::npos && text.find('@') == Str255::npos) return;
    if (display_state().debug_on && sys_char(SYS_LANGUAGE) != ' ' && text.front() == '{') return;

    work() = text;
    int pass = 1;
    for (int idx = 4; idx <= 70; ++idx) {
        std::size_t pos = work().find(MACRO_NAMES[idx]);
        if (pos == Str255::npos) continue;
        run_action(idx, pos);
        if (idx > 4 && pass < 20) {
            ++pass;
            idx = 3;  // the loop's increment restarts the scan at 4
        }
    }
    for (int idx = 0; idx <= 3; ++idx) {
        std::size_t pos = work().find(MACRO_NAMES[idx]);
        if (pos != Str255::npos) run_action(idx, pos);
    }
    text = work();
}

}  // namespace bc
