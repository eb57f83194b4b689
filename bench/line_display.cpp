// Display throughput to a telnet caller on loopback: the door logs a caller
// off whose time is up and shows a large logoff screen, which a plain
// client reads to the end of the call. The floor is `cat` writing the same
// bytes to a loopback socket, measured in the same run. The door shows the
// screen several times, each on a fresh copy of the node: the median and
// the best are given, as a shared machine drifts from second to second.
//
//   bench_line_display BELLCOTE_BINARY EXAMPLE_NODE_DIR [MEGABYTES]
#include <algorithm>
#include <thread>

#include "door_run.h"

using namespace bench;

namespace {

// Long lines with colour and box drawing, as logoff screens have them.
std::string sample_screen(std::size_t size) {
    std::string s;
    std::string art = "\x1b[1;33m\xDA" + std::string(60, '\xC4') + "\xBF\x1b[0m";
    std::string text = "Thank you for calling; plain text as sysops write it, over and over, ";
    for (int n = 1; s.size() < size; ++n)
        s += (n % 3 == 0 ? art + text + text : text + text + text) + std::to_string(n) + "\r\n";
    return s;
}

// Reads the connection to its end; the bytes, and the seconds from the
// arrival of `start` (the first bytes when empty) to the last byte.
double read_all(int fd, std::size_t& bytes, const std::string& start = "") {
    char buf[65536];
    bytes = 0;
    std::string tail;
    bool started = start.empty();
    Clock::time_point first{}, last{};
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        last = Clock::now();
        bytes += static_cast<std::size_t>(n);
        if (!started) {
            tail.append(buf, static_cast<std::size_t>(n));
            if (tail.find(start) != std::string::npos) {
                started = true;
                first = last;
                bytes = tail.size() - tail.find(start);
            } else if (tail.size() > start.size()) {
                tail.erase(0, tail.size() - start.size());
            }
        } else if (first == Clock::time_point{}) {
            first = last;
        }
    }
    return std::chrono::duration<double>(last - first).count();
}

double cat_seconds(const fs::path& file, std::size_t& bytes) {
    int port = 0;
    int lfd = listen_any(port);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = dial(port);
        dup2(fd, 1);
        execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int fd = accept(lfd, nullptr, nullptr);
    double s = read_all(fd, bytes);
    close(fd);
    close(lfd);
    waitpid(pid, nullptr, 0);
    return s;
}

// One call: the caller's time is up at once and the logoff screen is
// shown. The seconds it took; the bytes the caller got and the door's
// peak memory through the arguments.
double door_seconds(const std::string& binary, const fs::path& node, std::size_t& got, long& peak_kb) {
    // Logged on 40 minutes ago with 20 allowed: the time is up at once.
    log_on(node, 40);
    patch(node / "PCBOARD.SYS", 54, le16(0));
    patch(node / "PCBOARD.SYS", 61, le16(20));
    patch(node / "PCBOARD.SYS", 76, le16(0) + le16(0));

    DoorProcess door;
    if (!door.start(binary, node, {"--com1", "listen:127.0.0.1:0", "C:\\BELLCOTE.CFG", "C:\\"})) return 0;
    std::string console;
    int port = listen_port(door.terminal, console);
    std::thread drain([&door] {
        char buf[4096];
        while (read(door.terminal, buf, sizeof buf) > 0) {
        }
    });
    int fd = port > 0 ? dial(port) : -1;
    got = 0;
    double secs = fd >= 0 ? read_all(fd, got, "Thank you for calling") : 0;
    if (fd >= 0) close(fd);
    door.finish(10);
    drain.join();
    peak_kb = std::max(peak_kb, door.peak_kb);
    return secs;
}

constexpr int RUNS = 5;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BELLCOTE_BINARY EXAMPLE_NODE_DIR [MEGABYTES]\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    std::string binary = fs::absolute(argv[1]).string();
    double mb = argc > 3 ? std::atof(argv[3]) : 8;  // half a second or so: steadier than a short burst
    std::string screen = sample_screen(static_cast<std::size_t>(mb * 1024 * 1024));

    fs::path node = copy_node(argv[2]);
    for (const char* name : {"LOGOFF", "LOGOFFG"}) std::ofstream(node / "GEN" / name, std::ios::binary) << screen;
    // Given back before the door is forked: the child's peak memory counts
    // the pages it shares with this process until it runs the door.
    const std::size_t screen_size = screen.size();
    std::string().swap(screen);
    std::vector<double> rates;
    std::size_t got = 0;
    long peak_kb = 0;
    for (int run = 0; run < RUNS; ++run) {
        // Each call on a copy of the node as it was: a call changes its files.
        fs::path copy = copy_node(node.string());
        double secs = door_seconds(binary, copy, got, peak_kb);
        fs::remove_all(copy);
        if (secs <= 0 || got < screen_size) break;
        rates.push_back(static_cast<double>(got) / secs / 1e6);
        std::printf("call %d: %.1f MB/s\n", run + 1, rates.back());  // a shared machine is fast or slow for seconds at a time
    }

    std::size_t cat_bytes = 0;
    double cat = cat_seconds(node / "GEN" / "LOGOFF", cat_bytes);
    fs::remove_all(node);

    double rate = percentile(rates, 0.5);
    double best = rates.empty() ? 0 : *std::max_element(rates.begin(), rates.end());
    double cat_rate = cat > 0 ? static_cast<double>(cat_bytes) / cat / 1e6 : 0;
    std::printf("door to a loopback caller: %zu bytes, median of %zu runs %.1f MB/s, best %.1f MB/s (goal >= 50 MB/s)\n",
                got, rates.size(), rate, best);
    std::printf("floor (cat to a socket):   %zu bytes in %.3f s, %.1f MB/s; door/floor %.2f (goal >= 0.5)\n",
                cat_bytes, cat, cat_rate, cat_rate > 0 ? rate / cat_rate : 0);
    std::printf("door's peak memory:        %.1f MB for a %.0f MB screen (goal: the same for every size)\n",
                static_cast<double>(peak_kb) / 1024, mb);
    return rates.size() == RUNS ? 0 : 1;
}
