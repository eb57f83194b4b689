// Implements `served_console.h`, and the platform call host_serve_console.
#include "platform/host/served_console.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/bios/bios.h"
#include "platform/devices/devices.h"
#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/host/page_events.h"
#include "platform/host/seam.h"
#include "platform/host/sysop_dir.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#include "platform/video/video.h"

namespace bc {

namespace {

ServedConsoleState& cs() { return pf().served; }

// Process-wide, as signals are: SIGIO says a viewer sent bytes (or
// another descriptor that signals its input did).
volatile std::sig_atomic_t g_viewer_input = 1;

// Room kept free in the keyboard buffer for the machine's own keyboard.
constexpr int SPARE_KEYS = DECODER_MAX_OUT;

// Keys that a seat away from the machine does not pass on: each would act
// where that sysop cannot see it.
struct RefusedKey {
    std::uint16_t key;
    const char* why;
};
constexpr std::uint8_t SCAN_F5 = SCAN_F1 + 4, SCAN_ALT_I = 0x17;
constexpr RefusedKey REFUSED_KEYS[] = {
    {pc_ext(SCAN_F5), "F5 (the shell) works only at the door's own terminal"},
    {pc_ext(SCAN_ALT_I), "Alt-I (input from a file) works only at the door's own terminal"},
};

std::string who(const ConsoleViewer& v) { return v.user + " (process " + std::to_string(v.pid) + ")"; }

void note(const std::string& text) { host_note("Sysop console: " + text); }

void serve_all();

// What the idle wait watches: input while there is room for keys, output
// while some waits.
void watch(ConsoleViewer& v) {
    if (v.gone) return;
    short events = static_cast<short>((v.keys.size() < VIEWER_KEYS_HELD ? POLLIN : 0) | (v.out.empty() ? 0 : POLLOUT));
    if (events == v.events) return;
    v.events = events;
    host_idle_set_fd(v.idle_id, v.fd.get(), events);
}

void drop(ConsoleViewer& v, const std::string& why) {
    if (v.gone) return;
    if (v.attached) note(who(v) + " " + why);
    v.gone = true;
    host_idle_remove(v.idle_id);
    sys_close(v.fd.release());
    v.out.clear();
    v.keys.clear();
}

// Viewers closed meanwhile leave the list; only where no loop runs over it.
void sweep() {
    auto& list = cs().viewers;
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& v) { return v->gone; }), list.end());
}

void send_out(ConsoleViewer& v) {
    std::size_t sent = 0;
    while (!v.gone && sent < v.out.size()) {
        ssize_t n = sys_send(v.fd.get(), v.out.data() + sent, v.out.size() - sent, MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        drop(v, "left (its connection failed)");
        return;
    }
    v.out.erase(0, sent);
    watch(v);
}

// A viewer that cannot take its output in time is dropped, never waited for.
void queue(ConsoleViewer& v, const std::string& message) {
    if (v.gone || message.empty()) return;
    if (v.out.size() + message.size() > VIEWER_OUTPUT_LIMIT) {
        drop(v, "was dropped: it fell behind");
        return;
    }
    bool idle = v.out.empty();
    v.out += message;
    if (idle) send_out(v);
}

void broadcast(const std::string& message, bool attached_only) {
    for (auto& v : cs().viewers)
        if (!attached_only || v->attached) queue(*v, message);
}

std::string status_message() {
    ServedConsoleState& c = cs();
    WireStatus s = c.status;
    s.waited_s = s.paging ? static_cast<std::uint32_t>(std::max<std::int64_t>(host_monotonic_us() - c.since_us, 0) / 1000000) : 0;
    return wire_status(s);
}

std::string hello_message() {
    WireHello h = cs().hello;
    h.rows = static_cast<std::uint8_t>(video_rows());
    return wire_hello(h);
}

void capture(WireScreen& now) {
    const VideoState& v = pf().video;
    now.rows = v.rows;
    for (int row = 0; row < v.rows; ++row) std::copy_n(video_row(v, row), SCREEN_COLS, now.cells + row * SCREEN_COLS);
    bool shown = video_cursor_visible();
    now.cursor_col = shown ? v.cursor_col : -1;
    now.cursor_row = shown ? v.cursor_row : -1;
}

bool any_attached() {
    for (const auto& v : cs().viewers)
        if (v->attached && !v->gone) return true;
    return false;
}

// The attached viewers get what changed since the last frame.
void send_frames(bool force) {
    ServedConsoleState& c = cs();
    if (!any_attached()) return;
    const VideoState& v = pf().video;
    if (c.shown_valid && v.changes == c.shown_changes) return;
    // While the door is busy the clock is looked at once a line, as the
    // terminal does.
    if (!force) {
        if (c.shown_valid && v.lines == c.lines_looked && v.changes - c.changes_looked < RENDER_LOOK_CHANGES) return;
        c.lines_looked = v.lines;
        c.changes_looked = v.changes;
    }
    std::int64_t now_us = host_monotonic_us();
    if (!force && now_us - c.last_frame_us < FRAME_INTERVAL_US) return;
    static WireScreen now;  // 8 KB: kept off the stack of a deep call
    capture(now);
    std::string message = wire_screen_update(c.shown, now, !c.shown_valid);
    c.shown_valid = true;
    c.shown_changes = pf().video.changes;
    c.last_frame_us = now_us;
    broadcast(message, true);
}

void attach(ConsoleViewer& v, WireReader& r) {
    std::uint16_t version = r.u16();
    if (version != WIRE_VERSION) {
        WireWriter w;
        w.text("bellcote: this door speaks version " + std::to_string(WIRE_VERSION) + " of the console, the viewer " +
               std::to_string(version));
        queue(v, w.message(WireType::refused));
        send_out(v);
        drop(v, "left");
        return;
    }
    if (v.attached) return;
    // The others first catch up; then the new viewer gets the whole screen.
    send_frames(true);
    ServedConsoleState& c = cs();
    static WireScreen now, blank;
    capture(now);
    std::string whole = wire_screen_update(blank, now, true);
    if (!any_attached()) {
        c.shown = now;
        c.shown_valid = true;
        c.shown_changes = pf().video.changes;
    }
    v.attached = true;
    note(who(v) + " attached");
    queue(v, whole);
}

void take_keys(ConsoleViewer& v, WireReader& r) {
    while (!r.at_end()) {
        std::uint16_t key = r.u16();
        if (!r.ok()) break;
        if (!v.attached || key == KEY_DETACH) continue;
        const RefusedKey* refused = nullptr;
        for (const RefusedKey& k : REFUSED_KEYS)
            if (k.key == key) refused = &k;
        if (refused) {
            queue(v, WireWriter().text(refused->why).message(WireType::notice));
            continue;
        }
        v.keys.push_back(key);
    }
}

void handle(ConsoleViewer& v, WireType type, const std::string& body) {
    WireReader r(body);
    switch (type) {
    case WireType::attach: attach(v, r); break;
    case WireType::detach:
        if (v.attached) note(who(v) + " detached");
        v.attached = false;
        break;
    case WireType::keys: take_keys(v, r); break;
    default: break;  // a later viewer's message: not for this door
    }
}

void read_viewer(ConsoleViewer& v) {
    char buf[4096];
    while (!v.gone && v.keys.size() < VIEWER_KEYS_HELD) {
        ssize_t n = sys_recv(v.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) {
            drop(v, "left");
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) drop(v, "left (its connection failed)");
            break;
        }
        v.in.append(buf, static_cast<std::size_t>(n));
        WireType type;
        std::string body;
        while (!v.gone && wire_take(v.in, type, body)) handle(v, type, body);
    }
    watch(v);
}

// Keys of the viewers into the keyboard buffer, as long as it has room.
int feed_keys() {
    int pushed = 0;
    for (auto& v : cs().viewers) {
        if (v->gone || v->keys.empty()) continue;
        while (!v->keys.empty() && bios_key_room() > SPARE_KEYS) {
            bios_key_push(v->keys.front(), v->seat);
            v->keys.pop_front();
            ++pushed;
        }
        watch(*v);
    }
    return pushed;
}

void refuse(int fd, const std::string& why) {
    std::string m = WireWriter().text("bellcote: " + why).message(WireType::refused);
    (void)sys_send(fd, m.data(), m.size(), MSG_DONTWAIT);
    sys_close(fd);
}

void accept_viewers() {
    ServedConsoleState& c = cs();
    for (;;) {
        int fd = ::accept4(c.listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // EAGAIN: none waiting (any other error: the next wake tries again)
        ucred cred {};
        socklen_t len = sizeof cred;
        std::string user, why;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            refuse(fd, "the peer's credentials are unknown");
            continue;
        }
        if (!sysop_peer_allowed(cred.uid, cred.gid, c.user, c.group, user, why)) {
            note("refused " + user + " (process " + std::to_string(cred.pid) + "): " + why);
            refuse(fd, "refused: " + why);
            continue;
        }
        auto v = std::make_unique<ConsoleViewer>();
        v->fd.reset(fd);
        v->user = user;
        v->pid = cred.pid;
        // Who typed a key, for the page's answer: a seat keeps its number
        // after it left, while the keys it typed may still wait.
        if (++c.next_seat == 0) c.next_seat = 1;
        v->seat = c.next_seat;
        c.seat_users.emplace_back(v->seat, user);
        if (c.seat_users.size() > SEATS_REMEMBERED) c.seat_users.pop_front();
        v->events = POLLIN;
        v->idle_id = host_idle_add(fd, serve_all, nullptr);
        host_signal_input(fd, true);
        ConsoleViewer& ref = *v;
        c.viewers.push_back(std::move(v));
        queue(ref, hello_message());
        queue(ref, status_message());
    }
}

// Whatever is ready: new connections, the viewers' messages, their output.
void serve_all() {
    ServedConsoleState& c = cs();
    if (!c.serving) return;
    accept_viewers();
    for (std::size_t i = 0; i < c.viewers.size(); ++i) {
        ConsoleViewer& v = *c.viewers[i];
        read_viewer(v);
        if (!v.out.empty()) send_out(v);
    }
    feed_keys();
    sweep();
}

void before_wait() {
    if (g_viewer_input) {
        g_viewer_input = 0;
        serve_all();
    }
    if (feed_keys() > 0) host_idle_due_us(0);
}

void flush() {
    send_frames(true);
    for (auto& v : cs().viewers)
        if (!v->out.empty()) send_out(*v);
    sweep();
}

void exit_hook() { served_console_close(); }

// What serves this path now: true when a door answers on it.
bool answers(const std::string& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return false;
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno != ECONNREFUSED;
}

// The board's host path, the same whichever way the door was given it.
std::string board_host_path(const std::string& board) {
    std::string host = board;
    if (board.empty() || board[0] != '/') {
        DosResolved d = dos_resolve(board);
        host = d.exists ? d.host : d.parent + "/" + d.given;
    }
    char buf[PATH_MAX];
    if (::realpath(host.c_str(), buf)) return buf;
    std::size_t slash = host.rfind('/');
    if (slash != std::string::npos && slash > 0 && ::realpath(host.substr(0, slash).c_str(), buf))
        return std::string(buf) + host.substr(slash);
    return host;
}

}  // namespace

bool served_console_open(const std::string& board, int node, std::string_view board_name) {
    ServedConsoleState& c = cs();
    if (c.serving) return true;
    SysopDirChoice dir = sysop_dir_for_door();
    for (const std::string& n : dir.notes) note("not served in " + n);
    if (dir.path.empty()) {
        if (!dir.notes.empty()) note("no folder to serve in; set " + std::string(SYSOP_DIR_VARIABLE));
        return false;
    }
    std::string path = dir.path + "/" + sysop_socket_name(board, node);
    sockaddr_un addr {};
    if (path.size() >= sizeof addr.sun_path) {
        note(path + ": too long for a socket's path");
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            note(path + ": is not a socket; left as it is and nothing served");
            return false;
        }
        // Holding the node claim, this door is the node's only one: the
        // socket is a killed door's. Without the claim a live door answers.
        if (!pf().host.node_claim.valid() && answers(path)) {
            note(path + ": another door serves this node");
            return false;
        }
        sys_unlink(path.c_str());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        note(std::string("no socket: ") + std::strerror(errno));
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    mode_t old_mask = ::umask(0117);  // never more open than 0660, not even for a moment
    int bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int bind_errno = errno;
    ::umask(old_mask);
    if (bound != 0 || ::chmod(path.c_str(), SYSOP_SOCKET_MODE) != 0 || ::listen(fd.get(), 8) != 0 ||
        ::lstat(path.c_str(), &st) != 0) {
        note(path + ": cannot be served (" + std::strerror(bound != 0 ? bind_errno : errno) + ")");
        if (bound == 0) sys_unlink(path.c_str());
        return false;
    }
    c.path = path;
    c.path_dev = st.st_dev;
    c.path_ino = st.st_ino;
    c.user = ::geteuid();
    c.group = dir.group;
    c.hello.version = WIRE_VERSION;
    c.hello.node = static_cast<std::uint16_t>(node);
    c.hello.pid = static_cast<std::uint32_t>(::getpid());
    c.hello.board = board;
    c.hello.board_name = std::string(board_name);
    c.hello.node_dir = pf().host.node_claim_dir;
    c.hello.page_log = page_events_log();
    c.listener = std::move(fd);
    c.listen_id = host_idle_add(c.listener.get(), serve_all, before_wait);
    c.flush_id = host_idle_add_flush(flush);
    host_watch_input_signal(&g_viewer_input);
    host_signal_input(c.listener.get(), true);
    c.serving = true;
    if (!c.hooks) {
        c.hooks = true;
        host_at_exit(exit_hook);
    }
    return true;
}

void served_console_close() {
    ServedConsoleState& c = cs();
    if (!c.serving) return;
    send_frames(true);  // the last screen
    std::string bye = WireWriter().text("the door has ended").message(WireType::bye);
    for (auto& v : c.viewers) {
        queue(*v, bye);
        send_out(*v);
        drop(*v, "left: the door ended");
    }
    c.viewers.clear();
    host_idle_remove(c.listen_id);
    host_idle_remove(c.flush_id);
    struct stat st {};
    if (::lstat(c.path.c_str(), &st) == 0 && st.st_dev == c.path_dev && st.st_ino == c.path_ino)
        sys_unlink(c.path.c_str());
    sys_close(c.listener.release());
    c.serving = false;
}

bool served_console_serving() { return cs().serving; }
const std::string& served_console_path() { return cs().path; }

int served_console_viewer_count() {
    int n = 0;
    for (const auto& v : cs().viewers)
        if (!v->gone) ++n;
    return n;
}

void served_console_pump() {
    ServedConsoleState& c = cs();
    if (!c.serving) return;
    if (g_viewer_input) {
        g_viewer_input = 0;
        serve_all();
    }
    feed_keys();
    send_frames(false);
}

void served_console_tone(bool on, std::uint16_t divisor) {
    if (!cs().serving) return;
    double hz = on ? PIT_HZ / (divisor == 0 ? 65536.0 : divisor) : 0;
    broadcast(WireWriter().u16(static_cast<std::uint16_t>(std::min(hz, 65535.0))).message(WireType::tone), false);
}

void served_console_bell() {
    if (cs().serving) broadcast(WireWriter().message(WireType::bell), false);
}

void host_serve_console(const std::string& board, int node, std::string_view board_name,
                        std::string_view caller_log) {
    page_events_setup(node, board_name, caller_log);
    if (!pf().host.real_run) return;
    served_console_open(board_host_path(board), node, board_name);
}

void served_console_status(const PageStatus& s, PageHow how, const std::string& user) {
    ServedConsoleState& c = cs();
    if (s.paging && !c.status.paging) {
        c.since_us = host_monotonic_us();
        LocalTime t = host_local_time();
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
        c.status.since = buf;
    }
    c.status.paging = s.paging;
    c.status.event = static_cast<std::uint8_t>(s.event);
    c.status.caller = s.caller;
    c.status.city = s.city;
    c.status.reason = s.reason;
    c.status.how = static_cast<std::uint8_t>(how);
    c.status.user = user;
    if (c.serving) broadcast(status_message(), false);
}

std::string served_console_seat_user(std::uint16_t seat) {
    for (const auto& [id, user] : cs().seat_users)
        if (id == seat) return user;
    return {};
}

}  // namespace bc
