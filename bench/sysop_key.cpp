// A key from bellcote-sysop to the caller and back, as a server's BBS host
// runs its doors: a DOOR32.SYS door on the caller's loopback socket with no
// terminal at all, and bellcote-sysop --attach 1 in an 80x25
// pseudo-terminal. The caller pages, the sysop opens the chat with F10 at
// bellcote-sysop, and each round times
//   - out: a key typed at bellcote-sysop until it is on the caller's socket;
//   - echo: the same key until bellcote-sysop's terminal shows it;
//   - back: the caller's key until bellcote-sysop's terminal shows it;
//   - the round trip, out and back.
// The floor, in the same run, is the same hops through two plain relays: a
// program on a raw pseudo-terminal carrying its bytes over a Unix socket,
// and one carrying them on to the caller's TCP socket (and back to the
// seat, as the door's screen shows the sysop's key).
// Before the chat, the door idles at the reason prompt: its wake-ups and
// processor with bellcote-sysop attached and with no viewer, beside the
// same door serving nothing (a sysop folder it will not use); and
// bellcote-sysop's own meanwhile.
//
//   bench_sysop_key BELLCOTE BELLCOTE_SYSOP NODE_DIR [KEYS] [SECONDS]
#include <sys/stat.h>
#include <termios.h>

#include <cstring>
#include <string>

#include "door_run.h"

namespace {

using bench::Clock;
namespace fs = std::filesystem;

double us_since(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

void cloexec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }


struct Legs {
    std::vector<double> out, echo, back, round;
};

// Waits until `key` has come on both descriptors (b -1: on a alone); the
// microseconds from t0 to each, false on time-out.
bool both_see(int a, int b, char key, Clock::time_point t0, double& at_a, double& at_b) {
    at_a = -1;
    at_b = b < 0 ? 0 : -1;
    auto end = t0 + std::chrono::seconds(2);
    char buf[65536];
    while (at_a < 0 || at_b < 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p[2] = {{at_a < 0 ? a : -1, POLLIN, 0}, {at_b < 0 ? b : -1, POLLIN, 0}};
        if (poll(p, 2, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n <= 0) return false;
            if (std::memchr(buf, key, static_cast<std::size_t>(n))) (i == 0 ? at_a : at_b) = us_since(t0);
        }
    }
    return true;
}

// Rounds of a key typed on the seat's terminal to the caller (and to the
// seat's screen), then the caller's key to the seat's screen. Letters that
// no terminal sequence of either screen uses.
Legs rounds(int seat, int caller, int keys) {
    Legs legs;
    for (int i = 0; i < keys; ++i) {
        // The last frame whole, so that only this round's key is looked for.
        bench::drain_quiet(seat, 1);
        bench::drain_quiet(caller, 1);
        double out = 0, echo = 0, back = 0, unused = 0;
        auto t0 = Clock::now();
        if (write(seat, "q", 1) != 1 || !both_see(caller, seat, 'q', t0, out, echo)) break;
        bench::drain_quiet(seat, 1);
        auto t1 = Clock::now();
        if (write(caller, "w", 1) != 1 || !both_see(seat, -1, 'w', t1, back, unused)) break;
        legs.out.push_back(out);
        legs.echo.push_back(echo);
        legs.back.push_back(back);
        legs.round.push_back(out + back);
    }
    return legs;
}

// Carries bytes: from `in` to each of `to`, until a side ends.
void carry(int a, std::vector<int> a_to, int b, std::vector<int> b_to) {
    char buf[65536];
    for (;;) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) return;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n <= 0) return;
            for (int fd : i == 0 ? a_to : b_to)
                if (write(fd, buf, static_cast<std::size_t>(n)) != n) return;
        }
    }
}

struct Floor {
    pid_t seat_relay = -1, door_relay = -1;
    int seat = -1, caller = -1;

    bool start() {
        int unix_pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, unix_pair) != 0) return false;
        int port = 0;
        int lfd = bench::listen_any(port);
        cloexec(lfd);
        caller = bench::dial(port);
        cloexec(caller);
        int door_end = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        close(lfd);
        int one = 1;
        setsockopt(door_end, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // bellcote-sysop's stand-in: its raw terminal to the socket and back.
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        seat_relay = forkpty(&seat, nullptr, nullptr, &ws);
        if (seat_relay == 0) {
            termios t{};
            tcgetattr(0, &t);
            cfmakeraw(&t);
            tcsetattr(0, TCSANOW, &t);
            carry(0, {unix_pair[0]}, unix_pair[0], {1});
            _exit(0);
        }
        cloexec(seat);
        // The door's stand-in: the seat's keys to the caller and to its
        // screen, the caller's keys to its screen.
        door_relay = fork();
        if (door_relay == 0) {
            carry(unix_pair[1], {door_end, unix_pair[1]}, door_end, {unix_pair[1]});
            _exit(0);
        }
        close(unix_pair[0]);
        close(unix_pair[1]);
        close(door_end);
        usleep(100000);  // the terminal is raw
        bench::drain_quiet(seat, 10);
        return seat_relay > 0 && door_relay > 0;
    }
    ~Floor() {
        for (pid_t p : {seat_relay, door_relay})
            if (p > 0) {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        if (seat >= 0) close(seat);
        if (caller >= 0) close(caller);
    }
};

// A DOOR32.SYS door handed the caller's socket, with no terminal.
struct Call {
    bench::DoorProcess door;
    int caller = -1;
    std::string seen;

    bool start(const std::string& binary, const fs::path& node) {
        int port = 0;
        int lfd = bench::listen_any(port);
        cloexec(lfd);
        caller = bench::dial(port);
        cloexec(caller);
        int handle = accept(lfd, nullptr, nullptr);  // inherited by the door
        close(lfd);
        {
            std::ofstream f(node / "DOOR32.SYS", std::ios::binary | std::ios::trunc);
            f << "2\r\n" << handle << "\r\n115200\r\nTesthost 1.0\r\n4\r\nAnn Lee\r\nannie\r\n30\r\n45\r\n1\r\n1\r\n";
        }
        bool started = door.start(binary, node, {"--dropfile", "C:\\DOOR32.SYS", "C:\\BELLCOTE.CFG"}, true);
        close(handle);
        return started && bench::read_until(caller, seen, "without paging.", 20);
    }
    // An empty reason: back to the BBS.
    void end() {
        (void)!write(caller, "\r", 1);
        door.finish(5);
        close(caller);
    }
};

std::size_t sockets_in(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) n += e.path().extension() == ".sock";
    return n;
}

struct Idle {
    double cpu_pct = 0;
    double wakeups = 0;
};

Idle idle_of(const bench::ProcStat& a, const bench::ProcStat& b, double wall) {
    return Idle{100.0 * (b.cpu_s - a.cpu_s) / wall, static_cast<double>(b.switches - a.switches) / wall};
}

// The door idle for a while, the caller and the seat (if any) reading along.
void idle_for(Call& call, const bench::DoorProcess* seat, double seconds, Idle& door, Idle* viewer = nullptr) {
    bench::ProcStat a = bench::proc_stat(call.door.pid), va = seat ? bench::proc_stat(seat->pid) : bench::ProcStat{};
    auto t0 = Clock::now();
    auto end = t0 + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        pollfd p[2] = {{call.caller, POLLIN, 0}, {seat ? seat->terminal : -1, POLLIN, 0}};
        if (poll(p, 2, 200) > 0) {
            for (const pollfd& q : p)
                if (q.fd >= 0 && (q.revents & POLLIN)) bench::drain_quiet(q.fd, 0);
        }
    }
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    door = idle_of(a, bench::proc_stat(call.door.pid), wall);
    if (viewer) *viewer = idle_of(va, bench::proc_stat(seat->pid), wall);
}

void print(const char* what, const std::vector<double>& v, const std::vector<double>& floor, const char* goal) {
    double p50 = bench::percentile(v, 0.50), p99 = bench::percentile(v, 0.99);
    double f50 = bench::percentile(floor, 0.50), f99 = bench::percentile(floor, 0.99);
    std::printf("%-26s p50 %6.0f us, p99 %6.0f us;  floor p50 %5.0f us, p99 %5.0f us;  ratio p50 %.1fx, p99 %.1fx  %s\n",
                what, p50, p99, f50, f99, f50 > 0 ? p50 / f50 : 0, f99 > 0 ? p99 / f99 : 0, goal);
}

void print_idle(const char* what, const Idle& v, const Idle& floor, const char* goal) {
    std::printf("%-44s %6.2f /s, %5.2f %% cpu;  floor %6.2f /s, %5.2f %%;  %s\n", what, v.wakeups, v.cpu_pct, floor.wakeups,
                floor.cpu_pct, goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BELLCOTE BELLCOTE_SYSOP NODE_DIR [KEYS] [SECONDS]\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    std::string door = fs::absolute(argv[1]).string(), viewer = fs::absolute(argv[2]).string();
    int keys = argc > 4 ? std::atoi(argv[4]) : 500;
    double seconds = argc > 5 ? std::atof(argv[5]) : 5.0;

    fs::path node = bench::copy_node(argv[3]);
    bench::log_on(node, 0);
    {
        // No restricted hours, so that nothing is asked before the ringing.
        std::ofstream cfg(node / "BELLCOTE.CFG", std::ios::binary | std::ios::trunc);
        cfg << "I\r\n25\r\n\r\n3\r\n800\r\n1000\r\n20\r\n";
    }
    setenv("LANG", "C.UTF-8", 1);

    // The floor of idle: a door whose sysop folder others may use serves nothing.
    Idle unserved, alone, seated, viewer_idle;
    {
        fs::path loose = node / "loose";
        fs::create_directories(loose);
        chmod(loose.c_str(), 0777);
        setenv("BELLCOTE_SYSOP_DIR", loose.c_str(), 1);
        Call call;
        if (!call.start(door, node)) {
            std::fprintf(stderr, "the door did not start\n");
            return 1;
        }
        bench::drain_for(call.caller, 0.3);
        idle_for(call, nullptr, seconds, unserved);
        call.end();
        if (sockets_in(loose) != 0) {
            std::fprintf(stderr, "the door served in a folder others may use\n");
            return 1;
        }
    }

    fs::path sysop = node / "sysop";
    setenv("BELLCOTE_SYSOP_DIR", sysop.c_str(), 1);
    Legs d;
    Call call;
    if (!call.start(door, node)) {
        std::fprintf(stderr, "the door did not start\n");
        return 1;
    }
    bench::drain_for(call.caller, 0.3);
    if (sockets_in(sysop) != 1) {
        std::fprintf(stderr, "the door serves no console\n");
        kill(call.door.pid, SIGKILL);
        return 1;
    }
    idle_for(call, nullptr, seconds, alone);
    bench::DoorProcess seat;
    std::string screen;
    if (!seat.start(viewer, node, {"--attach", "1"}) || !bench::read_until(seat.terminal, screen, "without paging.", 10)) {
        std::fprintf(stderr, "bellcote-sysop did not attach\n");
        kill(call.door.pid, SIGKILL);
        return 1;
    }
    bench::drain_for(seat.terminal, 0.3);
    idle_for(call, &seat, seconds, seated, &viewer_idle);

    bool chatting = write(call.caller, "bench\r", 6) == 6 && bench::read_until(call.caller, call.seen, "Ring 1!", 20) &&
                    write(seat.terminal, "\x1b[21~", 5) == 5 &&  // F10 as the terminal sends it
                    bench::read_until(call.caller, call.seen, "CHAT active at", 20);
    if (!chatting) {
        std::fprintf(stderr, "the chat did not open\n");
        kill(call.door.pid, SIGKILL);
        kill(seat.pid, SIGKILL);
        return 1;
    }
    bench::drain_for(call.caller, 0.3);
    bench::drain_for(seat.terminal, 0.3);
    d = rounds(seat.terminal, call.caller, keys);

    (void)!write(seat.terminal, "\x1b", 1);  // ESC ends the chat
    bench::read_until(call.caller, call.seen, "CHAT ended at", 5);
    (void)!write(call.caller, "x", 1);  // and a key the ringing, if it goes on
    call.door.finish(5);
    close(call.caller);
    (void)!write(seat.terminal, "q", 1);  // back at the board view: quit
    seat.finish(5);

    Legs f;
    {
        Floor floor;
        if (floor.start()) f = rounds(floor.seat, floor.caller, keys);
    }
    fs::remove_all(node);

    std::printf("a DOOR32.SYS door on a loopback socket, bellcote-sysop --attach 1 in an 80x25 pseudo-terminal\n");
    std::printf("idle at the reason prompt for %.0f s each (wake-ups are voluntary context switches)\n", seconds);
    print_idle("the door, bellcote-sysop attached", seated, unserved, "goal <= 1/s");
    print_idle("the door, served with no viewer", alone, unserved, "goal: as the floor");
    std::printf("%-44s %6.2f /s, %5.2f %% cpu\n", "bellcote-sysop itself, attached", viewer_idle.wakeups,
                viewer_idle.cpu_pct);
    std::printf("chat keys, %zu rounds (floor: %zu through two plain relays)\n", d.round.size(), f.round.size());
    print("bellcote-sysop to caller", d.out, f.out, "");
    print("bellcote-sysop to its echo", d.echo, f.echo, "");
    print("caller to bellcote-sysop", d.back, f.back, "");
    print("round trip", d.round, f.round, "goal p99 < 2000 us");
    return d.round.size() == static_cast<std::size_t>(keys) ? 0 : 1;
}
