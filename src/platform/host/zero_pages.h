// Memory that reads as zero from the start and takes host pages only as
// they are written: a large block most of which a run never uses costs
// nothing for the untouched part.
#pragma once

#include <sys/mman.h>

#include <cstddef>

namespace bc {

class ZeroPages {
public:
    ZeroPages() = default;
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;
    ~ZeroPages() { release(); }

    // Zeroed memory of `bytes`, the earlier block let go; false when the
    // host has none.
    bool reset(std::size_t bytes) {
        release();
        if (bytes == 0) return true;
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<unsigned char*>(p);
        size_ = bytes;
        return true;
    }
    void release() {
        if (data_) ::munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }

    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace bc
