// The utilities that reach the machine: the clock readings, the waits, the
// environment, the heap warning on the local screen and DOS memory blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "platform/video/video.h"
#include "runtime/local_screen.h"
#include "runtime/runtime_state.h"
#include "runtime/util.h"
#include "support/fresh_platform.h"

namespace {

using namespace bc;
using bct::ExitCalled;

class UtilMachine : public bct::FreshPlatform {
protected:
    void SetUp() override {
        FreshPlatform::SetUp();
        at(1992, 7, 3, 12, 0, 0, 0);
        local_screen_init();
    }

    static void at(int y, int mo, int d, int h, int mi, int s, int ms) { set_clock(y, mo, d, h, mi, s, ms); }

    // The screen's rows, trailing blanks cut, up to the last one in use.
    static std::string screen() {
        std::string all;
        for (int r = 0; r < video_rows(); ++r) {
            std::string row = video_row_text(r);
            while (!row.empty() && row.back() == ' ') row.pop_back();
            all += row + "\n";
        }
        while (all.size() > 1 && all[all.size() - 1] == '\n' && all[all.size() - 2] == '\n') all.pop_back();
        return all;
    }

    std::unique_ptr<Platform> platform_;
};

// ---- clock readings ---------------------------------------------------------------

TEST_F(UtilMachine, ReadingsAtAMorningTime) {
    at(1992, 7, 3, 9, 5, 7, 250);
    EXPECT_EQ(time_text(), "09:05");
    EXPECT_EQ(minutes_now(), 545);
    EXPECT_EQ(seconds_now(), 9 * 3600 + 5 * 60 + 7);
    EXPECT_EQ(msecs_now(), (9 * 3600 + 5 * 60 + 7) * 1000 + 250);
    EXPECT_EQ(date_text(), "07-03-92");
    EXPECT_EQ(date_yymmdd(), "920703");
}

TEST_F(UtilMachine, ReadingsAtMidnightAndTheLastMoment) {
    at(2000, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(time_text(), "00:00");
    EXPECT_EQ(minutes_now(), 0);
    EXPECT_EQ(msecs_now(), 0);
    EXPECT_EQ(date_text(), "01-01-00");
    EXPECT_EQ(date_yymmdd(), "000101");

    at(2001, 12, 31, 23, 59, 59, 990);
    EXPECT_EQ(time_text(), "23:59");
    EXPECT_EQ(minutes_now(), 1439);
    EXPECT_EQ(seconds_now(), 86399);
    EXPECT_EQ(msecs_now(), 86399990);
    EXPECT_EQ(date_text(), "12-31-01");
    EXPECT_EQ(date_yymmdd(), "011231");
}

// ---- waits ---------------------------------------------------------------------------

TEST_F(UtilMachine, DelayWaitsTheTimeAsked) {
    std::int64_t t0 = host_monotonic_us();
    delay_ms(1000);
    std::int64_t waited = (host_monotonic_us() - t0) / 1000;
    EXPECT_GE(waited, 1000);
    EXPECT_LT(waited, 1040);
    EXPECT_EQ(seconds_now(), 12 * 3600 + 1);
}

TEST_F(UtilMachine, DelayOfZeroPassesOneClockStep) {
    std::int64_t t0 = host_monotonic_us();
    delay_ms(0);
    std::int64_t waited = (host_monotonic_us() - t0) / 1000;
    EXPECT_GT(waited, 0);
    EXPECT_LE(waited, 20);
}

TEST_F(UtilMachine, DelayEndsAtMidnight) {
    at(1992, 7, 3, 23, 59, 59, 950);
    std::int64_t t0 = host_monotonic_us();
    delay_ms(100);
    std::int64_t waited = (host_monotonic_us() - t0) / 1000;
    EXPECT_GE(waited, 50);
    EXPECT_LT(waited, 100);  // not the whole 100 ms
    LocalTime now = host_local_time();
    EXPECT_EQ(now.day, 4);
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.second, 0);
}

TEST_F(UtilMachine, TimeSliceFindsNoMultitaskerAndStillIdles) {
    EXPECT_EQ(runtime_state().util.multitasker, 3);
    std::int64_t t0 = host_monotonic_us();
    give_time_slice();
    EXPECT_EQ(runtime_state().util.multitasker, 2);
    EXPECT_GT(host_monotonic_us(), t0);  // the host got the processor
    give_time_slice();
    EXPECT_EQ(runtime_state().util.multitasker, 2);
}

// ---- the environment -------------------------------------------------------------------

TEST_F(UtilMachine, EnvIsOn) {
    struct { const char* value; bool want; } cases[] = {
        {"on", true}, {"On", true}, {"ON", true}, {"oN", true},
        {"ON ", false}, {" ON", false}, {"YES", false}, {"", false}, {"OFF", false},
    };
    for (auto& c : cases) {
        host_env_put("NO16550", c.value);
        EXPECT_EQ(env_is_on("NO16550"), c.want) << "[" << c.value << "]";
    }
    host_env_remove("NO16550");
    EXPECT_FALSE(env_is_on("NO16550"));
    // Only the first 20 characters of the name count.
    host_env_put("ABCDEFGHIJKLMNOPQRST", "on");
    EXPECT_TRUE(env_is_on("ABCDEFGHIJKLMNOPQRSTUVWXY"));
}

// ---- heap texts and their warning -------------------------------------------------------

TEST_F(UtilMachine, SavestrWarnsWhenTheLargestBlockIsShort) {
    heap_alloc(static_cast<std::uint16_t>(HEAP_SIZE - 112));  // 112 bytes stay free
    HeapText p = nullptr;
    savestr(p, "abcdefghijkl");  // 12 + 100 = 112: enough
    EXPECT_EQ(screen(), "\n");
    freestr(p);
    savestr(p, "abcdefghijklm");  // 113 > 112: a warning, and the text is still stored
    EXPECT_EQ(screen(), "out of heap, savestr: [abcdefghijklm]\n");
    EXPECT_EQ(heap_text(p), "abcdefghijklm");
}

TEST_F(UtilMachine, SavestrReleasesTheOldTextBeforeItLooks) {
    HeapText p = nullptr;
    savestr(p, std::string(255, 'x'));                        // one 256-byte block
    heap_alloc(static_cast<std::uint16_t>(HEAP_SIZE - 256));  // and nothing else free
    savestr(p, "short");
    EXPECT_EQ(screen(), "\n");
    EXPECT_EQ(heap_text(p), "short");
}

TEST_F(UtilMachine, SavestrThatCannotFitWarnsThenFaults) {
    heap_alloc(static_cast<std::uint16_t>(HEAP_SIZE - 8));
    HeapText p = nullptr;
    try {
        savestr(p, "twenty characters!!!");
        FAIL() << "savestr returned without room";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, 99);
    }
    EXPECT_EQ(screen().substr(0, 45), "out of heap, savestr: [twenty characters!!!]\n");
    EXPECT_EQ(p, nullptr);
}

// ---- DOS memory blocks ------------------------------------------------------------------

TEST_F(UtilMachine, GetmemTakesWholeParagraphs) {
    dos_set_memory_pool(1000);
    EXPECT_EQ(largest_dos_block(), 16000u);
    DosBlock a, b;
    dos_getmem(a, 17);  // two paragraphs
    ASSERT_FALSE(a.is_null());
    EXPECT_EQ(largest_dos_block(), 16000u - 32);
    dos_getmem(b, 16);  // one
    ASSERT_FALSE(b.is_null());
    EXPECT_NE(a.seg, b.seg);
    EXPECT_EQ(largest_dos_block(), 16000u - 48);
    free_dos_block(a);
    EXPECT_TRUE(a.is_null());
    free_dos_block(b);
    EXPECT_TRUE(b.is_null());
    EXPECT_EQ(largest_dos_block(), 16000u);
    free_dos_block(b);  // null: nothing
    EXPECT_EQ(screen(), "\n");
}

TEST_F(UtilMachine, GetmemZeroFillsTheWholeBlock) {
    dos_set_memory_pool(1000);
    DosBlock p;
    dos_getmem(p, 8704);
    std::memset(p.data(), 0xAA, 8704);
    std::uint16_t seg = p.seg;
    free_dos_block(p);
    dos_getmem(p, 8700);  // the same place again: 544 paragraphs
    ASSERT_EQ(p.seg, seg);
    unsigned char* d = p.data();
    for (std::size_t i = 0; i < 8704; ++i) ASSERT_EQ(d[i], 0) << i;
    free_dos_block(p);
}

TEST_F(UtilMachine, GetmemRefusedEndsWith99AndTheMessage) {
    dos_set_memory_pool(100);
    DosBlock p;
    try {
        dos_getmem(p, 65520);
        FAIL() << "dos_getmem returned without a block";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, 99);
    }
    EXPECT_TRUE(p.is_null());
    EXPECT_EQ(screen(), "\ndos_getmem: Can't allocate 65520 bytes.\nLargest available block is 1600 bytes.\n");
    // No line end after the message.
    EXPECT_EQ(where_y(), 3);
    EXPECT_EQ(where_x(), static_cast<int>(std::strlen("Largest available block is 1600 bytes.")) + 1);
}

TEST_F(UtilMachine, LargestBlockWithSomeTaken) {
    dos_set_memory_pool(0x9000);
    EXPECT_EQ(largest_dos_block(), 0x9000u * 16);
    DosBlock p;
    dos_getmem(p, 65520);
    EXPECT_EQ(largest_dos_block(), (0x9000u - 4095) * 16);
    free_dos_block(p);
}

}  // namespace
