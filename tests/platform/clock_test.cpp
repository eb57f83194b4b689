// The BIOS tick clock (int 1Ah) and the multitasker probe (int 15h).
#include "platform/dos_fixture.h"

namespace bct {
namespace {

using BiosClock = DosFixture;

std::uint32_t ticks_at(int h, int m, int s, int ms) {
    bc::LocalTime t;
    t.hour = h;
    t.minute = m;
    t.second = s;
    t.millis = ms;
    bc::host_use_virtual_clock(t);
    bc::Regs r;
    r.ax = 0x0000;
    r.set_al(0x55);
    bc::intr(0x1A, r);
    EXPECT_EQ(r.al(), 0);
    return (static_cast<std::uint32_t>(r.cx) << 16) | r.dx;
}

TEST_F(BiosClock, TicksSinceMidnightAtEighteenPointTwoPerSecond) {
    EXPECT_EQ(ticks_at(0, 0, 0, 0), 0u);
    EXPECT_EQ(ticks_at(0, 0, 1, 0), 18u);       // 18.2 ticks in the first second
    EXPECT_EQ(ticks_at(0, 0, 10, 0), 182u);
    EXPECT_EQ(ticks_at(1, 0, 0, 0), 65543u);    // 1573040 / 24, rounded down
    EXPECT_EQ(ticks_at(12, 0, 0, 0), 786520u);  // half a day: CX above 0
    EXPECT_EQ(ticks_at(23, 59, 59, 999), 1573039u);
}

TEST_F(BiosClock, TicksFollowTheVirtualClock) {
    std::uint32_t a = ticks_at(8, 0, 0, 0);
    bc::host_advance_clock_us(55000);
    bc::Regs r;
    bc::intr(0x1A, r);
    std::uint32_t b = (static_cast<std::uint32_t>(r.cx) << 16) | r.dx;
    EXPECT_EQ(b - a, 1u);
}

TEST_F(BiosClock, NoDesqviewAnswersTheProbe) {
    bc::Regs r;
    r.ax = 0x1022;
    r.bx = 0;
    bc::intr(0x15, r);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.ax, 0x1022);
}

}  // namespace
}  // namespace bct
