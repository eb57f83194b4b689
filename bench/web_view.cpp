// The web console's cost and speed, beside floors measured in the same
// run: the door runs LOCAL in an 80x25 pseudo-terminal with its console
// served in a folder of its own, bellcote-sysop --web serves it on
// loopback, and this driver is the browser: logged in over HTTP, with the
// board view's WebSocket and a node page's WebSocket open. It prints:
//   - the door's wake-ups and processor idle at the reason prompt with the
//     web console's seat attached, beside the same door with none;
//   - the web console's own wake-ups and processor idle meanwhile;
//   - a key from the node page to its echo on the page (p50, p99), beside
//     the same key typed on the door's own terminal to its echo there;
//   - the page seen in the board view: from the reason's Enter to the
//     board message that says the node pages, beside the Enter to
//     "Ringing The Sysop!" on the door's terminal.
// Everything is pinned to one processor, as bench_door_terminal is.
//
//   bench_web_view BELLCOTE BELLCOTE_SYSOP NODE_DIR [SECONDS] [KEYS]
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "door_run.h"

namespace {

using bench::Clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

int dial(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The browser's side of a WebSocket, as small as a benchmark needs: text
// messages out (masked), text messages in, pings answered.
struct Page {
    int fd = -1;
    std::string in;

    bool open(int port, const std::string& path, const std::string& cookie) {
        fd = dial(port);
        if (fd < 0) return false;
        std::string host = "127.0.0.1:" + std::to_string(port);
        std::string req = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                          "\r\nCookie: " + cookie +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n\r\n";
        (void)!::write(fd, req.data(), req.size());
        if (!bench::read_until(fd, in, "\r\n\r\n", 5) || in.rfind("HTTP/1.1 101", 0) != 0) return false;
        in.erase(0, in.find("\r\n\r\n") + 4);
        return true;
    }
    void frame(int opcode, const std::string& data) {
        std::string f(1, static_cast<char>(0x80 | opcode));
        if (data.size() < 126) {
            f += static_cast<char>(0x80 | data.size());
        } else {
            f += static_cast<char>(0x80 | 126);
            f += static_cast<char>(data.size() >> 8);
            f += static_cast<char>(data.size() & 0xFF);
        }
        const char mask[4] = {0x11, 0x22, 0x33, 0x44};
        f.append(mask, 4);
        for (std::size_t i = 0; i < data.size(); ++i) f += static_cast<char>(data[i] ^ mask[i % 4]);
        (void)!::write(fd, f.data(), f.size());
    }
    void send(const std::string& text) { frame(1, text); }
    // A whole frame off the front of what came; false while there is none.
    bool take(int& opcode, std::string& data) {
        auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(in[i]); };
        if (in.size() < 2) return false;
        std::size_t len = b(1) & 0x7F, at = 2;
        if (len >= 126) {
            std::size_t bytes = len == 126 ? 2 : 8;
            if (in.size() < 2 + bytes) return false;
            len = 0;
            for (std::size_t i = 0; i < bytes; ++i) len = (len << 8) | b(2 + i);
            at = 2 + bytes;
        }
        if (in.size() < at + len) return false;
        opcode = b(0) & 0x0F;
        data = in.substr(at, len);
        in.erase(0, at + len);
        return true;
    }
    // The next text message within the time; false when none came.
    bool next(std::string& message, double seconds) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int opcode = 0;
            std::string data;
            while (take(opcode, data)) {
                if (opcode == 9) frame(10, data);  // a ping gets its pong
                if (opcode == 1) {
                    message = data;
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
    bool next_holding(const std::string& text, double seconds) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        std::string m;
        while (next(m, std::chrono::duration<double>(end - Clock::now()).count()))
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
    void drain(double seconds) {
        std::string m;
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end && next(m, std::chrono::duration<double>(end - Clock::now()).count())) {
        }
    }
    ~Page() {
        if (fd >= 0) ::close(fd);
    }
};

// bellcote-sysop --web on a free loopback port; its port from its first line.
struct Console {
    pid_t pid = -1;
    int out = -1;
    int port = 0;
    bool start(const std::string& program, const fs::path& users, const fs::path& sysop_dir) {
        int p[2];
        if (pipe(p) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(p[1], 1);
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 2);  // its log of the log-in
            setenv("BELLCOTE_SYSOP_DIR", sysop_dir.c_str(), 1);
            execl(program.c_str(), program.c_str(), "--web", "127.0.0.1:0", "--users", users.c_str(), (char*)nullptr);
            _exit(127);
        }
        ::close(p[1]);
        out = p[0];
        std::string seen;
        const std::string mark = "http://127.0.0.1:";
        if (!bench::read_until(out, seen, "/\n", 10)) return false;
        std::size_t at = seen.find(mark);
        port = at == std::string::npos ? 0 : std::atoi(seen.c_str() + at + mark.size());
        return port > 0;
    }
    ~Console() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
    }
};

std::string log_in(int port, const std::string& password) {
    int fd = dial(port);
    if (fd < 0) return {};
    std::string host = "127.0.0.1:" + std::to_string(port);
    std::string body = "name=bench&password=" + password;
    std::string req = "POST /login HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                      "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)!::write(fd, req.data(), req.size());
    std::string res;
    bench::read_until(fd, res, "\r\n\r\n", 10);
    ::close(fd);
    std::size_t at = res.find("bellcote_session=");
    return at == std::string::npos ? std::string() : res.substr(at, res.find(';', at) - at);
}


struct Idle {
    double cpu_pct = 0, wakeups = 0;
    double console_cpu_pct = 0, console_wakeups = 0;
};

// The door idle at its prompt for a while; the pages, if any, read along.
Idle idle_for(bench::DoorProcess& d, pid_t console, Page* board, Page* node, double seconds) {
    bench::ProcStat a = bench::proc_stat(d.pid), ca = console > 0 ? bench::proc_stat(console) : bench::ProcStat{};
    auto t0 = Clock::now();
    auto end = t0 + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (board) board->drain(0.1);
        if (node) node->drain(0.1);
        if (board || node)
            bench::drain_quiet(d.terminal);
        else
            bench::drain_for(d.terminal, 0.2);
    }
    double wall = ms_since(t0) / 1000;
    bench::ProcStat b = bench::proc_stat(d.pid), cb = console > 0 ? bench::proc_stat(console) : bench::ProcStat{};
    return Idle{100.0 * (b.cpu_s - a.cpu_s) / wall, static_cast<double>(b.switches - a.switches) / wall,
                100.0 * (cb.cpu_s - ca.cpu_s) / wall, static_cast<double>(cb.switches - ca.switches) / wall};
}

constexpr const char* PROMPT = "Why do you want to page the Sysop?";

void row(const char* what, double v, double floor, const char* unit, const char* goal) {
    std::printf("%-52s %9.3f %-3s  floor %9.3f  ratio %6.2f   %s\n", what, v, unit, floor, floor > 0 ? v / floor : 0.0,
                goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BELLCOTE BELLCOTE_SYSOP NODE_DIR [SECONDS] [KEYS]\n", argv[0]);
        return 2;
    }
    std::string door = fs::absolute(argv[1]).string(), sysop_program = fs::absolute(argv[2]).string();
    double seconds = argc > 4 ? std::atof(argv[4]) : 5.0;
    int keys = argc > 5 ? std::atoi(argv[5]) : 300;
    int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);

    fs::path node = bench::copy_node(argv[3]);
    {
        std::ofstream cfg(node / "BELLCOTE.CFG", std::ios::binary | std::ios::trunc);
        cfg << "I\r\n25\r\n\r\n3\r\n800\r\n1000\r\n20\r\n";  // no restricted hours: the page rings at once
    }
    fs::path sysop = node / "sysop", users = node / "sysop-users";
    setenv("BELLCOTE_SYSOP_DIR", sysop.c_str(), 1);
    std::string password = "bench-password";
    std::string add = "printf '%s\\n' " + password + " | '" + sysop_program + "' --add-user bench --users '" +
                      users.string() + "' 2>/dev/null";
    if (std::system(add.c_str()) != 0) return 1;

    Idle bare, web;
    std::vector<double> page_echo, pty_echo;
    double page_board = 0, page_pty = 0;
    {
        bench::DoorProcess d;
        std::string seen;
        if (!d.start(door, node, {"C:\\BELLCOTE.CFG", "C:\\", "LOCAL"}) || !bench::read_until(d.terminal, seen, PROMPT, 20))
            return 1;
        bench::drain_for(d.terminal, 0.3);
        bare = idle_for(d, -1, nullptr, nullptr, seconds);

        Console console;
        if (!console.start(sysop_program, users, sysop)) return 1;
        std::string cookie = log_in(console.port, password);
        Page board, page;
        if (cookie.empty() || !board.open(console.port, "/ws/board", cookie)) return 1;
        if (!board.next_holding("\"door\":", 5)) return 1;  // the console has found the door
        if (!page.open(console.port, "/ws/node/1", cookie) || !page.next_holding("\"type\":\"screen\"", 5)) return 1;
        board.drain(0.3);
        page.drain(0.3);
        web = idle_for(d, console.pid, &board, &page, seconds);

        // A key from the page to its echo on the page, and the same key on
        // the door's own terminal to its echo there.
        for (int i = 0; i < keys; ++i) {
            bench::drain_quiet(d.terminal, 3);
            page.drain(0.003);
            auto t0 = Clock::now();
            page.send(i % 2 == 0 ? "a" : "\x7f");
            if (!page.next_holding("\"type\":\"screen\"", 2)) break;
            page_echo.push_back(ms_since(t0));
        }
        pty_echo = bench::terminal_echo_ms(d.terminal, keys, [&] { page.drain(0.003); });
        // The page: the Enter typed on the door's terminal, seen by the
        // board view and on the terminal.
        (void)!::write(d.terminal, "bench", 5);
        board.drain(0.2);
        page.drain(0.2);
        bench::drain_for(d.terminal, 0.2);
        std::string got;
        auto t0 = Clock::now();
        (void)!::write(d.terminal, "\r", 1);
        if (board.next_holding("\"paging\":true", 5)) page_board = ms_since(t0);
        if (bench::read_until(d.terminal, got, "Ringing The Sysop!", 5)) page_pty = ms_since(t0);
        (void)!::write(d.terminal, " ", 1);
        d.finish(5);
    }
    fs::remove_all(node);

    std::printf("the door LOCAL in an 80x25 pseudo-terminal and bellcote-sysop --web, pinned to processor %d, "
                "%.0f s idle, %d keys\n",
                cpu, seconds, keys);
    row("door wake-ups idle, the web console's seat attached", web.wakeups, bare.wakeups, "/s", "goal <= 1/s more");
    row("door processor idle, the web console's seat attached", web.cpu_pct, bare.cpu_pct, "%", "goal < 0.3%");
    row("the web console's own wake-ups idle", web.console_wakeups, bare.wakeups, "/s", "floor: the door alone");
    row("the web console's own processor idle", web.console_cpu_pct, bare.cpu_pct, "%", "floor: the door alone");
    row("page key to its echo on the page p50", bench::percentile(page_echo, 0.5), bench::percentile(pty_echo, 0.5),
        "ms", "floor: the door's own terminal");
    row("page key to its echo on the page p99", bench::percentile(page_echo, 0.99), bench::percentile(pty_echo, 0.99),
        "ms", "goal < 5 ms");
    row("reason's Enter to the board view's paging", page_board, page_pty, "ms", "goal < 1000 ms");
    return 0;
}
