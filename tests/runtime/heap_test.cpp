// The program's heap and the texts kept on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lifecycle/door_state.h"
#include "runtime/util.h"
#include "support/fresh_platform.h"

namespace {

using namespace bc;
using bct::ExitCalled;

using Heap = bct::FreshPlatform;

TEST_F(Heap, StartsAsOneFreeBlock) {
    EXPECT_EQ(heap_max_avail(), HEAP_SIZE);
    EXPECT_EQ(heap_mem_avail(), HEAP_SIZE);
}

TEST_F(Heap, FirstFitReusesTheFirstHoleAndMergesOnFree) {
    void* a = heap_alloc(100);
    void* b = heap_alloc(200);
    void* c = heap_alloc(300);
    ASSERT_NE(a, b);
    ASSERT_NE(b, c);
    EXPECT_LT(static_cast<char*>(a), static_cast<char*>(b));  // taken from the start
    EXPECT_LT(static_cast<char*>(b), static_cast<char*>(c));

    heap_free(b, 200);
    EXPECT_EQ(heap_alloc(150), b);  // the first hole that fits
    heap_free(b, 150);

    heap_free(a, 100);  // a and b's hole merge
    void* ab = heap_alloc(300);
    EXPECT_EQ(ab, a);
    heap_free(ab, 300);

    heap_free(c, 300);  // everything merges back into one block
    EXPECT_EQ(heap_max_avail(), HEAP_SIZE);
    EXPECT_EQ(heap_mem_avail(), HEAP_SIZE);
}

TEST_F(Heap, LargestBlockUnderFragmentation) {
    std::vector<void*> blocks;
    while (heap_max_avail() >= 256) blocks.push_back(heap_alloc(256));
    EXPECT_EQ(heap_mem_avail(), 0u);
    for (std::size_t i = 0; i < blocks.size(); i += 2) heap_free(blocks[i], 256);
    EXPECT_EQ(heap_max_avail(), 256u);  // holes only, none adjacent
    EXPECT_EQ(heap_mem_avail(), 256u * ((blocks.size() + 1) / 2));
    for (std::size_t i = 1; i < blocks.size(); i += 2) heap_free(blocks[i], 256);
    EXPECT_EQ(heap_max_avail(), HEAP_SIZE);
}

TEST_F(Heap, OverflowIsARunTimeFault) {
    void* big = heap_alloc(60000);
    (void)big;
    try {
        heap_alloc(10000);
        FAIL() << "allocation beyond the heap returned";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, 99);
    }
}

TEST_F(Heap, FreeingABlockNotInUseIsAFault) {
    void* a = heap_alloc(64);
    heap_free(a, 64);
    try {
        heap_free(a, 64);  // twice
        FAIL() << "double free accepted";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, 99);
    }
    int outside = 0;
    try {
        heap_free(&outside, 4);
        FAIL() << "foreign pointer accepted";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, 99);
    }
    EXPECT_EQ(heap_max_avail(), HEAP_SIZE);  // the free list is intact
}

TEST_F(Heap, SavestrStoresLengthAndCharacters) {
    HeapText p = nullptr;
    savestr(p, "hello");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p + 1), 5), "hello");
    EXPECT_EQ(heap_text(p), "hello");
    EXPECT_EQ(heap_mem_avail(), HEAP_SIZE - 8);  // 6 bytes in one 8-byte granule

    savestr(p, std::string(200, 'z'));  // the old text is released first
    EXPECT_EQ(heap_text(p).view(), std::string(200, 'z'));
    EXPECT_EQ(heap_mem_avail(), HEAP_SIZE - 208);

    savestr(p, std::string(300, 'y'));  // cut to 255
    EXPECT_EQ(heap_text(p).size(), 255u);

    freestr(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(heap_mem_avail(), HEAP_SIZE);
    freestr(p);  // null: nothing
    EXPECT_EQ(heap_text(p), "");
}

TEST_F(Heap, SavestrOfItsOwnStoredText) {
    HeapText p = nullptr;
    savestr(p, "keep me");
    // The text lives in the block that savestr releases first.
    std::string_view own(reinterpret_cast<const char*>(p + 1), p[0]);
    savestr(p, own);
    EXPECT_EQ(heap_text(p), "keep me");
    freestr(p);
}

TEST_F(Heap, EmptyTextIsStoredNotNull) {
    HeapText p = nullptr;
    savestr(p, "");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap_text(p), "");
    freestr(p);
    EXPECT_EQ(heap_mem_avail(), HEAP_SIZE);
}

TEST_F(Heap, SavestrAppendCuts) {
    HeapText p = nullptr;
    savestr_append(p, "abc");  // onto nothing
    savestr_append(p, "def");
    EXPECT_EQ(heap_text(p), "abcdef");

    savestr(p, "x");
    savestr_append(p, std::string(200, 'a'));  // the added text holds at most 128
    EXPECT_EQ(heap_text(p).view(), "x" + std::string(128, 'a'));
    savestr_append(p, std::string(128, 'b'));  // the whole at most 255
    EXPECT_EQ(heap_text(p).size(), 255u);
    EXPECT_EQ(heap_text(p).sub(129), std::string(126, 'b'));
    freestr(p);
    EXPECT_EQ(heap_mem_avail(), HEAP_SIZE);
}

TEST_F(Heap, FreshStateHasAFreshHeap) {
    HeapText p = nullptr;
    savestr(p, "left behind");
    door_state_reset();
    EXPECT_EQ(heap_mem_avail(), HEAP_SIZE);
}

}  // namespace
