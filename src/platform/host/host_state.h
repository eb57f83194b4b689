// The host room's part of the platform record: the system-call seam, the
// clock, the idle wait, the ways out and the process's arguments and
// environment.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/unique_fd.h"

namespace bc {

// The kinds of host call that go through the seam (platform/host/seam.h).
enum class SysCall : std::uint8_t {
    Open, Close, Read, Write, Lseek, Fcntl, Ftruncate, Fstat, Stat, Rename,
    Unlink, Opendir, Readdir, Poll, ClockGettime, Getcwd, Fork, Send, Recv, Fsync, Fchmod, Fchown,
    Readlink, Mkdir, Access, Statvfs, Statfs, Count
};
constexpr std::size_t SYS_CALL_KINDS = static_cast<std::size_t>(SysCall::Count);

// One injected outcome for the next call of a kind: fail with an errno, or
// (writes only) transfer at most max_bytes.
struct SeamAction {
    int err = 0;
    bool short_write = false;
    std::size_t max_bytes = 0;
};

struct IdleEntry {
    int id = 0;
    int fd = -1;  // -1: a before_wait hook only
    short events = POLLIN;
    void (*on_ready)() = nullptr;
    void (*before_wait)() = nullptr;
    void (*flush)() = nullptr;
    bool muted = false;  // hung up or invalid: no longer polled
};

// What one wait polls: one pollfd per descriptor (sources on the same
// descriptor share it), then the wake pipe when there is one. Kept between
// waits, so that a wait allocates nothing.
struct IdleWatch {
    struct Source {
        int id;          // the entry
        short events;    // what it asked for
        std::size_t slot;  // its descriptor's place in fds
    };
    std::vector<pollfd> fds;
    std::vector<Source> sources_polled;
    std::size_t sources = 0;  // fds before the wake pipe
};

struct HostState {
    // The seam.
    std::deque<SeamAction> seam_queue[SYS_CALL_KINDS];
    std::uint64_t seam_calls[SYS_CALL_KINDS] = {};

    // The clock. The virtual clock counts microseconds of local time since
    // 1970-01-01 00:00 (no time zone: it is local time already).
    bool virtual_clock = false;
    std::int64_t virt_local_us = 0;
    std::int64_t virt_mono_us = 0;
    // The real clock's local date and time of the second last read.
    bool local_known = false;
    std::int64_t local_second = 0;
    LocalTime local_time;

    // The idle wait.
    std::vector<IdleEntry> idle;
    int next_idle_id = 1;
    int idle_hint_ms = -1;  // the next wait's limit; -1 for none
    std::int64_t idle_due_us = 0;  // deadline asked for by the hooks of this wait
    bool idle_due = false;
    bool sent_to_caller = false;  // a line sent bytes since the last wait
    bool input_waiting = false;   // while the flush hooks run: the wait will not sleep
    // One per wait in progress: a hook that waits gets a watch of its own.
    std::deque<IdleWatch> watches;
    std::size_t watch_depth = 0;

    // Ways out.
    void (*exit_hook)(int) = nullptr;
    std::vector<void (*)()> exit_fns;
    std::vector<void (*)()> exec_before, exec_after;
    bool exec_on_sysop_terminal = false;  // the program run is the sysop's shell
    // The door's log for the platform's notes (host_set_note_hook).
    void (*note)(std::string_view) = nullptr;

    // The process.
    std::vector<std::string> args;
    std::string program_host_path;
    // Test overlay on the environment: a name mapped to nullopt is unset.
    std::map<std::string, std::optional<std::string>> env_overlay;
    bool env_isolated = false;  // the process environment is not consulted
    // Counts the changes of the environment, for what is worked out from it.
    std::uint32_t env_changes = 0;
    // The process environment's variables as looked up.
    std::unordered_map<std::string, std::string> env_seen;

    // The marker file held while the door runs on its node, and the node
    // folder's host path.
    UniqueFd node_claim;
    std::string node_claim_dir;
    // main() handed its arguments over: a real run, not a test.
    bool real_run = false;
    // A problem met while the PC came up, for the door to log.
    std::string start_warning;
};

}  // namespace bc
