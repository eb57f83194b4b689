// LPT1: with BELLCOTE_PRINTER naming a file, every printed character is
// appended to it; without one the port answers like a printer that is
// not there, with the time-out bit set.
#include "platform/devices/devices.h"
#include "platform/host/seam.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

bool printer_ready(std::uint16_t port) {
    if (port != 0) return false;
    PrinterState& p = pf().devices.printer;
    if (!p.checked) {
        p.checked = true;
        std::string path = dos_env("BELLCOTE_PRINTER");
        if (!path.empty()) p.fd.reset(sys_open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    }
    return p.fd.valid();
}

}  // namespace

std::uint8_t printer_put(std::uint16_t port, std::uint8_t ch) {
    if (!printer_ready(port)) return PRINTER_ABSENT;
    return sys_write(pf().devices.printer.fd.get(), &ch, 1) == 1 ? PRINTER_READY : PRINTER_ABSENT;
}

std::uint8_t printer_status(std::uint16_t port) {
    return printer_ready(port) ? PRINTER_READY : PRINTER_ABSENT;
}

}  // namespace bc
