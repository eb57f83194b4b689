// The door for a telnet caller on loopback: the time from a caller's key to
// its echo on the wire (p50, p99), and the processor the door takes while
// it waits at the reason prompt with the socket line open. The floor is a
// plain echo server (a process of its own, as the door is) over a loopback
// TCP connection, measured in the same run. Both are measured twice: with
// the door, the floor, the caller and the sysop's terminal all on one
// processor, and spread over the processors the benchmark was given (as
// taskset -c gives them; at least two). The door runs twice: in a
// pseudo-terminal that stands for the sysop's screen, and headless, as a
// server's BBS host runs it (nobody at its keyboard, no screen to draw).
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

// The share of keys that took over twice the median: on a virtual machine
// the host's timer and interrupts stall a key now and then by tens of
// microseconds, and once that share passes 1 % the p99 is one of them.
double slow_share(const std::vector<double>& us) {
    double twice = 2 * percentile(us, 0.50);
    auto slow = std::count_if(us.begin(), us.end(), [twice](double t) { return t > twice; });
    return us.empty() ? 0 : 100.0 * static_cast<double>(slow) / static_cast<double>(us.size());
}

void report(const std::string& where, const std::vector<double>& door, const std::vector<double>& floor) {
    double p50 = percentile(door, 0.50), p99 = percentile(door, 0.99);
    double f50 = percentile(floor, 0.50), f99 = percentile(floor, 0.99);
    if (g_gap_us > 0) std::printf("%s, keys %d us apart:\n", where.c_str(), g_gap_us);
    else std::printf("%s, keys back to back:\n", where.c_str());
    std::printf("  key to echo, %zu keys:  p50 %.0f us, p99 %.0f us (goal p99 < 2000 us)\n", door.size(), p50, p99);
    std::printf("  floor (plain echo):   p50 %.0f us, p99 %.0f us; door/floor p50 %.2fx, p99 %.2fx (goal <= 1.3x)\n",
                f50, f99, f50 > 0 ? p50 / f50 : 0, f99 > 0 ? p99 / f99 : 0);
    std::printf("  keys over twice the median: door %.2f%%, floor %.2f%%\n", slow_share(door), slow_share(floor));
}

// One run of the door on a copy of the node: the echo times on one
// processor and spread, and its processor while idle on the line.
struct Run {
    bool ok = false;
    std::vector<double> one, floor_one, spread, floor_spread;
    double idle_cpu = 0, idle_wall = 0;
};

// Connects to a door that is still starting up, for a few seconds at most.
int dial_when_up(int port) {
    for (int i = 0; i < 200; ++i) {
        int fd = dial(port);
        if (fd >= 0) return fd;
        usleep(25000);
    }
    return -1;
}

Run run_door(const std::string& binary, const char* example, bool headless, int keys, double idle) {
    Run r;
    fs::path node = copy_node(example);
    log_on(node, 0);
    // Headless there is no screen to say the port: one is picked for it.
    int fixed = 0;
    if (headless) close(listen_any(fixed));
    std::string line = "listen:127.0.0.1:" + std::to_string(fixed);
    DoorProcess door_process;
    if (!door_process.start(binary, node, {"--com1", line, "C:\\BELLCOTE.CFG", "C:\\"}, headless)) {
        std::perror("fork");
        return r;
    }
    pid_t pid = door_process.pid;
    int master = door_process.terminal;
    std::string console;
    int port = headless ? fixed : listen_port(master, console);
    int fd = port < 0 ? -1 : headless ? dial_when_up(port) : dial(port);
    std::string seen;
    bool prompt = fd >= 0 && read_until(fd, seen, "without paging.", 20);
    // The sysop's screen is kept drained meanwhile.
    std::thread drain([master] {
        char buf[4096];
        while (master >= 0 && read(master, buf, sizeof buf) > 0) {
        }
    });
    if (!prompt) {
        std::fprintf(stderr, "no reason prompt for the caller\n");
        kill(pid, SIGKILL);
        door_process.finish(1);
        drain.join();
        fs::remove_all(node);
        return r;
    }
    drain_for(fd, 0.5);  // the prompt settles

    cpu_set_t given, one;
    sched_getaffinity(0, sizeof given, &given);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    place(one, pid, drain);
    r.one = echo_times(fd, keys, seen);
    r.floor_one = floor_times(keys);
    if (CPU_COUNT(&given) >= 2) {
        place(given, pid, drain);
        r.spread = echo_times(fd, keys, seen);
        r.floor_spread = floor_times(keys);
    }

    double cpu0 = cpu_seconds(pid);
    auto t0 = Clock::now();
    read_until(fd, seen, "\x01never\x01", idle);
    r.idle_wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.idle_cpu = cpu_seconds(pid) - cpu0;

    (void)!write(fd, "\r", 1);
    door_process.finish(5);
    drain.join();
    close(fd);
    fs::remove_all(node);
    r.ok = r.one.size() == static_cast<std::size_t>(keys) &&
           (CPU_COUNT(&given) < 2 || r.spread.size() == static_cast<std::size_t>(keys));
    return r;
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
    cpu_set_t given;
    sched_getaffinity(0, sizeof given, &given);
    std::string spread = "over " + std::to_string(CPU_COUNT(&given)) + " processors";

    bool all = true;
    for (bool headless : {false, true}) {
        Run r = run_door(binary, argv[2], headless, keys, idle);
        sched_setaffinity(0, sizeof given, &given);
        all = all && r.ok;
        if (r.one.empty()) continue;
        std::string door = headless ? "headless door" : "door drawing the sysop's screen";
        report(door + ", on one processor", r.one, r.floor_one);
        if (!r.spread.empty())
            report(door + ", " + spread, r.spread, r.floor_spread);
        else
            std::printf("(one processor given: no spread figure)\n");
        std::printf("cpu idle on the line: %.3f%% of one core (%.4f s over %.1f s; goal < 0.5%%)\n",
                    r.idle_wall > 0 ? 100.0 * r.idle_cpu / r.idle_wall : 0, r.idle_cpu, r.idle_wall);
    }
    return all ? 0 : 1;
}
