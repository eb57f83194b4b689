// The idle wait: where the one thread gives the processor away and the host
// input sources are served. On the real clock it sleeps until something is
// due, so that an idle door wakes about once a second and a key is served
// the moment it arrives.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

HostState& hs() { return pf().host; }

// Process-wide, as signals are: a signal handler writes a byte here and
// the wait that is sleeping (or the next one) returns.
int g_wake[2] = {-1, -1};

void open_wake_pipe() {
    if (g_wake[0] >= 0) return;
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
}

void drain_wake_pipe() {
    char buf[64];
    while (::read(g_wake[0], buf, sizeof buf) > 0) {
    }
}

IdleEntry* find_entry(int id) {
    for (IdleEntry& e : hs().idle)
        if (e.id == id) return &e;
    return nullptr;
}

int add_entry(int fd, IdleFn on_ready, IdleFn before_wait, IdleFn flush) {
    HostState& h = hs();
    IdleEntry e;
    e.id = h.next_idle_id++;
    e.fd = fd;
    e.on_ready = on_ready;
    e.before_wait = before_wait;
    e.flush = flush;
    h.idle.push_back(e);
    return e.id;
}

// Hooks may add or remove entries: the ones there when the run starts run
// in order, each looked up again before it runs. Ids only grow and entries
// stay in the order they were added, so the next one is the first with a
// larger id.
template <typename Pick>
void run_hooks(Pick pick) {
    HostState& h = hs();
    const int end = h.next_idle_id;
    for (int last = 0;;) {
        IdleFn fn = nullptr;
        for (const IdleEntry& e : h.idle) {
            if (e.id <= last || e.id >= end || !pick(e)) continue;
            last = e.id;
            fn = pick(e);
            break;
        }
        if (!fn) return;
        fn();
    }
}

void run_flush_hooks() {
    run_hooks([](const IdleEntry& e) { return e.flush; });
}

// How long a wait on the real clock may sleep: to the next second of the
// local clock (every wait of the door tests the clock by the second), to
// the end of the wait's hint (rounded up to the DOS clock's next step, so
// that the door reading the clock then sees the time passed), or to a
// hook's deadline.
int real_wait_ms(HostState& h) {
    LocalTime t = host_local_time();
    int ms = 1000 - t.millis + 1;
    if (h.idle_hint_ms >= 0) {
        int end = t.millis + std::max(h.idle_hint_ms, 1);
        int step_end = (end + DOS_CLOCK_STEP_MS - 1) / DOS_CLOCK_STEP_MS * DOS_CLOCK_STEP_MS;
        ms = std::min(ms, step_end - t.millis + 1);
    }
    if (h.idle_due) {
        std::int64_t left = h.idle_due_us - host_monotonic_us();
        if (left <= 0) return 0;
        ms = static_cast<int>(std::min<std::int64_t>(ms, (left + 999) / 1000));
    }
    return ms;
}

// The descriptors a wait watches now: a descriptor two sources watch is
// polled once, for what either asks.
void watched(const HostState& h, bool virt, IdleWatch& w) {
    w.fds.clear();
    w.sources_polled.clear();
    for (const IdleEntry& e : h.idle) {
        if (e.fd < 0 || e.muted) continue;
        std::size_t k = 0;
        while (k < w.fds.size() && w.fds[k].fd != e.fd) ++k;
        if (k == w.fds.size()) w.fds.push_back(pollfd{e.fd, 0, 0});
        w.fds[k].events |= e.events;
        w.sources_polled.push_back(IdleWatch::Source{e.id, e.events, k});
    }
    w.sources = w.fds.size();
    if (!virt && g_wake[0] >= 0) w.fds.push_back(pollfd{g_wake[0], POLLIN, 0});
}

// What the wait in progress watches now, for as long as it runs.
class WatchScope {
public:
    WatchScope(HostState& h, bool virt) : h_(h) {
        if (h_.watches.size() <= h_.watch_depth) h_.watches.emplace_back();
        w_ = &h_.watches[h_.watch_depth++];
        watched(h_, virt, *w_);
    }
    ~WatchScope() { --h_.watch_depth; }
    WatchScope(const WatchScope&) = delete;
    WatchScope& operator=(const WatchScope&) = delete;
    IdleWatch& watch() { return *w_; }

private:
    HostState& h_;
    IdleWatch* w_;
};

int poll_watch(IdleWatch& w, int wait_ms) {
    return sys_poll(w.fds.data(), static_cast<nfds_t>(w.fds.size()), wait_ms);
}

// Runs the owners of the descriptors a poll found ready. Each hears only
// of what it asked for, and of a hang-up, an error or a bad descriptor, as
// a poll of its own would have told it.
void serve_ready(const IdleWatch& w) {
    if (w.fds.size() > w.sources && w.fds[w.sources].revents) drain_wake_pipe();
    for (const IdleWatch::Source& polled : w.sources_polled) {
        short ev = static_cast<short>(w.fds[polled.slot].revents & (polled.events | POLLHUP | POLLERR | POLLNVAL));
        if (ev == 0) continue;
        IdleEntry* e = find_entry(polled.id);
        if (!e) continue;
        if (ev & POLLNVAL) {
            e->muted = true;
            continue;
        }
        // A descriptor that only reports a hang-up or an error would
        // wake every wait at once: its owner hears of it once.
        bool dead = (ev & (POLLHUP | POLLERR)) && !(ev & POLLIN);
        if (dead) e->muted = true;
        if (e->on_ready) e->on_ready();
    }
}

}  // namespace

int host_idle_add(int fd, IdleFn on_ready, IdleFn before_wait) { return add_entry(fd, on_ready, before_wait, nullptr); }

int host_idle_add_flush(IdleFn flush) { return add_entry(-1, nullptr, nullptr, flush); }

bool host_input_waiting() { return hs().input_waiting; }

void host_sent_to_caller() { hs().sent_to_caller = true; }

void host_idle_remove(int id) {
    auto& v = hs().idle;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->id == id) {
            v.erase(it);
            return;
        }
    }
}

void host_idle_due_us(std::int64_t at_us) {
    HostState& h = hs();
    if (!h.idle_due || at_us < h.idle_due_us) h.idle_due_us = at_us;
    h.idle_due = true;
}

void host_idle_set_fd(int id, int fd, short events) {
    IdleEntry* e = find_entry(id);
    if (!e || (e->fd == fd && e->events == events)) return;
    e->fd = fd;
    e->events = events;
    e->muted = false;
}

void host_wake() {
    int saved = errno;
    if (g_wake[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(g_wake[1], &b, 1);
    }
    errno = saved;
}

void host_idle() {
    HostState& h = hs();
    h.idle_due = false;
    run_hooks([](const IdleEntry& e) { return e.before_wait; });
    bool virt = h.virtual_clock;
    if (!virt) open_wake_pipe();
    // The caller's bytes went out (the before-wait hooks send them): where
    // the caller's side shares the processor it runs first, and what it
    // answers at once is served before the sysop's screen is drawn again,
    // by the look that found it (no second poll). The screens are drawn
    // before any wait that sleeps.
    if (!virt && h.sent_to_caller) {
        h.sent_to_caller = false;
        sched_yield();
        WatchScope scope(h, virt);
        IdleWatch& look = scope.watch();
        if (look.sources > 0 && poll_watch(look, 0) > 0) {
            h.input_waiting = true;
            run_flush_hooks();
            h.input_waiting = false;
            h.idle_hint_ms = -1;
            h.idle_due = false;
            serve_ready(look);
            return;
        }
    }
    run_flush_hooks();

    WatchScope scope(h, virt);
    IdleWatch& w = scope.watch();
    int wait_ms = IDLE_SLICE_MS;
    if (virt) {
        if (h.idle_hint_ms >= 0) wait_ms = std::clamp(h.idle_hint_ms, 1, IDLE_SLICE_MS);
    } else {
        wait_ms = real_wait_ms(h);
    }
    h.idle_hint_ms = -1;
    h.idle_due = false;
    // Always a blocking poll on the real clock, even with nothing to watch:
    // an idle door must sleep, never spin.
    if (poll_watch(w, virt ? 0 : wait_ms) > 0) serve_ready(w);
    if (virt) host_advance_clock_us(static_cast<std::int64_t>(wait_ms) * 1000);
}

void host_idle_hint_ms(std::int32_t ms) {
    hs().idle_hint_ms = static_cast<int>(std::clamp<std::int32_t>(ms, 0, INT_MAX / 2));
}

void host_spin() {
    run_flush_hooks();
    if (host_virtual_clock()) {
        host_advance_clock_us(1000);
        return;
    }
    // Sleep to the next BIOS tick (18.2 a second): the busy waits test
    // nothing finer.
    std::int64_t ms = ms_of_day(host_local_time());
    std::int64_t tick = ms * TICKS_PER_DAY / MS_PER_DAY;
    std::int64_t next = ((tick + 1) * MS_PER_DAY + TICKS_PER_DAY - 1) / TICKS_PER_DAY;
    std::int64_t wait = std::clamp<std::int64_t>(next - ms, 1, 55);
    struct timespec ts {static_cast<time_t>(0), static_cast<long>(wait * 1000000)};
    ::nanosleep(&ts, nullptr);
}

}  // namespace bc
