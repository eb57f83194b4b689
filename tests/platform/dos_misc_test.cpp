// Date, time, version, the DoubleDOS probe, unknown functions, exit and exec.
#include "platform/dos_fixture.h"
#include "platform/host/seam.h"

namespace bct {
namespace {

class DosMisc : public DosFixture {
protected:
    void at(int y, int mo, int d, int h, int mi, int s, int ms) { set_clock(y, mo, d, h, mi, s, ms); }
};

TEST_F(DosMisc, DateAndTimeComeFromTheClock) {
    at(1992, 7, 3, 9, 5, 7, 480);
    bc::Regs r;
    r.ax = 0x2A00;
    bc::msdos(r);
    EXPECT_EQ(r.cx, 1992);
    EXPECT_EQ(r.dh(), 7);
    EXPECT_EQ(r.dl(), 3);
    EXPECT_EQ(r.al(), 5);  // a Friday
    r = bc::Regs{};
    r.ax = 0x2C00;
    bc::msdos(r);
    EXPECT_EQ(r.ch(), 9);
    EXPECT_EQ(r.cl(), 5);
    EXPECT_EQ(r.dh(), 7);
    EXPECT_EQ(r.dl(), 48);
    EXPECT_FALSE(r.carry());
}

TEST_F(DosMisc, VersionIsFiveAndDoubleDosIsAbsent) {
    bc::Regs r;
    r.ax = 0x3000;
    bc::msdos(r);
    EXPECT_EQ(r.al(), 5);
    EXPECT_EQ(r.ah(), 0);
    r = bc::Regs{};
    r.ax = 0xE400;
    bc::msdos(r);
    EXPECT_EQ(r.ax, 0xE400);  // AL stays 0: no DoubleDOS
    EXPECT_FALSE(r.carry());
}

TEST_F(DosMisc, UnknownFunctionIsInvalidFunction) {
    for (std::uint16_t ax : {0x9900, 0x0100, 0x6C00}) {
        bc::Regs r;
        r.ax = ax;
        bc::msdos(r);
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax, 1);
    }
}

TEST_F(DosMisc, SuccessClearsACarryLeftFromBefore) {
    bc::Regs r;
    r.ax = 0x3000;
    r.set_carry(true);
    bc::msdos(r);
    EXPECT_FALSE(r.carry());
}

TEST_F(DosMisc, BreakCheckIsKept) {
    bc::Regs r;
    r.ax = 0x3301;
    r.set_dl(0);
    bc::msdos(r);
    r = bc::Regs{};
    r.ax = 0x3300;
    r.set_dl(7);
    bc::msdos(r);
    EXPECT_EQ(r.dl(), 0);
}

struct Exited {
    int code;
};
void throw_exit(int code) { throw Exited{code}; }

TEST_F(DosMisc, ExitGoesThroughTheExitHookWithTheCode) {
    bc::set_exit_hook(throw_exit);
    bc::Regs r;
    r.ax = 0x4C63;
    try {
        bc::msdos(r);
        FAIL() << "exit returned";
    } catch (const Exited& e) {
        EXPECT_EQ(e.code, 99);
    }
}

TEST_F(DosMisc, ExecRunsAProgramInTheCurrentFolderAndGivesItsCode) {
    mkdir("Work");
    ASSERT_EQ(chdir("WORK"), 0);
    EXPECT_EQ(bc::dos_exec("/bin/sh", {"-c", "pwd > where.txt; exit 7"}), 7);
    EXPECT_EQ(read_file("Work/where.txt"), (dir_ / "Work").string() + "\n");
    EXPECT_EQ(bc::dos_exec("sh", {"-c", "exit 0"}), 0);  // found on the host's PATH
    EXPECT_EQ(bc::dos_exec("no-such-program-here", {}), -1);
    EXPECT_EQ(bc::dos_exec("/bin/sh", {"-c", "kill -TERM $$"}), 128 + 15);
    bc::seam_fail(bc::SysCall::Fork, EAGAIN);
    EXPECT_EQ(bc::dos_exec("/bin/sh", {"-c", "exit 0"}), -1);
}

int g_before = 0, g_after = 0, g_order = 0;
void before_exec() { g_before = ++g_order; }
void after_exec() { g_after = ++g_order; }

TEST_F(DosMisc, ExecHooksRunAroundTheChild) {
    g_before = g_after = g_order = 0;
    bc::host_around_exec(before_exec, after_exec);
    EXPECT_EQ(bc::dos_exec("/bin/sh", {"-c", "exit 3"}), 3);
    EXPECT_EQ(g_before, 1);
    EXPECT_EQ(g_after, 2);
}

TEST_F(DosMisc, ExecThroughTheRegistersSplitsTheCommandTail) {
    write_file("run.sh", "echo \"$1|$2\" > out.txt; exit 4\n");
    std::string prog = "/bin/sh";
    std::string body = "run.sh   first  second";
    std::string tail = std::string(1, static_cast<char>(body.size())) + body + "\r";
    unsigned char block[14] = {};
    bc::FarPtr t = bc::far_ptr(tail.data());
    block[2] = static_cast<unsigned char>(t.off & 0xFF);
    block[3] = static_cast<unsigned char>(t.off >> 8);
    block[4] = static_cast<unsigned char>(t.seg & 0xFF);
    block[5] = static_cast<unsigned char>(t.seg >> 8);
    bc::Regs r;
    r.ax = 0x4B00;
    bc::set_ds_dx(r, prog.c_str());
    bc::set_es_bx(r, block);
    bc::msdos(r);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(read_file("out.txt"), "first|second\n");
    r = bc::Regs{};
    r.ax = 0x4D00;
    bc::msdos(r);
    EXPECT_EQ(r.ax, 4);
}

}  // namespace
}  // namespace bct
