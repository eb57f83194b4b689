#include "pcbfiles/file_ops.h"

#include "platform/platform.h"
#include "runtime/fio.h"
#include "runtime/runtime_state.h"
#include "runtime/util.h"

namespace bc {

bool rename_file(std::string_view from, std::string_view to) {
    Text<64> a(from), b(to);
    trim_right(a);
    trim_right(b);
    if (a.empty() || b.empty()) return false;
    Regs r;
    r.ax = 0x5600;
    set_ds_dx(r, a.c_str());
    set_es_di(r, b.c_str());
    msdos(r);
    return !r.carry();
}

CopyResult copy_file(std::string_view from, std::string_view to) {
    if (!fio_exists(from)) return CopyResult::NoSource;
    std::int16_t in = fio_open(from, DosAccess::read);
    if (in == -1) return CopyResult::NoSource;
    std::int16_t out = fio_create(to);
    if (out == -1) {
        fio_close(in);
        return CopyResult::NoTarget;
    }
    unsigned char buffer[1024];
    CopyResult result = CopyResult::Copied;
    for (;;) {
        std::int16_t n = fio_read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            result = CopyResult::ReadFailed;
            break;
        }
        fio_write(out, buffer, static_cast<std::uint16_t>(n));
        if (runtime_state().fio.fio_short_write) {
            result = CopyResult::DiskFull;
            break;
        }
    }
    fio_close(in);
    fio_close(out);
    if (result != CopyResult::Copied) fio_delete(to);
    return result;
}

}  // namespace bc
