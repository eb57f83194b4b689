// Ctrl-K throws the queued output away: the rings are emptied with
// interrupts disabled, whoever calls for it, since the UART's handler
// changes them too. The test binary is linked with ring_empty wrapped
// (tests/serial/CMakeLists.txt), so that the interrupt flag can be seen
// at the moment each ring is emptied.
#include <gtest/gtest.h>

#include <functional>

#include <vector>

#include "display/display_state.h"
#include "display/output.h"
#include "input/keys.h"
#include "pcbfiles/fields.h"
#include "platform/platform.h"
#include "serial/serial_fixture.h"

namespace {

bool g_watching = false;
std::vector<bool> g_enabled_at_empty;  // the interrupt flag at each ring emptied

}  // namespace

extern "C" void __real__ZN2bc10ring_emptyERNS_4RingE(bc::Ring& r);
extern "C" void __wrap__ZN2bc10ring_emptyERNS_4RingE(bc::Ring& r) {
    if (g_watching) g_enabled_at_empty.push_back(bc::cpu_interrupts_enabled());
    __real__ZN2bc10ring_emptyERNS_4RingE(r);
}

namespace {

using namespace bc;

class Abort : public sert::Serial {
protected:
    void SetUp() override {
        Serial::SetUp();
        // A caller with time to spare.
        pcbfiles_state().security_level = 10;
        set_sys_int(SYS_TIME_ALLOWED, 600);
        set_sys_int(SYS_LOGON_MINUTE, 12 * 60);
        set_sys_int(SYS_CONF_ADD_MINUTES, 0);
        set_sys_int(SYS_CREDIT_MINUTES, 0);
        set_sys_int(SYS_PRIOR_MINUTES, 0);
        g_enabled_at_empty.clear();
    }
    void TearDown() override {
        g_watching = false;
        Serial::TearDown();
    }
    // A line being edited when the key comes, ended by Enter a second later.
    void edit_line(const std::function<void()>& key) {
        at_ms(100, key);
        at_ms(1000, [this] { keys("\r"); });
        Str255 buffer;
        input_line(buffer, 20, true, false);
        EXPECT_EQ(buffer.view(), "");
    }
};

enum class From { EditorLocal, EditorFossil, Output, Handler };

TEST_F(Abort, TheRingsAreEmptiedWithInterruptsDisabled) {
    struct Case {
        const char* what;
        From from;
    } cases[] = {
        {"a local Ctrl-K in the line editor", From::EditorLocal},
        {"the caller's Ctrl-K in the line editor, through the FOSSIL driver", From::EditorFossil},
        {"a local Ctrl-K during output", From::Output},
        {"the caller's Ctrl-K, taken by the UART's handler", From::Handler},
    };
    for (const Case& c : cases) {
        open(c.from == From::EditorFossil);
        g_enabled_at_empty.clear();
        g_watching = true;
        switch (c.from) {
        case From::EditorLocal:
            edit_line([this] { keys("\x0b"); });
            break;
        case From::EditorFossil:
            edit_line([this] { line->in = "\x0b"; });
            break;
        case From::Output:
            keys("\x0b");
            display("text");
            break;
        case From::Handler:
            line->in = "\x0b";
            slices(3);
            break;
        }
        g_watching = false;
        com_close();
        EXPECT_GE(g_enabled_at_empty.size(), 2u) << c.what;  // both rings
        for (bool enabled : g_enabled_at_empty) EXPECT_FALSE(enabled) << c.what;
        EXPECT_TRUE(cpu_interrupts_enabled()) << c.what;  // and enabled again after
        display_state().line_count = 0;
    }
}

}  // namespace
