#include "support/memory_line.h"

#include <algorithm>
#include <memory>

namespace bct {

int MemoryLine::read(std::uint8_t* buf, int n) {
    int take = std::min(n, static_cast<int>(in.size()));
    std::copy_n(in.begin(), take, buf);
    in.erase(0, static_cast<std::size_t>(take));
    return take;
}

int MemoryLine::write(const std::uint8_t* buf, int n) {
    int take = room < 0 ? n : static_cast<int>(std::min<long>(n, room));
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(take));
    if (room >= 0) room -= take;
    if (take > 0) ++writes;
    return take;
}

void MemoryLine::set_dtr(bool on) {
    dtr = on;
    dtr_changes.push_back(on);
}

MemoryLine* attach_memory_line(int channel) {
    auto line = std::make_unique<MemoryLine>();
    MemoryLine* p = line.get();
    bc::line_attach(channel, std::move(line));
    return p;
}

}  // namespace bct
