// A chat key's way: the sysop types a key on the door's terminal, the
// caller on a loopback telnet line sees it and answers with a key of its
// own, and the sysop's terminal shows that one (p50, p99 of each leg and of
// the round trip). The floor, measured in the same run, is the same two
// hops without the door: a raw pseudo-terminal running cat, and a plain
// echo over loopback TCP.
//
//   bench_chat_key BELLCOTE_BINARY EXAMPLE_NODE_DIR [KEYS]
#include <algorithm>
#include <thread>

#include "door_run.h"

using namespace bench;

namespace {

double us_since(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

struct Legs {
    std::vector<double> out, back, round;
};

// One key each way per round: `out_key` written to `a` until it shows on
// `b`, then `back_key` written to `b` until it shows on `a`. Letters that
// no terminal sequence of the screen uses.
Legs rounds(int a, int b, int keys, char out_key, char back_key) {
    Legs legs;
    std::string seen_a, seen_b;
    for (int i = 0; i < keys; ++i) {
        auto t0 = Clock::now();
        std::size_t from_b = seen_b.size();
        if (write(a, &out_key, 1) != 1 || !read_until(b, seen_b, std::string(1, out_key), 2.0, from_b)) break;
        double out = us_since(t0);
        auto t1 = Clock::now();
        std::size_t from_a = seen_a.size();
        if (write(b, &back_key, 1) != 1 || !read_until(a, seen_a, std::string(1, back_key), 2.0, from_a)) break;
        legs.out.push_back(out);
        legs.back.push_back(us_since(t1));
        legs.round.push_back(us_since(t0));
    }
    return legs;
}

// The floor's terminal: cat on a raw pseudo-terminal, which gives back
// what is written to it.
pid_t raw_cat(int& master) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", "stty raw -echo; exec cat", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The floor: a key through a raw pseudo-terminal and back, and a key
// through a loopback TCP echo and back, in the same rounds.
Legs floor_rounds(int keys) {
    int master = -1;
    pid_t cat = raw_cat(master);
    int port = 0;
    int lfd = listen_any(port);
    std::thread server([lfd] {
        int fd = accept(lfd, nullptr, nullptr);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char c;
        while (read(fd, &c, 1) == 1) (void)!write(fd, &c, 1);
        close(fd);
    });
    int fd = dial(port);
    usleep(200000);  // stty has run
    drain_for(master, 0.1);
    Legs legs;
    std::string seen_pty, seen_tcp;
    for (int i = 0; i < keys; ++i) {
        auto t0 = Clock::now();
        std::size_t from = seen_tcp.size();
        if (write(fd, "q", 1) != 1 || !read_until(fd, seen_tcp, "q", 2.0, from)) break;
        double out = us_since(t0);
        auto t1 = Clock::now();
        from = seen_pty.size();
        if (write(master, "w", 1) != 1 || !read_until(master, seen_pty, "w", 2.0, from)) break;
        legs.out.push_back(out);
        legs.back.push_back(us_since(t1));
        legs.round.push_back(us_since(t0));
    }
    close(fd);
    server.join();
    close(lfd);
    kill(cat, SIGKILL);
    waitpid(cat, nullptr, 0);
    close(master);
    return legs;
}

void print(const char* what, const std::vector<double>& door, const std::vector<double>& floor) {
    double p50 = percentile(door, 0.50), p99 = percentile(door, 0.99);
    double f50 = percentile(floor, 0.50), f99 = percentile(floor, 0.99);
    std::printf("%-22s p50 %6.0f us, p99 %6.0f us;  floor p50 %5.0f us, p99 %5.0f us;  door/floor p50 %.1fx, p99 %.1fx\n",
                what, p50, p99, f50, f99, f50 > 0 ? p50 / f50 : 0, f99 > 0 ? p99 / f99 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BELLCOTE_BINARY EXAMPLE_NODE_DIR [KEYS]\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    std::string binary = fs::absolute(argv[1]).string();
    int keys = argc > 3 ? std::atoi(argv[3]) : 500;

    fs::path node = copy_node(argv[2]);
    log_on(node, 0);
    {
        // No restricted hours, so that nothing is asked before the ringing.
        std::ofstream cfg(node / "BELLCOTE.CFG", std::ios::binary | std::ios::trunc);
        cfg << "I\r\n25\r\n\r\n3\r\n800\r\n1000\r\n20\r\n";
    }
    DoorProcess door;
    if (!door.start(binary, node, {"--com1", "listen:127.0.0.1:0", "C:\\BELLCOTE.CFG", "C:\\"})) {
        std::perror("forkpty");
        return 1;
    }
    std::string console;
    int port = listen_port(door.terminal, console);
    int fd = port < 0 ? -1 : dial(port);
    std::string seen;
    bool ringing = fd >= 0 && read_until(fd, seen, "without paging.", 20) && write(fd, "chat\r", 5) == 5 &&
                   read_until(fd, seen, "Ring 1!", 20);
    // F10 as the sysop's terminal sends it.
    bool chatting = ringing && write(door.terminal, "\x1b[21~", 5) == 5 &&
                    read_until(fd, seen, "CHAT active at", 20);
    if (!chatting) {
        std::fprintf(stderr, "the chat did not open\n");
        kill(door.pid, SIGKILL);
        return 1;
    }
    drain_for(fd, 0.3);
    drain_for(door.terminal, 0.3);

    Legs d = rounds(door.terminal, fd, keys, 'q', 'w');
    Legs f = floor_rounds(keys);

    (void)!write(door.terminal, "\x1b", 1);  // ESC ends the chat
    read_until(fd, seen, "CHAT ended at", 5);
    (void)!write(fd, "x", 1);                // and a key the ringing
    door.finish(5);
    close(fd);
    fs::remove_all(node);

    std::printf("chat keys, %zu rounds (goal: round trip p99 < 2000 us)\n", d.round.size());
    print("sysop to caller", d.out, f.out);
    print("caller to sysop", d.back, f.back);
    print("round trip", d.round, f.round);
    return d.round.size() == static_cast<std::size_t>(keys) ? 0 : 1;
}
