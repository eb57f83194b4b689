// The colour tables: the nine named colours and the PC attribute
// conversion, every entry against the codes the terminal must receive.
#include <gtest/gtest.h>

#include <string>

#include "display/ansi.h"
#include "display/display_state.h"
#include "display/macros.h"
#include "pcbfiles/pcb_state.h"
#include "support/scripted.h"

namespace {

using bc::display_state;
using bc::pcbfiles_state;

class Colours : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        start_door();
        pcbfiles_state().ansi_on = true;
    }
};

// PC colours 1-6 (blue, green, cyan, red, magenta, brown) are ANSI 4, 2,
// 6, 1, 5, 3; the upper eight foregrounds are bold, backgrounds blink.
const char* const FOREGROUND[16] = {";30",   ";34",   ";32",   ";36",   ";31",   ";35",   ";33",   "",
                                    ";1;30", ";1;34", ";1;32", ";1;36", ";1;31", ";1;35", ";1;33", ";1"};
const char* const BACKGROUND[16] = {"",   ";44",   ";42",   ";46",   ";41",   ";45",   ";43",   ";47",
                                    ";5", ";5;44", ";5;42", ";5;46", ";5;41", ";5;45", ";5;43", ";5;47"};

TEST_F(Colours, EveryAttributeBecomesItsForegroundAndBackground) {
    const char* hex = "0123456789ABCDEF";
    for (int b = 0; b < 16; ++b) {
        for (int f = 0; f < 16; ++f) {
            if ((b == 0 && f == 0) || (b == 15 && f == 15)) continue;  // the saved attribute's codes
            std::string code = std::string("@X") + hex[b] + hex[f];
            std::string expect = std::string("\x1b[0") + FOREGROUND[f] + BACKGROUND[b] + "m";
            EXPECT_EQ(bc::attr_to_ansi(code).str(), expect) << code;
            EXPECT_EQ(display_state().current_colour.str(), expect) << code;
        }
    }
}

struct Named {
    const char* macro;
    bc::Text<20> (*fn)();
    const char* sent;
};

TEST_F(Colours, TheNamedColours) {
    const Named named[] = {{"$RED$", bc::red, "\x1b[0;1;31m"},         {"$GREEN$", bc::green, "\x1b[0;1;32m"},
                           {"$YELLOW$", bc::yellow, "\x1b[0;1;33m"},   {"$BLUE$", bc::blue, "\x1b[0;1;34m"},
                           {"$MAGENTA$", bc::magenta, "\x1b[0;1;35m"}, {"$CYAN$", bc::cyan, "\x1b[0;1;36m"},
                           {"$WHITE$", bc::white, "\x1b[0;1;37m"},     {"$GRAY$", bc::gray, "\x1b[0m"}};
    int n = 1;
    for (const Named& c : named) {
        EXPECT_EQ(c.fn().str(), c.sent) << c.macro;
        EXPECT_EQ(bc::colour(n++).str(), c.sent) << c.macro;
        bc::Str255 t(std::string(c.macro) + "x");
        bc::expand_macros(t);
        EXPECT_EQ(t.str(), std::string(c.sent) + "x") << c.macro;
    }
    // The default colour is "0" until the system's configuration sets it.
    EXPECT_EQ(bc::colour(0).str(), "\x1b[0m");
    bc::Str255 t("$DEFAULT$");
    bc::expand_macros(t);
    EXPECT_EQ(t.str(), "\x1b[0m");
}

}  // namespace
