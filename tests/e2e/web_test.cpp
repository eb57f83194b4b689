// The sysop's console in a web browser (bellcote-sysop --web), end to end:
// a real door with a telnet caller on loopback, the console on the doors'
// sockets, and headless Chromium as the sysop's browser. Each test has a
// sysop folder, a users file and browser profiles of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/browser.h"
#include "e2e/caller.h"
#include "e2e/harness.h"
#include "e2e/hosted_call.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::Browser;
using e2e::Door;
using e2e::HostedCall;
using e2e::caller_sees;
using e2e::js_string;
using e2e::Node;
using e2e::RunOptions;
using e2e::shell_quote;
using e2e::Wire;
namespace fs = std::filesystem;
constexpr auto npos = std::string::npos;
const std::string PASSWORD = "horse battery staple";

// A program run in the background with its output in a file; ended with
// SIGTERM (then SIGKILL) when the test is done with it.
class Background {
public:
    Background(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const fs::path& out)
        : out_(out) {
        // The environment too is made before the fork.
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) {
            std::string_view kv = *e;
            if (!env.count(std::string(kv.substr(0, kv.find('='))))) envs.emplace_back(kv);
        }
        for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
        std::vector<char*> a = e2e::exec_list(argv), e = e2e::exec_list(envs);
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execve(a[0], a.data(), e.data());
            _exit(127);
        }
    }
    ~Background() { stop(); }
    // The exit code, or -1 when it outlived the wait.
    int wait(std::chrono::milliseconds limit) {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    int stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int code = wait(5s);
        if (code < 0 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return code;
    }
    std::string output() const {
        std::ifstream in(out_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool running() { return pid_ > 0 && wait(0ms) == -1; }

private:
    pid_t pid_ = -1;
    fs::path out_;
};

// The web console on a sysop folder, with one user, on a free loopback port.
struct Console {
    fs::path dir;
    fs::path users;
    std::unique_ptr<Background> server;
    int port = 0;
    std::string base;  // http://127.0.0.1:PORT

    Console(const fs::path& sysop_dir, const fs::path& work, const std::vector<std::string>& extra = {},
            const std::string& listen = "--web=127.0.0.1:0")
        : dir(sysop_dir), users(work / "sysop-users") {
        e2e::run_capture("printf '%s\\n' " + shell_quote(PASSWORD) + " | " + shell_quote(BELLCOTE_SYSOP_BIN) +
                         " --add-user sysop --users " + shell_quote(users.string()) + " 2>&1");
        std::vector<std::string> argv = {BELLCOTE_SYSOP_BIN};
        std::size_t space = listen.find(' ');
        if (space == npos) {
            argv.push_back(listen);
        } else {
            argv.push_back(listen.substr(0, space));
            argv.push_back(listen.substr(space + 1));
        }
        argv.insert(argv.end(), {"--users", users.string()});
        argv.insert(argv.end(), extra.begin(), extra.end());
        server = std::make_unique<Background>(argv, std::map<std::string, std::string>{{"BELLCOTE_SYSOP_DIR", dir.string()}},
                                              work / "console.out");
        const std::string mark = "the web console is at ";
        std::string scheme;
        for (int i = 0; i < 200 && port == 0; ++i) {
            std::string out = server->output();
            std::size_t at = out.find(mark);
            std::size_t colon = at == npos ? npos : out.find("://127.0.0.1:", at);
            if (colon != npos) {
                scheme = out.substr(at + mark.size(), colon - at - mark.size());
                port = std::atoi(out.c_str() + colon + 13);
            }
            if (port == 0) std::this_thread::sleep_for(50ms);
        }
        base = scheme + "://127.0.0.1:" + std::to_string(port);
    }
};

// One HTTP exchange on a fresh connection: the request as given, the
// answer up to its end (or a few seconds).
std::string http(int port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        auto end = Clock::now() + 5s;
        while (Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) {
                if (got.find("\r\n\r\n") != npos) break;  // an upgrade keeps the connection open
                continue;
            }
            char buf[8192];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return got;
}

// A log-in as a script would make it: the session cookie, once a failed
// log-in's wait is over.
std::string log_in_cookie(const Console& c) {
    std::string body = "name=sysop&password=" + std::string("horse+battery+staple");
    for (int tries = 0; tries < 10; ++tries) {
        std::string res = http(c.port, "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(c.port) +
                                           "\r\nOrigin: " + c.base +
                                           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        std::size_t at = res.find("bellcote_session=");
        if (at != npos) return res.substr(at, res.find(';', at) - at);
        if (res.find("Location: /?wait=") == npos) return {};
        std::this_thread::sleep_for(500ms);
    }
    return {};
}

std::string upgrade(const Console& c, const std::string& path, const std::string& origin, const std::string& cookie) {
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(c.port) +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Sec-WebSocket-Version: 13\r\n";
    if (!origin.empty()) req += "Origin: " + origin + "\r\n";
    if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
    return http(c.port, req + "\r\n");
}

bool log_in(Browser& b, const Console& c, const std::string& password = PASSWORD) {
    return b.open(c.base + "/") && b.fill("#name", "sysop") && b.fill("#password", password) && b.click("#login");
}

// The terminal's rows as the page shows them (xterm.js's DOM renderer).
const char* ROWS_JS = "return [...document.querySelectorAll('#terminal .xterm-rows > div')].map(r => r.textContent).join('\\n');";

bool rows_hold(Browser& b, const std::string& text, std::chrono::milliseconds timeout = 10s) {
    return b.wait("return [...document.querySelectorAll('#terminal .xterm-rows > div')].some(r => r.textContent.includes(" +
                      js_string(text) + "));",
                  timeout);
}

// The CSS classes of the cell at a column (from 0) of a row (from 0).
std::string cell_classes(Browser& b, int row, int col) {
    return b.eval("const r = document.querySelectorAll('#terminal .xterm-rows > div')[" + std::to_string(row) +
                  "]; let at = 0; for (const s of r.children) { const n = s.textContent.length; if (" +
                  std::to_string(col) + " < at + n) return s.className; at += n; } return '';");
}

// The whole way: log-in, the caller pages, the board view shows it with a
// notification and the door's tones, attaching shows the door's screen,
// F10 chats both ways, ESC ends it, the caller goes back to the BBS and
// the history lists the page as answered.
TEST(WebConsole, TheSysopAnswersAPageFromTheBrowser) {
    HostedCall call;
    ASSERT_TRUE(call.caller.wait_for("Why do you want to page the Sysop?")) << call.door->screen();
    Console console(call.dir, call.node.dir());
    ASSERT_GT(console.port, 0) << console.server->output();
    Browser b;
    ASSERT_TRUE(b.ready()) << b.error();
    ASSERT_TRUE(log_in(b, console)) << b.error();
    ASSERT_TRUE(b.wait_text("#boards", "node 1")) << b.text("body") << b.error();
    EXPECT_NE(b.text("#boards").find("ANN LEE"), npos) << b.text("#boards");
    std::string cookies = b.cookies();
    for (const char* flag : {"\"httpOnly\": true", "\"sameSite\": \"Strict\"", "\"secure\": false"})
        EXPECT_NE(cookies.find(flag), npos) << flag << " in " << cookies;
    ASSERT_TRUE(b.click("h1"));  // the sysop touches the page: sound may play

    call.caller.send("Help with a door\r");
    ASSERT_TRUE(call.caller.wait_for("Ring 1")) << call.door->screen();
    ASSERT_TRUE(b.wait_text(".node.paging", "Help with a door", 5s)) << b.text("#boards") << b.error();
    EXPECT_NE(b.text(".node.paging").find("PAGING for 0:0"), npos) << b.text(".node.paging");
    ASSERT_TRUE(b.wait("return window.__seen.notes.length > 0;", 5s)) << b.logs();
    EXPECT_EQ(b.eval("return window.__seen.notes[0].title;"), "Node 1 is paging you");
    EXPECT_EQ(b.eval("return window.__seen.notes[0].body;"), "ANN LEE: Help with a door");
    ASSERT_TRUE(b.wait("return window.__seen.tones.some(f => f > 0);", 10s)) << b.eval("return JSON.stringify(window.__seen);");

    ASSERT_TRUE(b.click(".node.paging a.attach"));
    ASSERT_TRUE(b.wait("return location.pathname === '/node/1';")) << b.url();
    ASSERT_TRUE(rows_hold(b, "Why do you want to page the Sysop?")) << b.eval(ROWS_JS) << b.error();
    EXPECT_TRUE(rows_hold(b, "Ringing The Sysop!")) << b.eval(ROWS_JS);
    // The status rows, below the caller's 23: the caller's name on the
    // first, the node number in bright white on black before black on
    // light grey.
    std::string rows = b.eval(ROWS_JS);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= rows.size();) {
        std::size_t nl = rows.find('\n', at);
        lines.push_back(rows.substr(at, nl == npos ? npos : nl - at));
        at = nl == npos ? rows.size() + 1 : nl + 1;
    }
    ASSERT_EQ(lines.size(), 25u) << rows;
    EXPECT_NE(lines[23].find("ANN LEE"), npos) << rows;
    EXPECT_NE(lines[24].find("(Home)=Help"), npos) << rows;
    EXPECT_NE(cell_classes(b, 23, 0).find("xterm-fg-15"), npos) << cell_classes(b, 23, 0);
    EXPECT_NE(cell_classes(b, 23, 2).find("xterm-bg-7"), npos) << cell_classes(b, 23, 2);
    // The prompt in the PC's yellow (14), which is ANSI's bright yellow (11).
    int prompt = 0;
    while (prompt < 23 && lines[prompt].rfind("Why do you want", 0) != 0) ++prompt;
    ASSERT_LT(prompt, 23) << rows;
    EXPECT_NE(cell_classes(b, prompt, 0).find("xterm-fg-11"), npos) << cell_classes(b, prompt, 0);

    // The browser's own F-keys are the door's: F5 from a seat is refused
    // by the door, which says so on this page alone.
    ASSERT_TRUE(b.click("#terminal"));
    ASSERT_TRUE(b.type("\ue035"));  // F5
    EXPECT_TRUE(b.wait_text("#notice", "F5 (the shell) works only at the door's own terminal")) << b.text("#notice");
    EXPECT_EQ(b.eval("return location.pathname;"), "/node/1") << "the browser did not take F5 for itself";

    ASSERT_TRUE(b.click("button[data-key=F10]"));
    ASSERT_TRUE(rows_hold(b, "Press (ESC) to exit chat mode.")) << b.eval(ROWS_JS);
    ASSERT_TRUE(call.caller.wait_for("Sysop CHAT active at")) << call.door->screen();
    ASSERT_TRUE(b.click("#terminal"));
    ASSERT_TRUE(b.type("hello caller"));
    ASSERT_TRUE(caller_sees(call.caller, "hello caller")) << e2e::emulated_screen(call.caller.data());
    call.caller.send("hi sysop");
    ASSERT_TRUE(rows_hold(b, "hi sysop")) << b.eval(ROWS_JS);
    ASSERT_TRUE(b.click("button[data-key=ESC]"));
    ASSERT_TRUE(call.caller.wait_for("Sysop CHAT ended at")) << b.eval(ROWS_JS);
    // The ringing may go on after a chat opened during a ring line: a key
    // of the sysop's ends it.
    if (!call.caller.wait_for("Returning to:", 3s)) {
        ASSERT_TRUE(b.click("#terminal"));
        ASSERT_TRUE(b.type(" "));
        EXPECT_TRUE(call.caller.wait_for("Returning to:")) << b.eval(ROWS_JS);
    }
    EXPECT_EQ(call.door->wait_exit(), 0) << call.door->screen();
    EXPECT_TRUE(b.wait_text("#notice", "The door has ended.")) << b.text("body");
    std::string log = call.node.read("BCDATA/CALLER1");
    EXPECT_NE(log.find("Sysop CHAT active at"), npos) << log;
    EXPECT_NE(log.find("Sysop CHAT ended at"), npos) << log;
    EXPECT_NE(console.server->output().find("sysop logged in from 127.0.0.1"), npos) << console.server->output();
    // The board view's history, from the doors' page log: the page,
    // answered from this seat, after its door has ended.
    ASSERT_TRUE(b.click("#back"));
    ASSERT_TRUE(b.wait_text("#history", "Help with a door")) << b.text("body");
    std::string page = b.text("#history .page");
    EXPECT_NE(page.find("node 1"), npos) << page;
    EXPECT_NE(page.find("ANN LEE"), npos) << page;
    EXPECT_NE(page.find("answered from a seat"), npos) << page;
}

// Only the sysop gets in: a wrong password is refused (and logged with the
// address), a WebSocket opens only with a session and from the console's
// own origin, and a log-out ends the session.
TEST(WebConsole, AWrongPasswordAndAForeignWebSocketAreRefused) {
    Node node;
    Console console(node.path("sysop"), node.dir(), {}, "--web 127.0.0.1:0");
    ASSERT_GT(console.port, 0) << console.server->output();
    Browser b;
    ASSERT_TRUE(b.ready()) << b.error();
    ASSERT_TRUE(log_in(b, console, "not the password")) << b.error();
    ASSERT_TRUE(b.wait_text("#message", "Wrong name or password.")) << b.text("body");
    EXPECT_EQ(b.text("#boards"), "");
    EXPECT_NE(console.server->output().find("failed log-in for \"sysop\" from 127.0.0.1"), npos)
        << console.server->output();

    std::string cookie = log_in_cookie(console);
    ASSERT_FALSE(cookie.empty());
    struct Case {
        const char* what;
        std::string origin, cookie;
        const char* status;
    } cases[] = {
        {"no session", console.base, "", "HTTP/1.1 403"},
        {"a made-up session", console.base, "bellcote_session=" + std::string(64, 'a'), "HTTP/1.1 403"},
        {"another origin", "http://evil.example", cookie, "HTTP/1.1 403"},
        {"no origin", "", cookie, "HTTP/1.1 403"},
        {"the sysop's page", console.base, cookie, "HTTP/1.1 101"},
    };
    for (const Case& c : cases) {
        std::string res = upgrade(console, "/ws/board", c.origin, c.cookie);
        EXPECT_EQ(res.substr(0, 12), c.status) << c.what << ":\n" << res;
    }
    // A form posted from another site's page gets no session either.
    std::string body = "name=sysop&password=horse+battery+staple";
    std::string res = http(console.port, "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(console.port) +
                                             "\r\nOrigin: http://evil.example\r\nContent-Length: " +
                                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    EXPECT_EQ(res.substr(0, 12), "HTTP/1.1 403") << res;
    EXPECT_EQ(res.find("bellcote_session="), npos) << res;
    // A log-out ends the session: its cookie opens nothing after it.
    res = http(console.port, "POST /logout HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(console.port) +
                                 "\r\nOrigin: " + console.base + "\r\nCookie: " + cookie +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_NE(res.find("bellcote_session=; Path=/; Max-Age=0"), npos) << res;
    res = upgrade(console, "/ws/board", console.base, cookie);
    EXPECT_EQ(res.substr(0, 12), "HTTP/1.1 403") << res;
}

// Two browsers logged in at once see the same board and both attach, one
// on a phone's width; F8 from one asks before it throws the caller off.
TEST(WebConsole, TwoBrowsersSeeTheSameBoardAndF8AsksFirst) {
    HostedCall call;
    ASSERT_TRUE(call.caller.wait_for("Why do you want to page the Sysop?")) << call.door->screen();
    Console console(call.dir, call.node.dir());
    ASSERT_GT(console.port, 0) << console.server->output();
    Browser one, two;
    ASSERT_TRUE(one.ready() && two.ready()) << one.error() << two.error();
    ASSERT_TRUE(log_in(one, console) && log_in(two, console)) << one.error() << two.error();
    call.caller.send("Two of us\r");
    ASSERT_TRUE(call.caller.wait_for("Ring 1")) << call.door->screen();
    for (Browser* b : {&one, &two}) {
        ASSERT_TRUE(b->wait_text(".node.paging", "Two of us")) << b->text("#boards");
        EXPECT_NE(b->text(".node.paging").find("ANN LEE"), npos) << b->text("#boards");
    }
    // The other on a phone's width: the terminal's 80 columns fit it.
    ASSERT_TRUE(two.resize(390, 844));
    ASSERT_TRUE(two.click(".node.paging a.attach"));
    ASSERT_TRUE(rows_hold(two, "Ringing The Sysop!")) << two.eval(ROWS_JS);
    const char* fits =
        "const w = document.querySelector('#terminal .xterm-screen').getBoundingClientRect().width;"
        "const page = document.documentElement.clientWidth; return w <= page && w > 0.85 * page;";

    EXPECT_TRUE(two.wait(fits)) << two.eval("return document.querySelector('#terminal .xterm-screen').getBoundingClientRect().width + ' in ' + document.documentElement.clientWidth;");
    // One of them throws the caller off with F8, which asks first.
    ASSERT_TRUE(one.click(".node.paging a.attach"));
    ASSERT_TRUE(rows_hold(one, "Ringing The Sysop!")) << one.eval(ROWS_JS);
    ASSERT_TRUE(one.click("button[data-key=F8]"));
    EXPECT_TRUE(one.wait_text("#confirm", "Throw the caller off (F8)?")) << one.text("body");
    ASSERT_TRUE(one.click("#confirm-no"));
    EXPECT_TRUE(one.wait("return document.getElementById('confirm').hidden;"));
    // Any key of the sysop's would end the ringing: No sent none.
    EXPECT_FALSE(call.caller.wait_for("Returning to:", 1s)) << "No sent nothing";
    ASSERT_TRUE(one.click("button[data-key=F8]"));
    ASSERT_TRUE(one.click("#confirm-yes"));
    EXPECT_EQ(call.door->wait_exit(), 0) << call.door->screen();
    EXPECT_NE(call.node.read("BCDATA/CALLER1").find("Automatic Disconnect Completed!"), npos)
        << call.node.read("BCDATA/CALLER1");
    for (Browser* b : {&one, &two}) EXPECT_TRUE(b->wait_text("#notice", "The door has ended.")) << b->text("body");
}

// What --web refuses before it serves: a users file others can read, and
// an address off this machine without TLS.
TEST(WebConsole, UnsafeSetUpsAreRefused) {
    Node node;
    fs::path users = node.path("users");
    std::string sysop = shell_quote(BELLCOTE_SYSOP_BIN);
    std::string added = e2e::run_capture("printf 'short\\n' | " + sysop + " --add-user sysop --users " +
                                         shell_quote(users.string()) + " 2>&1; echo exit=$?");
    EXPECT_NE(added.find("8 to 1024 characters"), npos) << added;
    EXPECT_NE(added.find("exit=1"), npos) << added;
    added = e2e::run_capture("printf 'long enough\\n' | " + sysop + " --add-user sysop --users " +
                             shell_quote(users.string()) + " 2>&1; echo exit=$?");
    EXPECT_NE(added.find("exit=0"), npos) << added;
    struct stat st {};
    ASSERT_EQ(::stat(users.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod(users.c_str(), 0640);
    std::string served = e2e::run_capture("timeout 10 " + sysop + " --web 127.0.0.1:0 --users " +
                                          shell_quote(users.string()) + " 2>&1; echo exit=$?");
    EXPECT_NE(served.find("others than its owner may read or change it"), npos) << served;
    EXPECT_NE(served.find("exit=1"), npos) << served;
    ::chmod(users.c_str(), 0600);
    served = e2e::run_capture("timeout 10 " + sysop + " --web 0.0.0.0:0 --users " + shell_quote(users.string()) +
                              " 2>&1; echo exit=$?");
    EXPECT_NE(served.find("is not this machine's loopback"), npos) << served;
    EXPECT_NE(served.find("exit=1"), npos) << served;
}

// With a certificate of its own the console serves TLS: the browser logs
// in over https, the cookie is Secure, and plain HTTP gets nothing.
TEST(WebConsole, ItServesTlsWithItsOwnCertificate) {
    Node node;
    std::string cert = node.path("cert.pem").string(), key = node.path("key.pem").string();
    e2e::run_capture("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " + shell_quote(key) +
                     " -out " + shell_quote(cert) + " 2>&1");
    ASSERT_TRUE(fs::exists(cert) && fs::exists(key));
    Console console(node.path("sysop"), node.dir(), {"--cert", cert, "--key", key});
    ASSERT_GT(console.port, 0) << console.server->output();
    ASSERT_EQ(console.base.substr(0, 8), "https://") << console.server->output();
    Browser b({"--ignore-certificate-errors"});
    ASSERT_TRUE(b.ready()) << b.error();
    ASSERT_TRUE(log_in(b, console)) << b.error();
    ASSERT_TRUE(b.wait_text("#boards", "No door serves its console here.")) << b.text("body");
    EXPECT_EQ(b.eval("return location.protocol;"), "https:");
    EXPECT_EQ(b.text("#link"), "live") << "the board's WebSocket is open, over TLS";
    std::string cookies = b.cookies();
    for (const char* flag : {"\"httpOnly\": true", "\"sameSite\": \"Strict\"", "\"secure\": true"})
        EXPECT_NE(cookies.find(flag), npos) << flag << " in " << cookies;
    std::string plain = http(console.port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(plain.find("HTTP/1.1 200"), npos) << plain;
}

// The guide's lines of a code block: the indented lines from the one that
// starts with `first` to the block's end, the indent taken off.
std::vector<std::string> guide_block(const std::string& first) {
    std::ifstream in(std::string(BELLCOTE_SOURCE_DIR) + "/docs/guide.md");
    std::vector<std::string> out;
    bool inside = false;
    for (std::string l; std::getline(in, l);) {
        if (!inside && l == "    " + first) inside = true;
        if (!inside) continue;
        if (!l.empty() && l.rfind("    ", 0) != 0) break;
        out.push_back(l.empty() ? l : l.substr(4));
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// Replaces every `from` in `text`; false when there is none, so that a
// guide that changes its example fails here rather than going untried.
bool replace_all(std::string& text, const std::string& from, const std::string& to) {
    bool any = false;
    for (std::size_t at = 0; (at = text.find(from, at)) != npos; at += to.size()) {
        text.replace(at, from.size(), to);
        any = true;
    }
    return any;
}

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// The guide's reverse proxy, tried as printed with Debian's nginx: its
// site (the certificate and the ports moved into the test), the console
// started with the guide's command line, and the browser on the guide's
// name (resolved to the loopback) logging in, seeing the board and
// answering a page through the proxy, WebSockets included.
TEST(WebConsole, TheGuidesNginxExampleCarriesTheConsole) {
    if (!fs::exists("/usr/sbin/nginx")) GTEST_SKIP() << "nginx is not installed (scripts/deps.sh test installs it)";
    std::vector<std::string> site = guide_block("# /etc/nginx/sites-available/bellcote: the sysop's console at https://bbs.example.org/");
    std::vector<std::string> command = guide_block("bellcote-sysop --web 127.0.0.1:8023 --behind-proxy --origin https://bbs.example.org");
    std::vector<std::string> unit = guide_block("# /etc/systemd/system/bellcote-sysop-web.service");
    ASSERT_GT(site.size(), 10u);
    ASSERT_EQ(command.size(), 1u);
    // The service runs the same command line.
    EXPECT_NE(std::find(unit.begin(), unit.end(), "ExecStart=/usr/local/bin/" + command[0]), unit.end());

    HostedCall call;
    ASSERT_TRUE(call.caller.wait_for("Why do you want to page the Sysop?")) << call.door->screen();
    fs::path work = call.node.path("proxy");
    fs::create_directories(work);
    std::string cert = (work / "fullchain.pem").string(), key = (work / "privkey.pem").string();
    e2e::run_capture("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=bbs.example.org -keyout " +
                     shell_quote(key) + " -out " + shell_quote(cert) + " 2>&1");
    ASSERT_TRUE(fs::exists(cert) && fs::exists(key));
    int proxy_port = free_port();
    ASSERT_GT(proxy_port, 0);
    std::string origin = "https://bbs.example.org:" + std::to_string(proxy_port);

    // The console: the guide's command with a free port and the test's origin.
    std::string line = command[0];
    ASSERT_TRUE(replace_all(line, "--web 127.0.0.1:8023", "--web=127.0.0.1:0"));
    ASSERT_TRUE(replace_all(line, "--origin https://bbs.example.org", "--origin " + origin));
    std::vector<std::string> args;
    for (std::size_t at = 0; at < line.size();) {
        std::size_t sp = line.find(' ', at);
        args.push_back(line.substr(at, sp == npos ? npos : sp - at));
        at = sp == npos ? line.size() : sp + 1;
    }
    ASSERT_EQ(args[0], "bellcote-sysop");
    Console console(call.dir, call.node.dir(), std::vector<std::string>(args.begin() + 2, args.end()), args[1]);
    ASSERT_GT(console.port, 0) << console.server->output();

    std::string conf;
    for (const std::string& l : site) conf += l + "\n";
    ASSERT_TRUE(replace_all(conf, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(proxy_port) + " ssl;"));
    ASSERT_TRUE(replace_all(conf, "/etc/letsencrypt/live/bbs.example.org/fullchain.pem", cert));
    ASSERT_TRUE(replace_all(conf, "/etc/letsencrypt/live/bbs.example.org/privkey.pem", key));
    ASSERT_TRUE(replace_all(conf, "http://127.0.0.1:8023", "http://127.0.0.1:" + std::to_string(console.port)));
    call.node.write("proxy/bellcote.conf", conf);
    std::string w = work.string();
    call.node.write("proxy/nginx.conf", "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + w +
                                            "/nginx.pid;\nerror_log " + w + "/error.log;\nevents { worker_connections 64; }\n"
                                            "http {\n    access_log " + w + "/access.log;\n    client_body_temp_path " + w +
                                            "/body;\n    proxy_temp_path " + w + "/proxy_temp;\n    fastcgi_temp_path " + w +
                                            "/fastcgi;\n    uwsgi_temp_path " + w + "/uwsgi;\n    scgi_temp_path " + w +
                                            "/scgi;\n    include " + w + "/bellcote.conf;\n}\n");
    Background nginx({"/usr/sbin/nginx", "-p", w, "-c", w + "/nginx.conf", "-e", w + "/error.log"}, {}, work / "nginx.out");
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(proxy_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (!up) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(up) << nginx.output() << call.node.read("proxy/error.log");

    Browser b({"--ignore-certificate-errors", "--host-resolver-rules=MAP bbs.example.org 127.0.0.1"});
    ASSERT_TRUE(b.ready()) << b.error();
    Console& c = console;
    c.base = origin;
    ASSERT_TRUE(log_in(b, c, "not the password")) << b.error();
    ASSERT_TRUE(b.wait_text("#message", "Wrong name or password.")) << b.text("body") << call.node.read("proxy/error.log");
    EXPECT_NE(console.server->output().find("failed log-in for \"sysop\" from 127.0.0.1"), npos) << console.server->output();
    std::this_thread::sleep_for(1100ms);  // the wait after one failure
    ASSERT_TRUE(log_in(b, c)) << b.error();
    ASSERT_TRUE(b.wait_text("#boards", "ANN LEE")) << b.text("body") << call.node.read("proxy/error.log");
    call.caller.send("Through the proxy\r");
    ASSERT_TRUE(b.wait_text(".node.paging", "Through the proxy")) << b.text("#boards");
    ASSERT_TRUE(b.click(".node.paging a.attach"));
    ASSERT_TRUE(rows_hold(b, "Ringing The Sysop!")) << b.eval(ROWS_JS) << b.url() << call.node.read("proxy/error.log");
    ASSERT_TRUE(b.click("button[data-key=F10]"));
    ASSERT_TRUE(call.caller.wait_for("Sysop CHAT active at")) << b.eval(ROWS_JS);
    ASSERT_TRUE(b.click("button[data-key=ESC]"));
    ASSERT_TRUE(call.caller.wait_for("Sysop CHAT ended at")) << b.eval(ROWS_JS);
    call.caller.send(" ");
    EXPECT_EQ(call.door->wait_exit(), 0) << call.door->screen();

    // Behind the proxy the cookie is Secure, and only the public origin's
    // forms are taken.
    std::string body = "name=sysop&password=horse+battery+staple";
    auto post = [&](const std::string& from) {
        return http(console.port, "POST /login HTTP/1.1\r\nHost: bbs.example.org:" + std::to_string(proxy_port) +
                                      "\r\nOrigin: " + from + "\r\nX-Forwarded-For: 203.0.113.7, 127.0.0.1\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    };
    std::string res = post(origin);
    EXPECT_NE(res.find("; HttpOnly; SameSite=Strict; Secure"), npos) << res;
    res = post("http://127.0.0.1:" + std::to_string(console.port));
    EXPECT_EQ(res.substr(0, 12), "HTTP/1.1 403") << res;
}

}  // namespace
