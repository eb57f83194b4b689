// The program's heap, the texts stored in it, and DOS memory blocks.
#include "runtime/util.h"

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/fio.h"
#include "runtime/local_screen.h"
#include "runtime/runtime_state.h"

namespace bc {

// ---- the heap --------------------------------------------------------------------------
// Free blocks carry their list node in their first 8 bytes: the offset of
// the next free block (address order) and their own size.

namespace {

constexpr std::uint32_t GRANULE = 8;

HeapState& heap() {
    HeapState& h = runtime_state().util.heap;
    if (!h.ready) {
        h.ready = true;
        h.free_head = 0;
        std::uint32_t node[2] = {HEAP_NIL, HEAP_SIZE};
        std::memcpy(h.arena, node, sizeof node);
    }
    return h;
}

std::uint32_t node_next(const HeapState& h, std::uint32_t off) {
    std::uint32_t v;
    std::memcpy(&v, h.arena + off, 4);
    return v;
}
std::uint32_t node_size(const HeapState& h, std::uint32_t off) {
    std::uint32_t v;
    std::memcpy(&v, h.arena + off + 4, 4);
    return v;
}
void set_node(HeapState& h, std::uint32_t off, std::uint32_t next, std::uint32_t size) {
    std::uint32_t node[2] = {next, size};
    std::memcpy(h.arena + off, node, sizeof node);
}
// Links prev (HEAP_NIL for the head) to off.
void link_after(HeapState& h, std::uint32_t prev, std::uint32_t off) {
    if (prev == HEAP_NIL)
        h.free_head = off;
    else
        set_node(h, prev, off, node_size(h, prev));
}

std::uint32_t granules(std::uint16_t size) {
    std::uint32_t s = size == 0 ? 1 : size;
    return (s + GRANULE - 1) / GRANULE * GRANULE;
}

}  // namespace

void* heap_alloc(std::uint16_t size) {
    HeapState& h = heap();
    std::uint32_t need = granules(size);
    std::uint32_t prev = HEAP_NIL;
    for (std::uint32_t off = h.free_head; off != HEAP_NIL; prev = off, off = node_next(h, off)) {
        std::uint32_t have = node_size(h, off);
        if (have < need) continue;
        std::uint32_t next = node_next(h, off);
        if (have == need) {
            link_after(h, prev, next);
        } else {
            set_node(h, off + need, next, have - need);
            link_after(h, prev, off + need);
        }
        return h.arena + off;
    }
    runtime_fault(FAULT_HEAP_OVERFLOW);
}

void heap_free(void* p, std::uint16_t size) {
    HeapState& h = heap();
    auto* b = static_cast<unsigned char*>(p);
    std::uint32_t len = granules(size);
    if (b < h.arena || b >= h.arena + HEAP_SIZE) runtime_fault(FAULT_BAD_POINTER);
    std::uint32_t off = static_cast<std::uint32_t>(b - h.arena);
    if (off % GRANULE != 0 || off + len > HEAP_SIZE) runtime_fault(FAULT_BAD_POINTER);

    std::uint32_t prev = HEAP_NIL;
    std::uint32_t next = h.free_head;
    while (next != HEAP_NIL && next < off) {
        prev = next;
        next = node_next(h, next);
    }
    // A block that overlaps a free one was not in use.
    if (prev != HEAP_NIL && prev + node_size(h, prev) > off) runtime_fault(FAULT_BAD_POINTER);
    if (next != HEAP_NIL && off + len > next) runtime_fault(FAULT_BAD_POINTER);

    if (next != HEAP_NIL && off + len == next) {
        len += node_size(h, next);
        next = node_next(h, next);
    }
    if (prev != HEAP_NIL && prev + node_size(h, prev) == off) {
        set_node(h, prev, next, node_size(h, prev) + len);
    } else {
        set_node(h, off, next, len);
        link_after(h, prev, off);
    }
}

std::uint32_t heap_max_avail() {
    HeapState& h = heap();
    std::uint32_t best = 0;
    for (std::uint32_t off = h.free_head; off != HEAP_NIL; off = node_next(h, off))
        if (node_size(h, off) > best) best = node_size(h, off);
    return best;
}

std::uint32_t heap_mem_avail() {
    HeapState& h = heap();
    std::uint32_t sum = 0;
    for (std::uint32_t off = h.free_head; off != HEAP_NIL; off = node_next(h, off)) sum += node_size(h, off);
    return sum;
}

// ---- heap texts ------------------------------------------------------------------------

void savestr(HeapText& p, std::string_view text) {
    Str255 t(text);  // a copy: text may live in the block freed here
    freestr(p);
    if (heap_max_avail() < t.size() + 100) debug_output_line("out of heap, savestr: [" + t + "]");
    auto* b = static_cast<unsigned char*>(heap_alloc(static_cast<std::uint16_t>(t.size() + 1)));
    b[0] = static_cast<unsigned char>(t.size());
    std::memcpy(b + 1, t.data(), t.size());
    p = b;
}

void freestr(HeapText& p) {
    if (!p) return;
    heap_free(p, static_cast<std::uint16_t>(p[0] + 1));
    p = nullptr;
}

void savestr_append(HeapText& p, std::string_view text) {
    Str255 whole = heap_text(p);
    whole += Str128(text);
    savestr(p, whole);
}

Str255 heap_text(const HeapText& p) {
    if (!p) return {};
    return Str255(std::string_view(reinterpret_cast<const char*>(p + 1), p[0]));
}

// ---- DOS memory blocks -----------------------------------------------------------------

unsigned char* DosBlock::data() const {
    if (is_null()) return nullptr;
    return static_cast<unsigned char*>(far_resolve(FarPtr{seg, 0}));
}

void dos_getmem(DosBlock& p, std::uint32_t size) {
    std::uint32_t paras = (size + 15) / 16;
    Regs r;
    r.ax = 0x4800;
    r.bx = static_cast<std::uint16_t>(paras);
    msdos(r);
    if (!r.carry()) {
        p.seg = r.ax;
        if (unsigned char* d = p.data()) std::memset(d, 0, paras * 16);
        return;
    }
    // Not the fatal path: no error log, straight out.
    std::string msg = "\r\ndos_getmem: Can't allocate " + std::to_string(size) + " bytes.\r\nLargest available block is " +
                      std::to_string(std::uint32_t{r.bx} * 16) + " bytes.";
    con_write(msg);
    host_exit(EXIT_FATAL);
}

void free_dos_block(DosBlock& p) {
    if (p.is_null()) return;
    Regs r;
    r.ax = 0x4900;
    r.es = p.seg;
    msdos(r);
    p.seg = 0;
}

std::uint32_t largest_dos_block() {
    Regs r;
    r.ax = 0x4800;
    r.bx = 0xFFFF;
    msdos(r);
    if (!r.carry()) {
        // DOS gave the whole megabyte: hand it back.
        Regs f;
        f.ax = 0x4900;
        f.es = r.ax;
        msdos(f);
        return std::uint32_t{0xFFFF} * 16;
    }
    return std::uint32_t{r.bx} * 16;
}

}  // namespace bc
