#include "pcbfiles/written_files.h"

#include "display/display_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/door_files.h"
#include "pcbfiles/pcb_state.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/util.h"

namespace bc {

namespace {

// Room asked of the caller log's file system: the lines of one call.
constexpr std::uint32_t CALLER_LOG_ROOM = 64 * 16;

struct Written {
    const char* what;  // where the name comes from, for the sysop
    Str255 name;
};

}  // namespace

void check_written_files(std::string_view caller_log) {
    const SystemConfig& c = pcbfiles_state().cfg;
    Str255 users = heap_text(c.users_file);
    trim_left(users);
    trim_right(users);
    if (users.empty()) error_exit("No users file on line 29 of PCBOARD.DAT");

    const Written files[] = {
        {"the users file (PCBOARD.DAT line 29)", heap_text(c.users_file)},
        {"the caller log (PCBOARD.DAT line 30)", Str255(caller_log)},
        {"PCBOARD.SYS", Str255(lifecycle_state().pcboard_sys_path)},
        {"the node status file (PCBOARD.DAT line 41)", heap_text(c.node_status_file)},
        {dos_env("CAPFILE").empty() ? "the debug log" : "the debug log (CAPFILE)", Str255(debug_log_file_name())},
    };
    std::vector<std::string_view> names;
    for (const Written& f : files) names.push_back(f.name.view());
    std::size_t i = 0, j = 0;
    if (dos_same_files(names, i, j)) {
        display_state().p2 = files[i].what;
        display_state().p3 = files[j].what;
        display_state().p4 = dos_shown_path(files[j].name.view());
        error_exit("$2$ and $3$ are one file: $4$");
    }

    // Before the caller is asked anything: a file the door cannot write
    // would fail only at the end of the call. A users file or PCBOARD.SYS
    // that is not there is left to its read, which says so; a node status
    // file that is not there is made when needed (or silently not).
    struct Write {
        const Written& file;
        WriteWay way;
        std::uint32_t room;
        bool wanted;
    };
    const Write writes[] = {
        {files[0], WriteWay::in_place, 0, dos_host_file(files[0].name.str()) != ""},
        {files[1], WriteWay::append, CALLER_LOG_ROOM, !caller_log.empty()},
        {files[2], WriteWay::replace,
         static_cast<std::uint32_t>(pcbfiles_state().sys_length + pcbfiles_state().sys_tail.size()),
         !lifecycle_state().local_login && dos_host_file(files[2].name.str()) != ""},
        {files[3], WriteWay::in_place, 0, c.multi_node && dos_host_file(files[3].name.str()) != ""},
    };
    for (const Write& w : writes) {
        if (!w.wanted) continue;
        HostFault f = dos_write_problem(w.file.name.view(), w.way, w.room);
        if (f.reason.empty()) continue;
        display_state().p2 = w.file.what;
        display_state().p3 = f.path;
        display_state().p4 = f.reason;
        error_exit("Can't write $2$: $3$: $4$");
    }
}

}  // namespace bc
