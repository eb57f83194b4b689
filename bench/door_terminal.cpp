// The door as the sysop meets it, beside an ncurses floor program run in
// the same run: each is started LOCAL in an 80x25 pseudo-terminal, and this
// driver types and reads back. It prints, with the floor's figure and the
// ratio to it:
//   - start to the reason prompt on the terminal (median of several starts,
//     the door's and the floor's in turn);
//   - key echo at the reason prompt, p50 and p99 over many keys;
//   - a lone ESC acted on, less the ESC wait;
//   - processor and wake-ups (the scheduler's context switches) while idle
//     at the prompt, and for the door while it rings;
//   - peak memory (VmHWM);
//   - with strace installed, the system calls made before the prompt is
//     written (one start each, traced).
// The driver and both programs are pinned to one processor (as taskset -c
// does): on a virtual machine a wake-up that crosses to an idle processor
// costs milliseconds of its own.
//
//   bench_door_terminal BELLCOTE FLOOR NODE_DIR [SECONDS] [KEYS]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* PROMPT = "Why do you want to page the Sysop?";
constexpr double ESC_WAIT_MS = 50;  // the door's and the floor's

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Child {
    pid_t pid = -1;
    int master = -1;
    std::string seen;
};

struct Program {
    std::string name;
    std::vector<std::string> argv;
    std::string cwd;
    std::vector<std::pair<std::string, std::string>> env;
};

Child spawn(const Program& p) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    Child c;
    c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
    if (c.pid == 0) {
        if (!p.cwd.empty() && chdir(p.cwd.c_str()) != 0) _exit(127);
        for (const auto& [k, v] : p.env) setenv(k.c_str(), v.c_str(), 1);
        setenv("TERM", "xterm-256color", 1);
        std::vector<char*> args;
        for (const std::string& a : p.argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return c;
}

// Reads what is there within timeout_ms; the number of bytes read.
int read_some(Child& c, int timeout_ms) {
    pollfd p{c.master, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
    char buf[8192];
    ssize_t n = read(c.master, buf, sizeof buf);
    if (n <= 0) return 0;
    c.seen.append(buf, static_cast<std::size_t>(n));
    if (c.seen.size() > (1 << 20)) c.seen.erase(0, c.seen.size() - 4096);
    return static_cast<int>(n);
}

bool read_until(Child& c, const std::string& text, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (c.seen.find(text) == std::string::npos) {
        if (Clock::now() >= end) return false;
        read_some(c, 10);
    }
    return true;
}

// Reads until the terminal has been quiet for quiet_ms.
void drain_quiet(Child& c, int quiet_ms) {
    while (read_some(c, quiet_ms) > 0) {
    }
}

// Reads for the whole time (keeps the terminal drained).
void drain_for(Child& c, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) read_some(c, 50);
}

void send(Child& c, const std::string& bytes) { (void)!write(c.master, bytes.data(), bytes.size()); }

// Milliseconds from writing the key to the first byte of the answer.
double answer_ms(Child& c, const std::string& key) {
    drain_quiet(c, 2);
    auto t0 = Clock::now();
    send(c, key);
    pollfd p{c.master, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return 2000;
    double ms = ms_between(t0, Clock::now());
    read_some(c, 0);
    return ms;
}

void stop(Child& c, const std::string& last_key) {
    if (c.pid <= 0) return;
    send(c, last_key);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(c.pid, &status, WNOHANG) == 0; ++i) drain_for(c, 0.05);
    if (waitpid(c.pid, &status, WNOHANG) == 0) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, &status, 0);
    }
    close(c.master);
    c.pid = -1;
}

// The scheduler's figures for a process.
struct Sched {
    double cpu_s = 0;
    long switches = 0;
    long peak_kb = 0;
};

Sched sched_of(pid_t pid) {
    Sched s;
    std::ifstream st("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    st >> ns;
    s.cpu_s = ns / 1e9;
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string key;
        long v = 0;
        in >> key >> v;
        if (key == "voluntary_ctxt_switches:") s.switches = v;  // it slept and was woken
        if (key == "VmHWM:") s.peak_kb = v;
    }
    return s;
}

struct Idle {
    double cpu_pct = 0;
    double wakeups = 0;
};

Idle idle_for(Child& c, double seconds) {
    Sched a = sched_of(c.pid);
    auto t0 = Clock::now();
    drain_for(c, seconds);
    double wall = ms_between(t0, Clock::now()) / 1000;
    Sched b = sched_of(c.pid);
    return Idle{100.0 * (b.cpu_s - a.cpu_s) / wall, static_cast<double>(b.switches - a.switches) / wall};
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

struct Figures {
    double start_ms = 0;
    double echo_p50 = 0, echo_p99 = 0;
    double esc_ms = 0;  // less the ESC wait
    Idle idle;
    long peak_kb = 0;
    bool ok = false;
};

// Milliseconds from the start to the prompt on the terminal; -1 when it
// did not come.
double start_ms(const Program& p) {
    auto t0 = Clock::now();
    Child c = spawn(p);
    if (!read_until(c, PROMPT, 20)) {
        std::fprintf(stderr, "%s did not show its prompt\n", p.name.c_str());
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
        close(c.master);
        return -1;
    }
    double ms = ms_between(t0, Clock::now());
    drain_quiet(c, 50);
    stop(c, "\r");
    return ms;
}

// The median starts of the door and the floor, started in turn so that a
// machine that drifts (frequency, neighbours) moves both alike.
constexpr int STARTS = 15;
bool starts(const Program& door, const Program& floor, double& door_ms, double& floor_ms) {
    std::vector<double> d, f;
    for (int run = 0; run < STARTS; ++run) {
        f.push_back(start_ms(floor));
        d.push_back(start_ms(door));
        if (d.back() < 0 || f.back() < 0) return false;
    }
    door_ms = percentile(d, 0.5);
    floor_ms = percentile(f, 0.5);
    return true;
}

Figures measure(const Program& p, double seconds, int keys) {
    Figures f;
    Child c = spawn(p);
    read_until(c, PROMPT, 20);
    drain_quiet(c, 200);
    std::vector<double> echo;
    for (int i = 0; i < keys; ++i) echo.push_back(answer_ms(c, i % 2 == 0 ? "a" : "\x7f"));
    f.echo_p50 = percentile(echo, 0.5);
    f.echo_p99 = percentile(echo, 0.99);

    std::vector<double> esc;
    for (int i = 0; i < 20; ++i) {
        answer_ms(c, "x");
        answer_ms(c, "y");
        esc.push_back(answer_ms(c, "\x1b") - ESC_WAIT_MS);
        drain_quiet(c, 20);
    }
    f.esc_ms = percentile(esc, 0.5);

    drain_quiet(c, 300);
    f.idle = idle_for(c, seconds);
    f.peak_kb = sched_of(c.pid).peak_kb;
    stop(c, "\r");
    f.ok = true;
    return f;
}

// The system calls a program makes up to its write of the prompt, from a
// start under strace -f; -1 without strace.
long calls_to_prompt(const Program& p, const fs::path& dir) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) return -1;
    fs::path log = dir / "strace.log";
    Program traced = p;
    traced.argv = {"/usr/bin/env", "strace", "-f", "-qq", "-s", "65536", "-o", log.string()};
    traced.argv.insert(traced.argv.end(), p.argv.begin(), p.argv.end());
    Child c = spawn(traced);
    bool shown = read_until(c, PROMPT, 60);
    drain_quiet(c, 200);
    stop(c, "\r");
    if (!shown) return -1;
    std::ifstream f(log);
    std::string line;
    long calls = 0;
    while (std::getline(f, line)) {
        if (line.find("resumed>") != std::string::npos) continue;  // counted where it began
        if (line.find("Why do you want") != std::string::npos) break;
        ++calls;
    }
    fs::remove(log);
    return calls;
}

// The door while it rings: reason typed, then the ring loop.
Idle ringing(const Program& door, double seconds, long& peak_kb) {
    Child c = spawn(door);
    Idle r{};
    if (!read_until(c, PROMPT, 20)) return r;
    drain_quiet(c, 100);
    send(c, "bench\r");
    auto end = Clock::now() + std::chrono::seconds(20);
    while (c.seen.find("Ring 1!") == std::string::npos && Clock::now() < end) {
        read_some(c, 20);
        if (c.seen.find("Y/N") != std::string::npos) {  // paging in the restricted hours
            c.seen.clear();
            send(c, "Y\r");
        }
    }
    r = idle_for(c, seconds);
    peak_kb = std::max(peak_kb, sched_of(c.pid).peak_kb);
    stop(c, " ");
    return r;
}

void row(const char* what, double door, double floor, const char* unit, const char* goal) {
    std::printf("%-44s %9.3f %-4s  floor %9.3f  ratio %6.2f   %s\n", what, door, unit, floor,
                floor > 0 ? door / floor : 0.0, goal);
}

// The tone changes a ring needs: two tones of the configured length.
int tone_ms(const fs::path& node) {
    std::ifstream f(node / "BELLCOTE.CFG");
    std::string line;
    for (int i = 0; i < 7 && std::getline(f, line); ++i) {
    }
    return std::atoi(line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BELLCOTE FLOOR NODE_DIR [SECONDS] [KEYS]\n", argv[0]);
        return 2;
    }
    double seconds = argc > 4 ? std::atof(argv[4]) : 5.0;
    int keys = argc > 5 ? std::atoi(argv[5]) : 1000;

    int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);  // the programs inherit it

    char tmpl[] = "/tmp/bellcote-bench-XXXXXX";
    fs::path node = mkdtemp(tmpl);
    fs::copy(argv[3], node, fs::copy_options::recursive);

    Program door{"the door", {fs::absolute(argv[1]).string(), "C:\\BELLCOTE.CFG", "C:\\", "LOCAL"}, node.string(),
                 {{"BELLCOTE_DRIVE_C", node.string()}, {"BELLCOTE_SPEAKER", "none"}}};
    Program floor{"the floor", {fs::absolute(argv[2]).string()}, node.string(), {}};

    Figures fl = measure(floor, seconds, keys);
    Figures d = measure(door, seconds, keys);
    bool started = starts(door, floor, d.start_ms, fl.start_ms);
    long floor_calls = calls_to_prompt(floor, node);
    long door_calls = calls_to_prompt(door, node);
    long ring_peak = d.peak_kb;
    Idle ring = ringing(door, seconds, ring_peak);
    fs::remove_all(node);
    if (!d.ok || !fl.ok || !started) return 1;

    int tone = tone_ms(argv[3]);
    std::printf("80x25 pseudo-terminal, pinned to processor %d, %d keys, %.0f s idle\n", cpu, keys, seconds);
    row("start to the reason prompt (median of 15)", d.start_ms, fl.start_ms, "ms", "goal ratio <= 1.2");
    if (door_calls >= 0 && floor_calls >= 0)
        row("  system calls before the prompt (strace -f)", static_cast<double>(door_calls),
            static_cast<double>(floor_calls), "", "");
    row("key echo p50", d.echo_p50, fl.echo_p50, "ms", "");
    row("key echo p99", d.echo_p99, fl.echo_p99, "ms", "goal < 1 ms");
    row("lone ESC acted on, beyond the 50 ms wait", d.esc_ms, fl.esc_ms, "ms", "goal < 5 ms");
    row("processor idle at the prompt", d.idle.cpu_pct, fl.idle.cpu_pct, "%", "goal < 0.3%");
    row("wake-ups idle at the prompt", d.idle.wakeups, fl.idle.wakeups, "/s", "goal <= 5/s");
    row("processor while ringing", ring.cpu_pct, fl.idle.cpu_pct, "%", "goal < 0.3%");
    row("wake-ups while ringing", ring.wakeups, fl.idle.wakeups, "/s", "goal <= 5/s");
    if (tone > 0)
        std::printf("%-44s %9.3f /s   (each of the ring's %d ms tones ends a wait; 1.5 s pause after 15 pairs)\n",
                    "  of which the ring's own tone changes", 31.0 / (30.0 * tone / 1000.0 + 1.5), tone);
    row("peak memory (VmHWM)", static_cast<double>(ring_peak) / 1024, static_cast<double>(fl.peak_kb) / 1024, "MB",
        "goal ratio <= 1.2");
    return 0;
}
