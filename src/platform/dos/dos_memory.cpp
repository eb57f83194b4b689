// Conventional memory (functions 48h-4Ah) and far pointers.
#include <algorithm>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

DosState& dst() { return pf().dos; }

void fail(Regs& r, std::uint16_t code) {
    r.ax = code;
    r.set_carry(true);
}

// False when the host has no memory for it: then nothing can be allocated.
bool ensure_pool() {
    DosState& d = dst();
    std::size_t bytes = static_cast<std::size_t>(d.pool_paras) * 16;
    return d.pool.size() == bytes || d.pool.reset(bytes);
}

std::uint32_t pool_end() { return std::uint32_t(DOS_POOL_SEG) + dst().pool_paras; }

std::uint16_t largest_free() {
    std::uint32_t best = 0, at = DOS_POOL_SEG;
    for (const DosMemBlock& b : dst().blocks) {
        best = std::max(best, b.seg - at);
        at = std::uint32_t(b.seg) + std::max<std::uint16_t>(b.paras, 1);
    }
    best = std::max(best, pool_end() > at ? pool_end() - at : 0);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(best, 0xFFFF));
}

// First fit. A block of 0 paragraphs still takes a segment of its own.
int allocate(std::uint16_t paras) {
    auto& blocks = dst().blocks;
    std::uint32_t need = std::max<std::uint16_t>(paras, 1);
    std::uint32_t at = DOS_POOL_SEG;
    std::size_t i = 0;
    for (; i < blocks.size(); ++i) {
        if (blocks[i].seg - at >= need) break;
        at = std::uint32_t(blocks[i].seg) + std::max<std::uint16_t>(blocks[i].paras, 1);
    }
    if (i == blocks.size() && pool_end() - std::min(at, pool_end()) < need) return -1;
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(i),
                  DosMemBlock{static_cast<std::uint16_t>(at), paras});
    return static_cast<int>(at);
}

DosMemBlock* block_at(std::uint16_t seg) {
    for (DosMemBlock& b : dst().blocks)
        if (b.seg == seg) return &b;
    return nullptr;
}

}  // namespace

void dos_set_memory_pool(std::uint16_t paragraphs) {
    DosState& d = dst();
    d.pool_paras = std::min(paragraphs, DOS_POOL_MAX_PARAS);
    d.blocks.clear();
    d.pool.release();
    ensure_pool();
}

void dos_memory_service(Regs& r) {
    if (!ensure_pool()) {
        fail(r, DOSERR_NOT_ENOUGH_MEMORY);
        r.bx = 0;
        return;
    }
    switch (r.ah()) {
    case 0x48: {
        int seg = allocate(r.bx);
        if (seg < 0) {
            fail(r, DOSERR_NOT_ENOUGH_MEMORY);
            r.bx = largest_free();
            return;
        }
        r.ax = static_cast<std::uint16_t>(seg);
        return;
    }
    case 0x49: {
        auto& blocks = dst().blocks;
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it->seg == r.es) {
                blocks.erase(it);
                return;
            }
        }
        return fail(r, DOSERR_INVALID_BLOCK);
    }
    case 0x4A: {
        DosMemBlock* b = block_at(r.es);
        if (!b) return fail(r, DOSERR_INVALID_BLOCK);
        // Room up to the next block or the end of the pool.
        std::uint32_t room = pool_end() - b->seg;
        for (const DosMemBlock& o : dst().blocks)
            if (o.seg > b->seg) {
                room = o.seg - b->seg;
                break;
            }
        if (r.bx > room) {
            fail(r, DOSERR_NOT_ENOUGH_MEMORY);
            r.bx = static_cast<std::uint16_t>(std::min<std::uint32_t>(room, 0xFFFF));
            return;
        }
        b->paras = r.bx;
        return;
    }
    default: fail(r, DOSERR_INVALID_FUNCTION); return;
    }
}

// ---- far pointers ------------------------------------------------------------------

FarPtr far_ptr(const void* p) {
    if (!p) return {};
    DosState& d = dst();
    auto addr = reinterpret_cast<std::uintptr_t>(p);
    if (!d.pool.empty()) {
        auto base = reinterpret_cast<std::uintptr_t>(d.pool.data());
        if (addr >= base && addr < base + d.pool.size()) {
            std::uintptr_t rel = addr - base;
            return FarPtr{static_cast<std::uint16_t>(DOS_POOL_SEG + rel / 16), static_cast<std::uint16_t>(rel % 16)};
        }
    }
    auto it = d.slot_of.find(p);
    if (it != d.slot_of.end()) return FarPtr{static_cast<std::uint16_t>(DOS_HOST_SEG + it->second), 0};
    std::uint16_t slot = d.next_slot;
    if (slot >= d.host_slots.size()) d.host_slots.resize(slot + 1u, nullptr);  // grows as used
    d.next_slot = static_cast<std::uint16_t>((d.next_slot + 1) % DOS_HOST_SLOTS);
    if (const void* old = d.host_slots[slot]) d.slot_of.erase(old);
    d.host_slots[slot] = p;
    d.slot_of[p] = slot;
    return FarPtr{static_cast<std::uint16_t>(DOS_HOST_SEG + slot), 0};
}

void* far_resolve(FarPtr p) {
    if (p.is_null()) return nullptr;
    DosState& d = dst();
    if (p.seg >= DOS_POOL_SEG && p.seg < DOS_POOL_SEG + d.pool_paras) {
        if (!ensure_pool()) return nullptr;
        std::size_t at = static_cast<std::size_t>(p.seg - DOS_POOL_SEG) * 16 + p.off;
        return at < d.pool.size() ? d.pool.data() + at : nullptr;
    }
    if (p.seg >= DOS_HOST_SEG) {
        std::size_t slot = p.seg - DOS_HOST_SEG;
        if (slot >= d.host_slots.size() || !d.host_slots[slot]) return nullptr;
        auto addr = reinterpret_cast<std::uintptr_t>(d.host_slots[slot]) + p.off;
        return reinterpret_cast<void*>(addr);
    }
    return nullptr;
}

}  // namespace bc
