#include "support/watchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bct {

namespace {

using Clock = std::chrono::steady_clock;

struct Finished {
    std::string suite, name;
    bool passed;
    double seconds;
};

std::vector<std::function<void()>>& fire_hooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

std::string xml_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Where GoogleTest would write its XML report, empty for none.
std::string report_path() {
    std::string out = ::testing::GTEST_FLAG(output);
    if (out.rfind("xml", 0) != 0) return {};
    std::string where = out.size() > 4 && out[3] == ':' ? out.substr(4) : "test_detail.xml";
    if (!where.empty() && where.back() == '/') {
        char exe[4096] = {};
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string name = n > 0 ? std::filesystem::path(std::string(exe, static_cast<std::size_t>(n))).filename().string()
                                 : std::string("test");
        where += name + ".xml";
    }
    return where;
}

// Never destroyed, its thread never joined: a child process forked by a
// test, where the thread does not exist, ends without touching it.
class Watchdog {
public:
    explicit Watchdog(int bound_s) : bound_(bound_s), report_(report_path()) {
        std::thread([this] { watch(); }).detach();
    }

    void OnTestStart(const ::testing::TestInfo& t) {
        std::lock_guard<std::mutex> l(m_);
        suite_ = t.test_suite_name();
        name_ = t.name();
        started_ = Clock::now();
        running_ = true;
        cv_.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo& t) {
        std::lock_guard<std::mutex> l(m_);
        running_ = false;
        const ::testing::TestResult* r = t.result();
        if (!r->Skipped())
            done_.push_back({t.test_suite_name(), t.name(), !r->Failed(),
                             std::chrono::duration<double>(Clock::now() - started_).count()});
    }

private:
    void watch() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            if (!running_) {
                cv_.wait(l);
                continue;
            }
            auto deadline = started_ + std::chrono::seconds(bound_);
            if (Clock::now() < deadline) {
                cv_.wait_until(l, deadline);
                continue;
            }
            fire();
        }
    }

    [[noreturn]] void fire() {
        const std::string test = suite_ + "." + name_;
        std::fprintf(stderr, "\n[ TIMEOUT  ] %s ran past its bound of %d s: the test binary ends here\n", test.c_str(),
                     bound_);
        std::fflush(stderr);
        std::fflush(stdout);
        write_report(test);
        for (auto& fn : fire_hooks()) fn();
        ::_exit(1);
    }

    // The tests so far, and the one that hung as a failure, in the layout
    // of GoogleTest's own report.
    void write_report(const std::string& test) const {
        if (report_.empty()) return;
        std::ofstream f(report_, std::ios::trunc);
        int failures = 1;
        for (const Finished& d : done_) failures += d.passed ? 0 : 1;
        f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" << done_.size() + 1 << "\" failures=\""
          << failures << "\" name=\"AllTests\">\n<testsuite name=\"watchdog\">\n";
        for (const Finished& d : done_) {
            f << "<testcase name=\"" << xml_escaped(d.name) << "\" classname=\"" << xml_escaped(d.suite)
              << "\" status=\"run\" result=\"completed\" time=\"" << d.seconds << "\"";
            if (d.passed) f << "/>\n";
            else f << "><failure message=\"failed\"/></testcase>\n";
        }
        f << "<testcase name=\"" << xml_escaped(name_) << "\" classname=\"" << xml_escaped(suite_)
          << "\" status=\"run\" result=\"completed\"><failure message=\"" << xml_escaped(test)
          << " ran past its bound of " << bound_ << " s\"/></testcase>\n</testsuite>\n</testsuites>\n";
    }

    const int bound_;
    const std::string report_;
    std::mutex m_;
    std::condition_variable cv_;
    bool running_ = false;
    std::string suite_, name_;
    Clock::time_point started_;
    std::vector<Finished> done_;
};

// GoogleTest owns and deletes its listeners: this one only passes the
// events on.
class Listener : public ::testing::EmptyTestEventListener {
public:
    explicit Listener(Watchdog* w) : w_(w) {}
    void OnTestStart(const ::testing::TestInfo& t) override { w_->OnTestStart(t); }
    void OnTestEnd(const ::testing::TestInfo& t) override { w_->OnTestEnd(t); }

private:
    Watchdog* w_;
};

}  // namespace

void install_watchdog(int bound_s) {
    if (const char* e = std::getenv("BELLCOTE_TEST_BOUND_S")) {
        int v = std::atoi(e);
        if (v > 0) bound_s = v;
    }
    static Watchdog* const watchdog = new Watchdog(bound_s);
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener(watchdog));
}

void watchdog_at_fire(std::function<void()> fn) { fire_hooks().push_back(std::move(fn)); }

}  // namespace bct
