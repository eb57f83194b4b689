#include "display/ansi.h"

#include "display/display_state.h"
#include "display/output.h"
#include "pcbfiles/pcb_state.h"
#include "runtime/local_screen.h"

namespace bc {

namespace {

// PC colour numbers 1-6 (blue, green, cyan, red, magenta, brown) are ANSI
// colours 4, 2, 6, 1, 5, 3.
const char* const FG_CODES[16] = {";30",   ";34",   ";32",   ";36",   ";31",   ";35",   ";33",   "",
                                  ";1;30", ";1;34", ";1;32", ";1;36", ";1;31", ";1;35", ";1;33", ";1"};
const char* const BG_CODES[16] = {"",   ";44",   ";42",   ";46",   ";41",   ";45",   ";43",   ";47",
                                  ";5", ";5;44", ";5;42", ";5;46", ";5;41", ";5;45", ";5;43", ";5;47"};

int hex_value(char c) {
    int v = static_cast<unsigned char>(c) - 48;
    if (v > 9) v -= 7;
    return v;
}

}  // namespace

Text<30> ansi_colour(std::string_view codes) {
    Text<30>& current = display_state().current_colour;
    if (pcbfiles_state().ansi_on) {
        Text<30> c(codes);
        current = "\x1b[" + c + "m";
    } else {
        current.clear();
    }
    return current;
}

Text<20> colour(int n) { return ansi_colour(display_state().colour_table[n]); }
Text<20> red() { return colour(1); }
Text<20> green() { return colour(2); }
Text<20> yellow() { return colour(3); }
Text<20> blue() { return colour(4); }
Text<20> magenta() { return colour(5); }
Text<20> cyan() { return colour(6); }
Text<20> white() { return colour(7); }
Text<20> gray() { return colour(8); }

void default_colour() { display_raw(colour(0)); }

void display_clear_eol() { display_raw("\x1b[K"); }

Text<30> attr_to_ansi(std::string_view code) {
    int b = hex_value(code.size() > 2 ? code[2] : '\0');
    int f = hex_value(code.size() > 3 ? code[3] : '\0');
    if (b == 0 && f == 0) {
        save_attr();
        return {};
    }
    if (b == 15 && f == 15) {
        std::uint8_t a = saved_attr();
        f = a & 0x0F;
        b = (a >> 4) & 0x0F;
    }
    if (b < 0 || b > 15 || f < 0 || f > 15) return {};
    Str255 codes = Text<1>("0") + FG_CODES[f] + BG_CODES[b];
    return ansi_colour(codes);
}

}  // namespace bc
