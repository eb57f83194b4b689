// The page's events beyond the door, as hosts of today run it (a DOOR32.SYS
// door on the caller's socket, a DOOR.SYS door in the host's cooked
// pseudo-terminal): the sysop's notifier, run without a shell and never
// waited for, and the page log beside the board's caller logs, which
// bellcote-sysop --pages prints. Each test has its own node, sysop folder
// and page log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/caller.h"
#include "e2e/harness.h"
#include "e2e/hosted_call.h"
#include "support/bounded.h"

namespace {

using namespace std::chrono_literals;
using e2e::Door;
using e2e::Node;
using e2e::RunOptions;
using e2e::shell_quote;
using e2e::Wire;
namespace fs = std::filesystem;
constexpr auto npos = std::string::npos;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A notifier that keeps what it was given in a folder of its own per run
// (its arguments one a file, their count, the BELLCOTE_ variables), adds
// the event to a list, and on a page sleeps as a slow push service would.
struct Notified {
    fs::path dir;
    std::string script;
    std::vector<pid_t> sleepers;

    explicit Notified(const Node& node) : dir(node.path("notified")), script(node.path("notify").string()) {
        fs::create_directories(dir);
        std::string d = shell_quote(dir.string());
        node.write("notify", "#!/bin/sh\n"
                             "run=" + d + "/$1.$$; mkdir \"$run\"\n"
                             "i=0; for a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > \"$run/$i\"; done\n"
                             "echo $# > \"$run/count\"\n"
                             "env | grep '^BELLCOTE_' | sort > \"$run/env\"\n"
                             "echo \"$1\" >> " + d + "/order\n"
                             "[ \"$1\" = page ] || exit 0\n"
                             "echo $$ > \"$run/pid.tmp\"; mv \"$run/pid.tmp\" \"$run/pid\"\n"
                             "exec sleep 30\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    ~Notified() {
        for (pid_t pid : sleepers) ::kill(pid, SIGKILL);
    }
    // The folder of the first run of the event once its notifier got going.
    fs::path run(const std::string& event, bool sleeping = false, std::chrono::milliseconds limit = 10s) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec)) {
                std::string name = e.path().filename().string();
                if (name.rfind(event + ".", 0) == 0 && fs::exists(e.path() / (sleeping ? "pid" : "env"))) return e.path();
            }
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }
    std::string order() const { return e2e::run_capture("cat " + shell_quote((dir / "order").string()) + " 2>/dev/null"); }
};

std::string read(const fs::path& p) { return e2e::run_capture("cat " + shell_quote(p.string())); }

RunOptions host_run(const Node& node, const Notified& n) {
    RunOptions o = e2e::seat_run(node, node.path("sysop"));
    o.env["BELLCOTE_NOTIFY"] = n.script;
    o.unset_env.push_back("BELLCOTE_PAGE_LOG");
    return o;
}

// The Done-when of the notifier, end to end: a caller's reason full of
// shell syntax reaches the notifier as one argument and runs nothing; the
// ringing starts while the notifier sleeps; the notifier has nothing of
// the door's but its three standard descriptors, on /dev/null, in a
// session of its own; a seat's answer and a later missed page come after
// the pages in their order, in the notifier and in the page log, which
// bellcote-sysop --pages prints.
TEST(Notifier, EventsComeInTheirOrderAndNothingOfTheCallerRuns) {
    Node node;
    node.plain_config();
    Notified notified(node);
    fs::path pwned = node.path("pwned");
    const std::string reason = "$(touch " + pwned.string() + "); \"quoted\" 'x' \\ ;";
    ASSERT_LE(reason.size(), 65u);
    std::vector<std::string> expected = {"page", "answered"};

    {  // A DOOR32.SYS door on the caller's socket; the sysop answers at a seat.
        fs::path port_file = node.path("host.port");
        RunOptions o = host_run(node, notified);
        o.wrapper = e2e::modern_host(port_file, node.path("DOOR32.SYS"), 1, 4);
        o.args = {"--dropfile", "C:\\DOOR32.SYS", "C:\\BELLCOTE.CFG"};
        Door door(node, o);
        Wire caller;
        int port = e2e::read_port(port_file);
        ASSERT_GT(port, 0) << door.screen();
        ASSERT_TRUE(caller.dial(port));
        caller.strip_telnet = true;
        ASSERT_TRUE(caller.wait_for("Why do you want to page the Sysop?")) << door.screen();
        caller.send(reason + "\r");
        auto typed = std::chrono::steady_clock::now();
        ASSERT_TRUE(caller.wait_for("Ring 1", 10s)) << door.screen();
        EXPECT_LT(std::chrono::steady_clock::now() - typed, 10s);
        fs::path page = notified.run("page", true);
        ASSERT_FALSE(page.empty()) << "no page reached the notifier";
        pid_t pid = std::stoi(read(page / "pid"));
        notified.sleepers.push_back(pid);
        // Ringing while the notifier sleeps: the door did not wait for it.
        ASSERT_TRUE(caller.wait_for("Ring 2", 10s)) << door.screen();
        EXPECT_EQ(::kill(pid, 0), 0) << "the notifier still sleeps";

        EXPECT_EQ(read(page / "count"), "4\n");
        EXPECT_EQ(read(page / "1"), "page");
        EXPECT_EQ(read(page / "2"), "1");
        EXPECT_EQ(read(page / "3"), "ANN LEE");
        EXPECT_EQ(read(page / "4"), reason);
        std::string env = read(page / "env");
        EXPECT_NE(env.find("BELLCOTE_EVENT=page\n"), npos) << env;
        EXPECT_NE(env.find("BELLCOTE_NODE=1\n"), npos) << env;
        EXPECT_NE(env.find("BELLCOTE_CALLER=ANN LEE\n"), npos) << env;
        EXPECT_NE(env.find("BELLCOTE_REASON=" + reason + "\n"), npos) << env;
        EXPECT_NE(env.find("BELLCOTE_BOARD=Testhost 1.0\n"), npos) << env;
        EXPECT_EQ(bct::descriptors_once_asleep(pid), (std::set<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
        EXPECT_EQ(::getsid(pid), pid);

        e2e::Pane seat("BELLCOTE_SYSOP_DIR=" + shell_quote(node.path("sysop").string()) +
                           " LANG=C.UTF-8 TERM=tmux-256color " + shell_quote(BELLCOTE_SYSOP_BIN) + " --attach 1; sleep 600",
                       80, 25);
        ASSERT_TRUE(seat.wait_for("Ringing The Sysop!")) << seat.screen();
        seat.key("F10");
        ASSERT_TRUE(caller.wait_for("Sysop CHAT active at")) << door.screen();
        seat.key("Escape");
        ASSERT_TRUE(caller.wait_for("Sysop CHAT ended at")) << seat.screen();
        // F10 taken while a ring line was shown chats inside the ringing,
        // which then goes on: the seat's key ends it.
        if (!caller.wait_for("Returning to:", 3s)) {
            expected.insert(expected.end(), {"page", "answered"});
            seat.type(" ");
            ASSERT_TRUE(caller.wait_for("Returning to:")) << seat.screen();
        }
        EXPECT_EQ(door.wait_exit(), 0) << door.screen();
    }
    fs::path answered = notified.run("answered");
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(read(answered / "3"), "ANN LEE");
    EXPECT_NE(read(answered / "env").find("BELLCOTE_HOW=seat\n"), npos) << read(answered / "env");

    {  // A DOOR.SYS door in the host's cooked pseudo-terminal: nobody answers.
        node.write("BELLCOTE.CFG", "I\r\n1\r\n\r\n3\r\n800\r\n1000\r\n20\r\n");
        node.write("DOOR.SYS", e2e::door_sys());
        RunOptions o = host_run(node, notified);
        o.args = {"--dropfile", "C:\\DOOR.SYS", "--line", "stdio", "C:\\BELLCOTE.CFG"};
        Door caller(node, o);  // the pane is the caller's terminal
        ASSERT_TRUE(caller.wait_for("Why do you want to page the Sysop?")) << caller.screen();
        caller.type("Anyone there?");
        caller.key("Enter");
        ASSERT_TRUE(caller.wait_for("Maximum Number of Rings Reached!")) << caller.screen();
        caller.key("Enter");
        EXPECT_EQ(caller.wait_exit(), 0) << caller.screen();
    }
    expected.insert(expected.end(), {"page", "missed"});
    ASSERT_FALSE(notified.run("missed").empty());
    EXPECT_EQ(lines_of(notified.order()), expected);
    EXPECT_FALSE(fs::exists(pwned));

    // The page log, beside the board's caller logs, has the same events.
    std::vector<std::string> logged = lines_of(node.read("BCDATA/PAGES.LOG"));
    ASSERT_EQ(logged.size(), expected.size()) << node.read("BCDATA/PAGES.LOG");
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(logged[i].find("\"event\":\"" + expected[i] + "\""), npos) << i << ": " << logged[i];
    EXPECT_NE(logged[1].find("\"caller\":\"ANN LEE\""), npos) << logged[1];
    EXPECT_NE(logged[1].find("\"how\":\"seat\",\"user\":\"root\""), npos) << logged[1];
    EXPECT_NE(logged.back().find("\"caller\":\"BOB STONE\""), npos) << logged.back();
    EXPECT_NE(logged.back().find("\"reason\":\"Anyone there?\""), npos) << logged.back();

    std::string pages = e2e::run_capture("env -u BELLCOTE_PAGE_LOG BELLCOTE_SYSOP_DIR=" +
                                         shell_quote(node.path("sysop").string()) + " " + shell_quote(BELLCOTE_SYSOP_BIN) + " --pages --board " +
                                         shell_quote(node.path("BCDATA").string()) + " 2>&1; echo exit=$?");
    std::vector<std::string> shown = lines_of(pages);
    ASSERT_EQ(shown.size(), expected.size() + 2) << pages;
    EXPECT_EQ(shown[0], "Page log " + fs::canonical(node.path("BCDATA/PAGES.LOG")).string()) << pages;
    EXPECT_NE(shown[1].find("  node 1  page  ANN LEE  reason: " + reason), npos) << pages;
    EXPECT_NE(shown[2].find("  node 1  answered at a seat (root)  ANN LEE"), npos) << pages;
    EXPECT_NE(shown[shown.size() - 2].find("  node 1  missed  BOB STONE, HARBOUR TOWN, ME  reason: Anyone there?"), npos)
        << pages;
    EXPECT_EQ(shown.back(), "exit=0");
}

}  // namespace
