// The served console's cost and speed, beside floors measured in the same
// run: the door runs LOCAL in an 80x25 pseudo-terminal with its console
// served in a folder of its own, and this driver is a seat on the socket.
// It prints:
//   - wake-ups and processor idle at the reason prompt with a seat
//     attached, beside the same door with none (the floor);
//   - a key from the seat to its echo on the seat (p50, p99), beside the
//     same key typed on the door's own terminal to its echo there;
//   - the page seen by a watcher: from the reason's Enter to the status
//     that says it pages, beside the Enter to "Ringing The Sysop!" on the
//     door's terminal.
// Everything is pinned to one processor, as bench_door_terminal is.
//
//   bench_sysop_view BELLCOTE NODE_DIR [SECONDS] [KEYS]
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>

#include "door_run.h"
#include "platform/host/console_wire.h"

namespace {

using bench::Clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A seat on the door's socket.
struct Seat {
    int fd = -1;
    std::string in;
    bc::WireScreen screen;

    bool open(const fs::path& dir, double seconds) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec)) {
                if (e.path().extension() != ".sock") continue;
                fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un a {};
                a.sun_family = AF_UNIX;
                std::strncpy(a.sun_path, e.path().c_str(), sizeof a.sun_path - 1);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
                ::close(fd);
                fd = -1;
            }
            usleep(20000);
        }
        return false;
    }
    void send(const std::string& m) { (void)!::write(fd, m.data(), m.size()); }
    void attach() { send(bc::WireWriter().u16(bc::WIRE_VERSION).message(bc::WireType::attach)); }
    void key(std::uint16_t k) { send(bc::WireWriter().u16(k).message(bc::WireType::keys)); }
    // Waits for the next message of a type; false on time-out.
    bool next(bc::WireType want, double seconds, std::string* body = nullptr) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            bc::WireType t;
            std::string b;
            while (bc::wire_take(in, t, b)) {
                if (t == bc::WireType::screen) bc::wire_apply_screen(b, screen);
                if (t == want) {
                    if (body) *body = b;
                    return true;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[65536];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            in.append(buf, static_cast<std::size_t>(n));
        }
    }
    void drain(double seconds) {
        next(static_cast<bc::WireType>(0), seconds);
    }
    ~Seat() {
        if (fd >= 0) ::close(fd);
    }
};


struct Idle {
    double cpu_pct = 0;
    double wakeups = 0;
};

// The door idle at its prompt for a while; the seat, if any, reads along.
Idle idle_for(bench::DoorProcess& d, Seat* seat, double seconds) {
    bench::ProcStat a = bench::proc_stat(d.pid);
    auto t0 = Clock::now();
    auto end = t0 + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (seat) seat->drain(0.2);
        if (seat)
            bench::drain_quiet(d.terminal);
        else
            bench::drain_for(d.terminal, 0.2);
    }
    double wall = ms_since(t0) / 1000;
    bench::ProcStat b = bench::proc_stat(d.pid);
    return Idle{100.0 * (b.cpu_s - a.cpu_s) / wall, static_cast<double>(b.switches - a.switches) / wall};
}

constexpr const char* PROMPT = "Why do you want to page the Sysop?";

bool start(bench::DoorProcess& d, const std::string& door, const fs::path& node, std::string& seen) {
    if (!d.start(door, node, {"C:\\BELLCOTE.CFG", "C:\\", "LOCAL"})) return false;
    return bench::read_until(d.terminal, seen, PROMPT, 20);
}

void row(const char* what, double v, double floor, const char* unit, const char* goal) {
    std::printf("%-48s %9.3f %-3s  floor %9.3f  ratio %6.2f   %s\n", what, v, unit, floor, floor > 0 ? v / floor : 0.0,
                goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BELLCOTE NODE_DIR [SECONDS] [KEYS]\n", argv[0]);
        return 2;
    }
    std::string door = fs::absolute(argv[1]).string();
    double seconds = argc > 3 ? std::atof(argv[3]) : 5.0;
    int keys = argc > 4 ? std::atoi(argv[4]) : 500;
    int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);

    fs::path node = bench::copy_node(argv[2]);
    {
        std::ofstream cfg(node / "BELLCOTE.CFG", std::ios::binary | std::ios::trunc);
        cfg << "I\r\n25\r\n\r\n3\r\n800\r\n1000\r\n20\r\n";  // no restricted hours: the page rings at once
    }
    fs::path sysop = node / "sysop";
    setenv("BELLCOTE_SYSOP_DIR", sysop.c_str(), 1);

    // Idle without a seat, then with one.
    Idle bare, seated;
    std::vector<double> seat_echo, pty_echo;
    double page_seat = 0, page_pty = 0;
    {
        bench::DoorProcess d;
        std::string seen;
        if (!start(d, door, node, seen)) return 1;
        bench::drain_for(d.terminal, 0.3);
        bare = idle_for(d, nullptr, seconds);
        Seat seat;
        if (!seat.open(sysop, 5)) return 1;
        seat.attach();
        if (!seat.next(bc::WireType::screen, 5)) return 1;
        seat.drain(0.3);
        seated = idle_for(d, &seat, seconds);

        // A key from the seat to its echo on the seat, and the same key on
        // the door's own terminal to its echo there.
        for (int i = 0; i < keys; ++i) {
            bench::drain_quiet(d.terminal, 3);
            auto t0 = Clock::now();
            seat.key(i % 2 == 0 ? 0x1E61 : 0x0E08);
            if (!seat.next(bc::WireType::screen, 2)) break;
            seat_echo.push_back(ms_since(t0));
        }
        pty_echo = bench::terminal_echo_ms(d.terminal, keys, [&] { seat.drain(0.002); });
        // The page: the Enter typed on the door's terminal, seen by the seat
        // and on the terminal.
        (void)!::write(d.terminal, "bench", 5);
        seat.drain(0.2);
        bench::drain_for(d.terminal, 0.2);
        std::string got;
        auto t0 = Clock::now();
        (void)!::write(d.terminal, "\r", 1);
        bool seat_saw = false;
        while (!seat_saw) {
            std::string body;
            if (!seat.next(bc::WireType::status, 5, &body)) break;
            bc::WireStatus s;
            seat_saw = bc::wire_read_status(body, s) && s.paging;
        }
        page_seat = ms_since(t0);
        if (bench::read_until(d.terminal, got, "Ringing The Sysop!", 5)) page_pty = ms_since(t0);
        (void)!::write(d.terminal, " ", 1);
        d.finish(5);
    }
    fs::remove_all(node);

    std::printf("the door LOCAL in an 80x25 pseudo-terminal, pinned to processor %d, %.0f s idle, %d keys\n", cpu, seconds,
                keys);
    row("wake-ups idle at the prompt, a seat attached", seated.wakeups, bare.wakeups, "/s", "goal <= 1/s more");
    row("processor idle at the prompt, a seat attached", seated.cpu_pct, bare.cpu_pct, "%", "goal < 0.3%");
    row("seat key to its echo on the seat p50", bench::percentile(seat_echo, 0.5), bench::percentile(pty_echo, 0.5), "ms",
        "");
    row("seat key to its echo on the seat p99", bench::percentile(seat_echo, 0.99), bench::percentile(pty_echo, 0.99),
        "ms", "goal < 2 ms");
    row("reason's Enter to the seat's paging status", page_seat, page_pty, "ms", "floor: the door's own terminal");
    return 0;
}
