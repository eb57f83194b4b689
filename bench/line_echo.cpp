// The door for a telnet caller on loopback: the time from a caller's key to
// its echo on the wire (p50, p99), and the processor the door takes while
// it waits at the reason prompt with the socket line open. The floor is a
// plain echo server (a process of its own, as the door is) over a loopback
// TCP connection, measured in the same run. Both are measured twice: with
// the door, the floor, the caller and the sysop's terminal all on one
// processor, and spread over the processors the benchmark was given (as
// taskset -c gives them; at least two).
//
// GAP_US paces the keys: a typist's keys never come back to back, and on
// one processor a key that comes before the door has drawn the last one on
// the sysop's screen waits for that draw.
//
//   bench_line_echo BELLCOTE_BINARY EXAMPLE_NODE_DIR [KEYS] [IDLE_SECONDS] [GAP_US]
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <thread>

#include "door_run.h"

using namespace bench;

namespace {

int g_gap_us = 0;  // between a key's echo and the next key

// Microseconds from each key to the byte that echoes it.
std::vector<double> echo_times(int fd, int keys, std::string& seen) {
    std::vector<double> us;
    for (int i = 0; i < keys; ++i) {
        if (g_gap_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(g_gap_us));
        // A letter, then a backspace that takes it away again ("\b \b").
        const char* key = i % 2 == 0 ? "a" : "\b";
        const char* echo = i % 2 == 0 ? "a" : "\b \b";
        std::size_t from = seen.size();
        auto t0 = Clock::now();
        if (write(fd, key, 1) != 1 || !read_until(fd, seen, echo, 2.0, from)) break;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return us;
}

// The floor: a plain echo server on loopback, the same client.
std::vector<double> floor_times(int keys) {
    int port = 0;
    int lfd = listen_any(port);
    pid_t server = fork();
    if (server == 0) {
        int fd = accept(lfd, nullptr, nullptr);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char c;
        while (read(fd, &c, 1) == 1) {
            if (c == '\b') (void)!write(fd, "\b \b", 3);
            else (void)!write(fd, &c, 1);
        }
        _exit(0);
    }
    int fd = dial(port);
    std::string seen;
    std::vector<double> us = echo_times(fd, keys, seen);
    close(fd);
    waitpid(server, nullptr, 0);
    close(lfd);
    return us;
}

// Puts the benchmark's threads and the door on these processors.
void place(const cpu_set_t& cpus, pid_t door, std::thread& drain) {
    sched_setaffinity(0, sizeof cpus, &cpus);
    sched_setaffinity(door, sizeof cpus, &cpus);
    pthread_setaffinity_np(drain.native_handle(), sizeof cpus, &cpus);
}

void report(const char* where, const std::vector<double>& door, const std::vector<double>& floor) {
    double p50 = percentile(door, 0.50), p99 = percentile(door, 0.99);
    double f50 = percentile(floor, 0.50), f99 = percentile(floor, 0.99);
    if (g_gap_us > 0) std::printf("%s, keys %d us apart:\n", where, g_gap_us);
    else std::printf("%s, keys back to back:\n", where);
    std::printf("  key to echo, %zu keys:  p50 %.0f us, p99 %.0f us (goal p99 < 2000 us)\n", door.size(), p50, p99);
    std::printf("  floor (plain echo):   p50 %.0f us, p99 %.0f us; door/floor p50 %.2fx, p99 %.2fx (goal <= 1.3x)\n",
                f50, f99, f50 > 0 ? p50 / f50 : 0, f99 > 0 ? p99 / f99 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BELLCOTE_BINARY EXAMPLE_NODE_DIR [KEYS] [IDLE_SECONDS] [GAP_US]\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    std::string binary = fs::absolute(argv[1]).string();
    int keys = argc > 3 ? std::atoi(argv[3]) : 1000;
    double idle = argc > 4 ? std::atof(argv[4]) : 10.0;
    g_gap_us = argc > 5 ? std::atoi(argv[5]) : 0;

    fs::path node = copy_node(argv[2]);
    log_on(node, 0);
    DoorProcess door_process;
    if (!door_process.start(binary, node, {"--com1", "listen:127.0.0.1:0", "C:\\BELLCOTE.CFG", "C:\\"})) {
        std::perror("forkpty");
        return 1;
    }
    pid_t pid = door_process.pid;
    int master = door_process.terminal;
    std::string console;
    int port = listen_port(master, console);
    if (port < 0) {
        std::fprintf(stderr, "the door did not listen\n");
        kill(pid, SIGKILL);
        return 1;
    }
    int fd = dial(port);
    std::string seen;
    bool prompt = fd >= 0 && read_until(fd, seen, "without paging.", 20);
    // The sysop's screen is kept drained meanwhile.
    std::thread drain([master] {
        char buf[4096];
        while (read(master, buf, sizeof buf) > 0) {
        }
    });
    if (!prompt) {
        std::fprintf(stderr, "no reason prompt for the caller\n");
        kill(pid, SIGKILL);
        drain.join();
        return 1;
    }
    drain_for(fd, 0.5);  // the prompt settles

    cpu_set_t given, one;
    sched_getaffinity(0, sizeof given, &given);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    place(one, pid, drain);
    std::vector<double> door = echo_times(fd, keys, seen);
    std::vector<double> floor = floor_times(keys);
    std::vector<double> door_spread, floor_spread;
    bool spread = CPU_COUNT(&given) >= 2;
    if (spread) {
        place(given, pid, drain);
        door_spread = echo_times(fd, keys, seen);
        floor_spread = floor_times(keys);
    }

    double cpu0 = cpu_seconds(pid);
    auto t0 = Clock::now();
    read_until(fd, seen, "\x01never\x01", idle);
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = cpu_seconds(pid) - cpu0;

    (void)!write(fd, "\r", 1);
    door_process.finish(5);
    drain.join();
    close(fd);
    fs::remove_all(node);

    report("on one processor", door, floor);
    if (spread)
        report(("over " + std::to_string(CPU_COUNT(&given)) + " processors").c_str(), door_spread, floor_spread);
    else
        std::printf("(one processor given: no spread figure)\n");
    std::printf("cpu idle on the line: %.3f%% of one core (%.4f s over %.1f s; goal < 0.5%%)\n", 100.0 * cpu / wall,
                cpu, wall);
    bool all = door.size() == static_cast<std::size_t>(keys) &&
               (!spread || door_spread.size() == static_cast<std::size_t>(keys));
    return all ? 0 : 1;
}
