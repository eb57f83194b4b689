// The sysop's notifier as the door starts it, for real: a script of the
// test's that records its arguments and environment and then sleeps, so
// that its descriptors and session can be read from outside while it runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/notifier.h"
#include "platform/host/seam.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#include "support/bounded.h"
#include "support/fresh_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace bc;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> g_notes;
void keep_note(std::string_view text) { g_notes.emplace_back(text); }

const std::string HOSTILE = "$(touch PWNED); \"quoted\" 'x' \\ ;";

class Notifier : public bct::FreshPlatform {
protected:
    void SetUp() override {
        FreshPlatform::SetUp();
        g_notes.clear();
        host_set_note_hook(keep_note);
    }
    void TearDown() override {
        for (pid_t pid : started_) ::kill(pid, SIGKILL);
        for (auto end = std::chrono::steady_clock::now() + 5s; notifier_runs() > 0 && std::chrono::steady_clock::now() < end;)
            notifier_reap();
        host_set_note_hook(nullptr);
        FreshPlatform::TearDown();
    }
    // A program that writes each argument to argN, the event's variables
    // to env, its process id to pid, and then sleeps as a slow notifier does.
    std::string probe(const std::string& then = "exec sleep 30") {
        std::string d = tmp_.path().string();
        tmp_.write("probe", "#!/bin/sh\n"
                            "cd '" + d + "'\n"
                            "i=0; for a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > arg$i; done\n"
                            "env | grep '^BELLCOTE_' | sort > env\n"
                            "echo $$ > pid.tmp && mv pid.tmp pid\n" +
                                then + "\n");
        fs::permissions(tmp_.path("probe"), fs::perms::owner_all);
        return tmp_.path("probe").string();
    }
    bool appears(const std::string& name, std::chrono::milliseconds limit = 5s) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (fs::exists(tmp_.path(name))) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Reaps until a note holds the text.
    bool noted(const std::string& part, std::chrono::milliseconds limit = 5s) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            notifier_reap();
            for (const std::string& n : g_notes)
                if (n.find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    pid_t started_pid() {
        pid_t pid = std::stoi(tmp_.read("pid"));
        started_.push_back(pid);
        return pid;
    }
    bct::TempDir tmp_{"notifier"};
    std::vector<pid_t> started_;
};

TEST_F(Notifier, ArgumentsArriveAsTheyAreAndNothingOfTheDoorComesAlong) {
    // A descriptor of the door's that a careless start would hand on: the
    // caller's socket, open without close-on-exec.
    int caller[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, caller), 0);
    host_env_put("BELLCOTE_EVENT", "stale");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(notifier_start(probe(), {"page", "3", "ANN LEE", HOSTILE},
                               {{"BELLCOTE_EVENT", "page"}, {"BELLCOTE_REASON", HOSTILE}}, "page"));
    // It sleeps 30 s once going: far below that, the door never waits for it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << "the door waited for it";
    ASSERT_TRUE(appears("pid"));
    pid_t pid = started_pid();
    EXPECT_EQ(tmp_.read("arg1"), "page");
    EXPECT_EQ(tmp_.read("arg2"), "3");
    EXPECT_EQ(tmp_.read("arg3"), "ANN LEE");
    EXPECT_EQ(tmp_.read("arg4"), HOSTILE);
    EXPECT_FALSE(fs::exists(tmp_.path("arg5")));
    EXPECT_EQ(tmp_.read("env"), "BELLCOTE_EVENT=page\nBELLCOTE_REASON=" + HOSTILE + "\n");
    EXPECT_FALSE(fs::exists(tmp_.path("PWNED")));
    EXPECT_FALSE(fs::exists(fs::current_path() / "PWNED"));

    // Once it sleeps: its three standard descriptors on /dev/null, no other,
    // and a session of its own.
    EXPECT_EQ(bct::descriptors_once_asleep(pid), (std::set<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_EQ(notifier_runs(), 1u);

    // Ended from outside: the door notes how it ended.
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(noted("Notifier " + tmp_.path("probe").string() + " (page): failed: ended by signal 15"))
        << (g_notes.empty() ? "" : g_notes.back());
    EXPECT_EQ(notifier_runs(), 0u);
    ::close(caller[0]);
    ::close(caller[1]);
}

struct Failure {
    const char* name;
    const char* program;  // in the test's folder
    const char* script;   // its text; null: not there
    const char* note;
};

class Failures : public Notifier, public ::testing::WithParamInterface<Failure> {};

TEST_P(Failures, AreNotedAndTheDoorGoesOn) {
    const Failure& f = GetParam();
    std::string program = tmp_.path(f.program).string();
    if (f.script) {
        tmp_.write(f.program, f.script);
        fs::permissions(program, fs::perms::owner_all);
    }
    notifier_start(program, {"missed", "1", "ANN LEE", "why"}, {}, "missed");
    EXPECT_TRUE(noted("Notifier " + program + " (missed): " + f.note)) << (g_notes.empty() ? "no note" : g_notes.back());
    EXPECT_EQ(notifier_runs(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Failures,
    ::testing::Values(Failure{"Missing", "nothing-here", nullptr, "cannot be started: No such file or directory"},
                      Failure{"NotAProgram", "plain.txt", "just text\n", "cannot be started: Exec format error"},
                      Failure{"ExitsBadly", "bad", "#!/bin/sh\nexit 3\n", "failed: exit status 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Notifier, AProgramThatEndsWellIsNotNoted) {
    notifier_start(probe("exit 0"), {"answered", "1", "ANN LEE", "why"}, {}, "answered");
    ASSERT_TRUE(appears("pid"));
    for (auto end = std::chrono::steady_clock::now() + 5s; notifier_runs() > 0 && std::chrono::steady_clock::now() < end;) {
        notifier_reap();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(notifier_runs(), 0u);
    EXPECT_TRUE(g_notes.empty()) << g_notes.front();
}

TEST_F(Notifier, AForkThatFailsIsNotedAtOnce) {
    seam_fail(SysCall::Fork, EAGAIN);
    EXPECT_FALSE(notifier_start(probe(), {"page", "1", "ANN LEE", "why"}, {}, "page"));
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_NE(g_notes[0].find("(page): cannot be started: Resource temporarily unavailable"), std::string::npos)
        << g_notes[0];
    EXPECT_EQ(notifier_runs(), 0u);
}

// Notifiers that never end do not pile up without end.
TEST_F(Notifier, RunsThatHangAreBounded) {
    tmp_.write("hang", "#!/bin/sh\nexec sleep 30\n");
    fs::permissions(tmp_.path("hang"), fs::perms::owner_all);
    std::string p = tmp_.path("hang").string();
    for (std::size_t i = 0; i < NOTIFIER_RUNS_MAX; ++i) ASSERT_TRUE(notifier_start(p, {"page"}, {}, "page"));
    for (const NotifierRun& r : pf().page_events.runs) started_.push_back(r.pid);
    EXPECT_FALSE(notifier_start(p, {"page"}, {}, "page"));
    ASSERT_FALSE(g_notes.empty());
    EXPECT_NE(g_notes.back().find("(page): not run, 16 runs of it have not ended"), std::string::npos) << g_notes.back();
}

}  // namespace
