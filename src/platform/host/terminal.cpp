// The local keyboard's input pump and the memory backend of the terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/bios/bios.h"
#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/host/served_console.h"
#include "platform/host/terminal.h"
#include "platform/platform_state.h"
#include "platform/video/video.h"

namespace bc {

void curses_bell();  // terminal_curses.cpp

namespace {

TerminalState& ts() { return pf().term; }

// Process-wide, as signals are: SIGIO says the host terminal sent bytes.
volatile std::sig_atomic_t g_keys_arrived = 1;

// Room kept free in the keyboard buffer: one byte gives at most two keys.
constexpr int SPARE_KEYS = DECODER_MAX_OUT;

void push_keys(const std::uint16_t* keys, int n) {
    for (int i = 0; i < n; ++i) {
        if (keys[i] == KEY_DETACH)
            ++ts().detach_requests;
        else
            bios_key_push(keys[i]);
    }
}

// Reads what the host terminal has sent, no more than the buffer can take.
// True when bytes may still be waiting.
bool read_host_keys(std::int64_t now) {
    TerminalState& t = ts();
    if (t.in_fd < 0 || t.suspended) return false;
    for (;;) {
        int room = bios_key_room() - SPARE_KEYS;
        if (room <= 0) return true;
        pollfd p{t.in_fd, POLLIN, 0};
        int r = sys_poll(&p, 1, 0);
        if (r <= 0) return false;
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) t.in_fd = -1;  // the terminal went away
            return false;
        }
        std::uint8_t buf[64];
        std::size_t want = static_cast<std::size_t>(room) / 2 < sizeof buf ? static_cast<std::size_t>(room) / 2 : sizeof buf;
        if (want == 0) return true;
        ssize_t got = sys_read(t.in_fd, buf, want);
        if (got < 0 && errno == EAGAIN) return false;
        if (got <= 0) {
            t.in_fd = -1;
            return false;
        }
        std::uint16_t keys[DECODER_MAX_OUT];
        for (ssize_t i = 0; i < got; ++i) push_keys(keys, key_decoder_feed(t.decoder, buf[i], now, keys));
    }
}

// While the keyboard buffer is full the terminal's descriptor stays
// readable: the idle wait must not watch it then, or it would never wait.
void watch_terminal(bool watch) {
    TerminalState& t = ts();
    if (!t.curses || t.idle_id == 0 || t.idle_watches_fd == watch) return;
    host_idle_remove(t.idle_id);
    t.idle_id = host_idle_add(watch ? t.in_fd : -1, terminal_on_ready, terminal_before_wait);
    t.idle_watches_fd = watch;
}

// Serves the keyboard; returns how many keys went into the buffer. The
// terminal is read when the idle wait saw it readable or when the kernel
// signalled input since the last look: the key test between two output
// texts then costs no system call.
int pump(bool readable) {
    TerminalState& t = ts();
    int before = bios_key_count();
    bool look = t.in_fd >= 0 && (readable || !t.keys_async || g_keys_arrived);
    // The clock only when a key may be under way: between output texts the
    // key test is a few loads.
    bool keys_due = look || !t.script.empty() || t.decoder.phase != KeyPhase::idle;
    std::int64_t now = keys_due ? host_monotonic_us() : 0;
    bool more = false;
    if (look) {
        g_keys_arrived = 0;
        more = read_host_keys(now);
        if (more) g_keys_arrived = 1;
    }
    // While a child program has the terminal its keys are the child's.
    watch_terminal(!more && t.in_fd >= 0 && !t.suspended);
    std::uint16_t keys[DECODER_MAX_OUT];
    while (!t.script.empty() && bios_key_room() > SPARE_KEYS) {
        ScriptedInput in = t.script.front();
        t.script.pop_front();
        if (in.raw) {
            push_keys(keys, key_decoder_feed(t.decoder, static_cast<std::uint8_t>(in.value), now, keys));
        } else {
            push_keys(keys, key_decoder_tick(t.decoder, now, true, keys));
            bios_key_push(in.value);
        }
    }
    if (keys_due && !more && t.script.empty()) push_keys(keys, key_decoder_tick(t.decoder, now, false, keys));
    served_console_pump();
    terminal_render(false);
    return bios_key_count() - before;
}

}  // namespace

void terminal_on_ready() { pump(true); }

void terminal_before_wait() {
    // A key that just went into the buffer is served before any sleep; a
    // lone ESC is decided when its wait is over, not at the next second.
    if (pump(false) > 0) host_idle_due_us(0);
    const KeyDecoder& d = ts().decoder;
    if (d.phase != KeyPhase::idle) host_idle_due_us(d.start_us + ESC_WAIT_US);
}

// With input already waiting the screen keeps to its interval: the next
// wait does not sleep, and one that does draws it whole.
void terminal_flush() { terminal_render(!host_input_waiting()); }

void terminal_pump() { pump(false); }

void terminal_signal_keys(bool on) {
    TerminalState& t = ts();
    if (t.in_fd < 0 || on == t.keys_async) return;
    if (on) host_watch_input_signal(&g_keys_arrived);
    if (!host_signal_input(t.in_fd, on) && on) return;
    t.keys_async = on;
    g_keys_arrived = 1;  // bytes may have come while nobody was told
}

void terminal_bell() {
    ++ts().bells;
    if (ts().curses) curses_bell();
    served_console_bell();
}

bool terminal_active() { return ts().curses; }

bool host_sysop_terminal() { return ts().curses || ts().memory_is_terminal; }

void term_set_present(bool present) { ts().memory_is_terminal = present; }

bool terminal_fds(int& in, int& out) {
    const TerminalState& t = ts();
    if (!t.curses) return false;
    out = t.out_fd;
    in = t.in_fd >= 0 ? t.in_fd : t.out_fd;
    return true;
}

int screen_rows_for_height(int height) {
    if (height >= 50) return 50;
    if (height >= 43) return 43;
    return 25;
}

void term_set_height(int rows) {
    ts().height = rows;
    video_set_rows(screen_rows_for_height(rows));
}

int term_height() { return ts().height; }

void term_script_key(std::uint16_t pc_key) { ts().script.push_back(ScriptedInput{false, pc_key}); }

void term_script_bytes(std::string_view bytes) {
    for (char c : bytes) ts().script.push_back(ScriptedInput{true, static_cast<std::uint8_t>(c)});
}

int term_bell_count() { return ts().bells; }

int term_take_detach() {
    int n = ts().detach_requests;
    ts().detach_requests = 0;
    return n;
}

}  // namespace bc
