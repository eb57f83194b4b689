// int 21h: the dispatcher, drives and folders, date, time and version.
#include <cerrno>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/interrupts.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

void fail(Regs& r, std::uint16_t code) {
    r.ax = code;
    r.set_carry(true);
}

DosState& dst() { return pf().dos; }

char current_drive() {
    std::string dos = dos_host_to_dos(dos_current_host_dir());
    return dos[0];
}

// A drive letter a program may select: a mapped one, or C (the host root).
bool drive_usable(char letter) {
    return letter == 'C' || !dos_env(std::string("BELLCOTE_DRIVE_") + letter).empty();
}

void select_drive(Regs& r) {
    char want = static_cast<char>('A' + (r.dl() % 26));
    char cur = current_drive();
    if (want != cur && drive_usable(want)) {
        DosState& d = dst();
        d.drive_cwd[cur - 'A'] = dos_current_host_dir();
        std::string target = d.drive_cwd[want - 'A'];
        if (target.empty()) {
            DosResolved root = dos_resolve(std::string(1, want) + ":\\");
            target = root.host;
        }
        d.cwd = target;
    }
    r.set_al(26);  // drives the machine has
}

void change_dir(Regs& r) {
    const char* s = static_cast<const char*>(far_resolve(FarPtr{r.ds, r.dx}));
    if (!s) return fail(r, DOSERR_PATH_NOT_FOUND);
    std::string path(s, strnlen(s, 128));
    DosResolved p = dos_resolve(path);
    if (p.error || !p.exists || !p.is_dir || path.empty()) return fail(r, DOSERR_PATH_NOT_FOUND);
    char cur = current_drive();
    if (p.drive == cur) dst().cwd = p.host;
    else dst().drive_cwd[p.drive - 'A'] = p.host;  // another drive keeps its own
}

// 39h: a new folder, named as given; its parent must be there.
void make_dir(Regs& r) {
    const char* s = static_cast<const char*>(far_resolve(FarPtr{r.ds, r.dx}));
    if (!s) return fail(r, DOSERR_PATH_NOT_FOUND);
    DosResolved p = dos_resolve(std::string(s, strnlen(s, 128)));
    if (p.error || p.wild) return fail(r, p.error ? p.error : std::uint16_t(DOSERR_PATH_NOT_FOUND));
    if (p.exists) return fail(r, DOSERR_ACCESS_DENIED);
    dos_forget_listings();
    if (sys_mkdir(p.host.c_str(), 0777) != 0) return fail(r, dos_error_from_errno(errno));
}

void current_dir(Regs& r) {
    auto* out = static_cast<char*>(far_resolve(FarPtr{r.ds, r.si}));
    if (!out) return fail(r, DOSERR_PATH_NOT_FOUND);
    char cur = current_drive();
    char want = r.dl() == 0 ? cur : static_cast<char>('A' + (r.dl() - 1) % 26);
    std::string host;
    if (want == cur || !drive_usable(want)) {
        host = dos_current_host_dir();
    } else {
        host = dst().drive_cwd[want - 'A'];
        if (host.empty()) host = dos_resolve(std::string(1, want) + ":\\").host;
    }
    std::string dos = dos_host_to_dos(host);  // "X:\..."
    std::string rest = dos.substr(3);
    // The caller's buffer holds 64 bytes.
    std::size_t n = std::min<std::size_t>(rest.size(), 63);
    std::memcpy(out, rest.data(), n);
    out[n] = 0;
    r.ax = 0x0100;
}

}  // namespace

void dos_int21(Regs& r) {
    r.set_carry(false);
    dos_clear_fault();
    switch (r.ah()) {
    case 0x0E: select_drive(r); break;
    case 0x19: r.set_al(static_cast<std::uint8_t>(current_drive() - 'A')); break;
    case 0x1A: case 0x2F: case 0x4E: case 0x4F: dos_find_service(r); break;
    case 0x2A: {
        LocalTime t = host_local_time();
        r.cx = static_cast<std::uint16_t>(t.year);
        r.set_dh(static_cast<std::uint8_t>(t.month));
        r.set_dl(static_cast<std::uint8_t>(t.day));
        r.set_al(static_cast<std::uint8_t>(t.weekday));
        break;
    }
    case 0x2B: case 0x2D: r.set_al(0xFF); break;  // the host clock is not ours to set
    case 0x2C: {
        LocalTime t = host_local_time();
        r.set_ch(static_cast<std::uint8_t>(t.hour));
        r.set_cl(static_cast<std::uint8_t>(t.minute));
        r.set_dh(static_cast<std::uint8_t>(t.second));
        r.set_dl(static_cast<std::uint8_t>(t.millis / DOS_CLOCK_STEP_MS));
        break;
    }
    case 0x30:
        r.ax = 0x0005;  // 5.0
        r.bx = 0;
        r.cx = 0;
        break;
    case 0x33:
        if (r.al() == 0) r.set_dl(dst().break_check ? 1 : 0);
        else if (r.al() == 1) dst().break_check = r.dl() != 0;
        else if (r.al() == 5) r.set_dl(3);  // booted from C:
        else r.set_al(0xFF);
        break;
    case 0x39: make_dir(r); break;
    case 0x3B: change_dir(r); break;
    case 0x3C: case 0x3D: case 0x3E: case 0x3F: case 0x40: case 0x41: case 0x42: case 0x43:
    case 0x56: case 0x57: case 0x5B: case 0x5C:
        dos_file_service(r);
        break;
    case 0x47: current_dir(r); break;
    case 0x48: case 0x49: case 0x4A: dos_memory_service(r); break;
    case 0x4B: case 0x4D: dos_exec_service(r); break;
    case 0x4C: host_exit(r.al());
    case 0x5A: case 0x68: dos_replace_service(r); break;
    case 0xE4: break;  // DoubleDOS is not here: AL stays as it was
    default: fail(r, DOSERR_INVALID_FUNCTION); break;
    }
}

}  // namespace bc
