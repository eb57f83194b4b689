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


Str255& work() { return display_state().work; }

bool inserted(std::size_t pos) { return pos < 255 && display_state().work_inserted[pos]; }

void set_work(std::string_view text) {
    work() = text;
    display_state().work_inserted.reset();
}

// The first occurrence of name from `from` on that is the door's own text:
// a name made wholly or partly of what a macro put in is no name.
std::size_t find_name(std::string_view name, std::size_t from = 0) {
    const Str255& w = work();
    for (std::size_t p = w.find(name, from); p != Str255::npos; p = w.find(name, p + 1)) {
        std::size_t i = p;
        while (i < p + name.size() && !inserted(i)) ++i;
        if (i == p + name.size()) return p;
    }
    return Str255::npos;
}

// Puts text in place of count characters at pos, marked as put in by a
// macro (an empty text only takes the characters away); the work text is
// cut to 255 characters.
void splice(std::size_t pos, std::size_t count, std::string_view text) {
    Str255& w = work();
    std::bitset<255>& marks = display_state().work_inserted;
    std::string s = w.str();
    s.replace(pos, count, text);
    std::bitset<255> after;
    for (std::size_t i = 0; i < s.size() && i < 255; ++i) {
        if (i < pos)
            after[i] = marks[i];
        else if (i < pos + text.size())
            after[i] = true;
        else
            after[i] = inserted(i - text.size() + count);
    }
    w = s;
    marks = after;
}

// Replaces the first occurrence of name by value, at most ten times,
// searching again from the start after each replacement.
void replace_name(std::string_view name, std::string_view value_in) {
    Str128 value(value_in);
    for (int i = 0; i < 10; ++i) {
        std::size_t p = find_name(name);
        if (p == Str255::npos) return;
        splice(p, name.size(), value);
    }
}

// The action macros act once; what is left of their names goes.
void replace_first(std::size_t pos, std::string_view name, std::string_view value) { splice(pos, name.size(), value); }

void remove_all(std::string_view name) {
    for (;;) {
        std::size_t p = find_name(name);
        if (p == Str255::npos) return;
        splice(p, name.size(), "");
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

void if_member(std::string_view name, std::size_t pos) {
    const Str255& w = work();
    std::size_t after = pos + name.size();
    std::int32_t n = 0;
    // Only the door's own text after the name is its number.
    while (after < w.size() && !inserted(after) && w[after] >= '0' && w[after] <= '9') {
        if (n < 100000) n = n * 10 + (w[after] - '0');
        splice(after, 1, "");
    }
    if (after < w.size() && !inserted(after)) splice(after, 1, "");  // the "$" that ends the number
    // A conference beyond the board is one the caller is not in: answer
    // "NO " once rather than eat the text after the name pass by pass.
    bool member = n <= pcbfiles_state().cfg.highest_conference && registered_in(static_cast<std::uint16_t>(n));
    splice(pos, name.size(), member ? "YES" : "NO ");
}

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void colour_codes(std::size_t pos) {
    Str255& w = work();
    for (;;) {
        if (pos + 3 < w.size() && !inserted(pos + 2) && !inserted(pos + 3) && is_upper_hex(w[pos + 2]) &&
            is_upper_hex(w[pos + 3])) {
            Text<4> code(w.sub(pos, 4));
            replace_name(code, attr_to_ansi(code));
            std::size_t next = find_name("@X", pos + 1);
            if (next == Str255::npos) return;
            pos = next;
        } else {
            w.at(pos + 1) = 'x';
            return;
        }
    }
}

using Name = std::string_view;
using Pos = std::size_t;

// A macro found in the work text at pos; name is the macro's own name.
using MacroAction = void (*)(Name name, Pos pos);

struct Macro {
    const char* name;
    MacroAction act;  // null: the name is searched for but left as it is
};

void caller_value(Name n, Pos) { replace_name(n, caller_macro_value(n)); }

template <int N>
void colour_value(Name n, Pos) { replace_name(n, colour(N)); }

Text<128> byte_limit_text() {
    std::uint16_t limit = sys_word(SYS_KBYTE_LIMIT);
    return limit == 32767 ? Text<128>("Unlimited") : insert_commas(word_to_text(limit) + "k");
}

Text<128> bytes_left_text() {
    if (sys_word(SYS_KBYTE_LIMIT) == 32767) return Text<128>("Unlimited");
    Text<20> left(std::to_string(bytes_left_k()));
    return insert_commas(left + "k");
}

// Replaces the name by a stored heap text, when it was loaded.
void heap_value(Name n, const HeapText& p) {
    Str255 v;
    if (loaded_text(p, v)) replace_name(n, v);
}

// The search order is behaviour: the table is scanned from the top,
// restarting after every find but the first entry's; the last
// SCANNED_ONCE entries are then looked for once each.
const Macro MACROS[] = {
    {"$5W$", [](Name n, Pos) { replace_name(n, number(display_state().p5w)); }},
    {"$6W$", [](Name n, Pos) { replace_name(n, number(display_state().p6w)); }},
    {"$7L$", [](Name n, Pos) { replace_name(n, number(display_state().p7l)); }},
    {"$8S$", [](Name n, Pos) { replace_name(n, insert_commas(mbf_single_to_text(display_state().p8s))); }},
    {"$C$", caller_value},
    {"$B$", caller_value},
    {"$N$", [](Name n, Pos) { replace_name(n, number(serial_state().com_port)); }},
    {"$R$", [](Name n, Pos) { replace_name(n, pcbfiles_state().result_file); }},
    {"$@$", caller_value},
    {"$FIRST$", caller_value},
    {"$SCRATCH$", [](Name n, Pos) { replace_name(n, pcbfiles_state().scratch_name); }},
    {"$MAIL$", [](Name n, Pos) { replace_name(n, pcbfiles_state().mail_name); }},
    {"$SYSOP$", [](Name n, Pos) { heap_value(n, pcbfiles_state().cfg.sysop_name); }},
    {"$NAME$", caller_value},
    {"$CONF$", [](Name n, Pos) { replace_name(n, number(usr_byte(USR_CONFERENCE_SHOWN))); }},
    {"$TIME$", [](Name n, Pos) { replace_name(n, number(sys_int(SYS_MINUTES_LEFT))); }},
    {"$NODE$", [](Name n, Pos) { heap_value(n, pcbfiles_state().cfg.node_text); }},
    {"$CONFNUM$", [](Name n, Pos) { replace_name(n, number(pcbfiles_state().current_conference)); }},
    {"@BOARDNAME@", [](Name n, Pos) { heap_value(n, pcbfiles_state().cfg.board_name); }},
    {"@BYTELIMIT@", [](Name n, Pos) { replace_name(n, byte_limit_text()); }},
    {"@BYTESLEFT@", [](Name n, Pos) { replace_name(n, bytes_left_text()); }},
    {"@CITY@", caller_value},
    {"@DATAPHONE@", caller_value},
    {"@DAYBYTES@", [](Name n, Pos) { replace_name(n, k_amount(USR_TODAY_BYTES)); }},
    {"@DLBYTES@", [](Name n, Pos) { replace_name(n, k_amount(USR_DOWNLOAD_BYTES)); }},
    {"@DLFILES@", [](Name n, Pos) { replace_name(n, number(usr_word(USR_DOWNLOADS))); }},
    {"@EXPDATE@", caller_value},
    {"@FIRST@", caller_value},
    {"@HOMEPHONE@", caller_value},
    {"@INCONF@", [](Name n, Pos) { replace_name(n, ""); }},
    {"@LASTDATEON@", caller_value},
    {"@LASTTIMEON@", caller_value},
    {"@NUMCALLS@", [](Name n, Pos) { replace_name(n, "-1"); }},
    {"@NUMTIMESON@", [](Name n, Pos) { replace_name(n, number(usr_word(USR_TIMES_ON))); }},
    {"@SECURITY@", [](Name n, Pos) { replace_name(n, number(pcbfiles_state().security_level)); }},
    {"@SYSDATE@", [](Name n, Pos) { replace_name(n, date_text()); }},
    {"@SYSTIME@", [](Name n, Pos) { replace_name(n, time_text()); }},
    {"@TIMELEFT@", [](Name n, Pos) { replace_name(n, number(sys_int(SYS_MINUTES_LEFT))); }},
    {"@TIMELIMIT@", [](Name n, Pos) { replace_name(n, number(sys_int(SYS_TIME_ALLOWED))); }},
    {"@TIMEUSED@", [](Name n, Pos) { replace_name(n, number(minutes_used())); }},
    {"@UPBYTES@", [](Name n, Pos) { replace_name(n, k_amount(USR_UPLOAD_BYTES)); }},
    {"@UPFILES@", [](Name n, Pos) { replace_name(n, number(usr_word(USR_UPLOADS))); }},
    {"@USER@", caller_value},
    {"$LASTMSGNO$", [](Name n, Pos) { replace_name(n, "0"); }},
    {"$MSGCOUNT$", [](Name n, Pos) { replace_name(n, "0"); }},
    {"$YES$", [](Name n, Pos) { replace_name(n, "YES"); }},
    {"$NO$", [](Name n, Pos) { replace_name(n, "NO"); }},
    {"@EVENT@", [](Name n, Pos) { replace_name(n, pcbfiles_state().cfg.event_time); }},
    {"$RED$", colour_value<1>},
    {"$GREEN$", colour_value<2>},
    {"$YELLOW$", colour_value<3>},
    {"$BLUE$", colour_value<4>},
    {"$MAGENTA$", colour_value<5>},
    {"$CYAN$", colour_value<6>},
    {"$WHITE$", colour_value<7>},
    {"$GRAY$", colour_value<8>},
    {"$DEFAULT$", colour_value<0>},
    {"@CLS@",
     [](Name n, Pos pos) {
         replace_first(pos, n, "\x1b[2J\f\r \r");
         display_state().line_count = 1;
         remove_all(n);
     }},
    {"$CLREOL$",
     [](Name n, Pos pos) {
         replace_first(pos, n, "\x1b[K");
         remove_all(n);
     }},
    {"$NONSTOP$",
     [](Name n, Pos) {
         remove_all(n);
         display_state().line_count = LINES_NON_STOP;
     }},
    {"@MORE@",
     [](Name, Pos) {
         force_more();
         set_work("");
     }},
    {"@WAIT@",
     [](Name, Pos) {
         // The pause shows its own prompt through this expansion's shared
         // work text; nothing of the outer line survives it.
         press_enter();
         set_work("");
     }},
    {"$IFMEMBER-", if_member},
    {"$PLAY$", caller_value},
    {"@X", [](Name, Pos pos) { colour_codes(pos); }},
    {"@BEEP@",
     [](Name n, Pos) {
         beep();
         remove_all(n);
     }},
    {"@BPS@", caller_value},
    // Scanned once each, after the rest.
    {"$DISP-", nullptr},
    {"$2$", caller_value},
    {"$3$", caller_value},
    {"$4$", caller_value},
};

constexpr std::size_t MACRO_COUNT = sizeof(MACROS) / sizeof(MACROS[0]);
constexpr std::size_t SCANNED_ONCE = 4;
static_assert(MACRO_COUNT == 71);

void run_action(const Macro& m, Pos pos) {
    if (m.act != nullptr) m.act(m.name, pos);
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

    set_work(text);
    int pass = 1;
    std::size_t i = 0;
    while (i < MACRO_COUNT - SCANNED_ONCE) {
        std::size_t pos = find_name(MACROS[i].name);
        if (pos == Str255::npos) {
            ++i;
            continue;
        }
        run_action(MACROS[i], pos);
        if (i > 0 && pass < 20) {
            ++pass;
            i = 0;
        } else {
            ++i;
        }
    }
    for (std::size_t i = MACRO_COUNT - SCANNED_ONCE; i < MACRO_COUNT; ++i) {
        std::size_t pos = find_name(MACROS[i].name);
        if (pos != Str255::npos) run_action(MACROS[i], pos);
    }
    text = work();
}

}  // namespace bc
