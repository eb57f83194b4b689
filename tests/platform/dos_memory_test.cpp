// Memory blocks (48h-4Ah) and far pointers.
#include "platform/dos_fixture.h"

namespace bct {
namespace {

using DosMemory = DosFixture;

struct Mem {
    bool ok;
    std::uint16_t ax, bx;
};

Mem alloc(std::uint16_t paras) {
    bc::Regs r;
    r.ax = 0x4800;
    r.bx = paras;
    bc::msdos(r);
    return {!r.carry(), r.ax, r.bx};
}

Mem release(std::uint16_t seg) {
    bc::Regs r;
    r.ax = 0x4900;
    r.es = seg;
    bc::msdos(r);
    return {!r.carry(), r.ax, r.bx};
}

Mem resize(std::uint16_t seg, std::uint16_t paras) {
    bc::Regs r;
    r.ax = 0x4A00;
    r.es = seg;
    r.bx = paras;
    bc::msdos(r);
    return {!r.carry(), r.ax, r.bx};
}

TEST_F(DosMemory, AskingForFFFFhParagraphsTellsTheLargestBlock) {
    Mem m = alloc(0xFFFF);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.ax, 8);
    EXPECT_EQ(m.bx, 400 * 1024 / 16);  // 400 KB free at start
    Mem a = alloc(0x1000);
    ASSERT_TRUE(a.ok);
    m = alloc(0xFFFF);
    EXPECT_EQ(m.bx, 400 * 1024 / 16 - 0x1000);
}

TEST_F(DosMemory, BlocksAreRealSegmentsReusedAfterRelease) {
    Mem a = alloc(0x100), b = alloc(0x200), c = alloc(0x10);
    ASSERT_TRUE(a.ok && b.ok && c.ok);
    EXPECT_EQ(a.ax, bc::DOS_POOL_SEG);
    EXPECT_EQ(b.ax, a.ax + 0x100);
    EXPECT_EQ(c.ax, b.ax + 0x200);
    EXPECT_TRUE(release(b.ax).ok);
    EXPECT_EQ(release(b.ax).ax, 9);  // released already
    EXPECT_FALSE(release(0x1234).ok);
    Mem d = alloc(0x150);  // fits where b was
    EXPECT_EQ(d.ax, b.ax);
    Mem e = alloc(0xB0);   // fills the rest of that gap
    EXPECT_EQ(e.ax, b.ax + 0x150);
    Mem f = alloc(1);
    EXPECT_EQ(f.ax, c.ax + 0x10);

    // A block's memory is addressed through its segment.
    auto* p = static_cast<unsigned char*>(bc::far_resolve(bc::FarPtr{a.ax, 0}));
    auto* q = static_cast<unsigned char*>(bc::far_resolve(bc::FarPtr{b.ax, 0}));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(q - p, 0x100 * 16);
    bc::FarPtr back = bc::far_ptr(p + 0x123);
    EXPECT_EQ(back.seg, a.ax + 0x12);
    EXPECT_EQ(back.off, 3);
}

TEST_F(DosMemory, ResizeGrowsIntoFreeRoomOnly) {
    Mem a = alloc(0x100), b = alloc(0x100);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_TRUE(resize(a.ax, 0x80).ok);
    Mem big = resize(a.ax, 0x101);
    EXPECT_FALSE(big.ok);
    EXPECT_EQ(big.ax, 8);
    EXPECT_EQ(big.bx, 0x100);  // up to b
    EXPECT_TRUE(resize(a.ax, 0x100).ok);
    EXPECT_EQ(resize(0x4321, 1).ax, 9);
    EXPECT_TRUE(release(b.ax).ok);
    EXPECT_TRUE(resize(a.ax, 0x300).ok);
}

TEST_F(DosMemory, ASmallPoolRefuses) {
    bc::dos_set_memory_pool(0x100);
    Mem m = alloc(0x101);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.bx, 0x100);
    Mem a = alloc(0x0F0);
    ASSERT_TRUE(a.ok);
    m = alloc(0x20);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.bx, 0x10);
    EXPECT_TRUE(alloc(0x10).ok);
    EXPECT_EQ(alloc(1).bx, 0);
}

TEST_F(DosMemory, HostPointersGetTheirOwnSegments) {
    char a[16] = "abcdef", b[16] = "xyz";
    bc::FarPtr fa = bc::far_ptr(a), fb = bc::far_ptr(b);
    EXPECT_GE(fa.seg, bc::DOS_HOST_SEG);
    EXPECT_EQ(fa.off, 0);
    EXPECT_NE(fa.seg, fb.seg);
    bc::FarPtr again = bc::far_ptr(a);
    EXPECT_EQ(again.seg, fa.seg);
    EXPECT_EQ(bc::far_resolve(fa), static_cast<void*>(a));
    EXPECT_EQ(bc::far_resolve(bc::FarPtr{fa.seg, 3}), static_cast<void*>(a + 3));
    EXPECT_TRUE(bc::far_ptr(nullptr).is_null());
    EXPECT_EQ(bc::far_resolve(bc::FarPtr{}), nullptr);
    EXPECT_EQ(bc::far_resolve(bc::FarPtr{0xBFFF, 0}), nullptr);      // nobody's segment
    EXPECT_EQ(bc::far_resolve(bc::FarPtr{0xFFFF, 0}), nullptr);      // an unused slot
}

TEST_F(DosMemory, TheSlotTableReusesItsOldestEntryWhenFull) {
    std::vector<char> bytes(bc::DOS_HOST_SLOTS + 1);
    bc::FarPtr first = bc::far_ptr(&bytes[0]);
    for (std::size_t i = 1; i < bytes.size(); ++i) bc::far_ptr(&bytes[i]);
    // The newest pointer took the first pointer's slot.
    EXPECT_EQ(bc::far_resolve(first), static_cast<void*>(&bytes[bc::DOS_HOST_SLOTS]));
    EXPECT_EQ(bc::far_resolve(bc::far_ptr(&bytes[5])), static_cast<void*>(&bytes[5]));
}

}  // namespace
}  // namespace bct
