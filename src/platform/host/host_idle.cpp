// The idle wait: where the one thread gives the processor away and the host
// input sources are served.
#include <poll.h>

#include <algorithm>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

HostState& hs() { return pf().host; }

IdleEntry* find_entry(int id) {
    for (IdleEntry& e : hs().idle)
        if (e.id == id) return &e;
    return nullptr;
}

}  // namespace

int host_idle_add(int fd, IdleFn on_ready, IdleFn before_wait) {
    HostState& h = hs();
    IdleEntry e;
    e.id = h.next_idle_id++;
    e.fd = fd;
    e.on_ready = on_ready;
    e.before_wait = before_wait;
    h.idle.push_back(e);
    return e.id;
}

void host_idle_remove(int id) {
    auto& v = hs().idle;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->id == id) {
            v.erase(it);
            return;
        }
    }
}

void host_idle() {
    // Hooks may add or remove entries: work from a list of ids and look
    // each one up again before it runs.
    std::vector<int> ids;
    for (const IdleEntry& e : hs().idle) ids.push_back(e.id);
    for (int id : ids) {
        IdleEntry* e = find_entry(id);
        if (e && e->before_wait) e->before_wait();
    }

    std::vector<pollfd> fds;
    std::vector<int> fd_ids;
    for (const IdleEntry& e : hs().idle) {
        if (e.fd < 0 || e.muted) continue;
        fds.push_back(pollfd{e.fd, POLLIN, 0});
        fd_ids.push_back(e.id);
    }
    bool virt = hs().virtual_clock;
    int wait_ms = IDLE_SLICE_MS;
    if (hs().idle_hint_ms >= 0) wait_ms = std::clamp(hs().idle_hint_ms, 1, IDLE_SLICE_MS);
    hs().idle_hint_ms = -1;
    // Always a blocking poll on the real clock, even with nothing to watch:
    // an idle door must sleep, never spin.
    int n = sys_poll(fds.data(), static_cast<nfds_t>(fds.size()), virt ? 0 : wait_ms);
    if (n > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            short ev = fds[i].revents;
            if (ev == 0) continue;
            IdleEntry* e = find_entry(fd_ids[i]);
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
    if (virt) host_advance_clock_us(static_cast<std::int64_t>(wait_ms) * 1000);
}

void host_idle_hint_ms(std::int32_t ms) { hs().idle_hint_ms = ms < 0 ? 0 : static_cast<int>(std::min<std::int32_t>(ms, IDLE_SLICE_MS)); }

}  // namespace bc
