#include "support/scripted.h"

#include <unistd.h>

#include "display/display_state.h"
#include "lifecycle/startup.h"
#include "pcbfiles/pcb_state.h"
#include "platform/host/sound.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#include "platform/video/video.h"
#include "runtime/errors.h"

namespace bct {

namespace {

struct Timed {
    std::int64_t due_us;
    std::function<void()> fn;
};

// The idle hook runs as a plain function; the pending actions of the one
// test that runs at a time live here.
std::vector<Timed>* g_timed = nullptr;

void run_due() {
    if (!g_timed) return;
    std::int64_t now = bc::host_monotonic_us();
    for (std::size_t i = 0; i < g_timed->size();) {
        if ((*g_timed)[i].due_us <= now) {
            auto fn = std::move((*g_timed)[i].fn);
            g_timed->erase(g_timed->begin() + static_cast<long>(i));
            fn();
        } else {
            ++i;
        }
    }
}

std::vector<Timed> g_timed_store;

}  // namespace

void Scripted::SetUp() {
    FreshPlatform::SetUp();
    set_time(12, 0, 0);
    bc::term_set_height(25);
    g_timed_store.clear();
    g_timed = &g_timed_store;
    bc::host_idle_add(-1, nullptr, run_due);

    tmp_.emplace("test");
    dir_ = tmp_->path();
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
}

void Scripted::TearDown() {
    fs::current_path(old_cwd_);
    tmp_.reset();
    g_timed = nullptr;
    g_timed_store.clear();
    FreshPlatform::TearDown();
}

void Scripted::set_time(int hour, int minute, int second, int year, int month, int day) {
    set_clock(year, month, day, hour, minute, second);
    start_us_ = bc::host_monotonic_us();
}

int Scripted::run(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ExitCalled& e) {
        return e.code;
    }
    return -1;
}

void Scripted::keys(const std::string& text) {
    for (unsigned char c : text) bc::term_script_key(c);
}

void Scripted::key(std::uint16_t pc_key) { bc::term_script_key(pc_key); }

void Scripted::at_ms(std::int64_t ms, std::function<void()> fn) {
    g_timed_store.push_back({bc::host_monotonic_us() + ms * 1000, std::move(fn)});
}

void Scripted::env(const std::string& name, const std::string& value) { bc::host_env_put(name, value); }

void Scripted::args(const std::vector<std::string>& a) { bc::host_set_test_args(a); }

std::string Scripted::row(int r) const { return screen_row(r); }

std::string Scripted::screen() const {
    std::string out;
    for (int r = 1; r <= bc::video_rows(); ++r) {
        if (r > 1) out += "\n";
        out += row(r);
    }
    return out;
}

std::uint8_t Scripted::attr(int col, int row) const { return bc::video_attr(col - 1, row - 1); }

void Scripted::write_file(const std::string& name, const std::string& content) const { tmp_->write(name, content); }

std::string Scripted::read_file(const std::string& name) const { return tmp_->read(name); }

void Scripted::start_door() { bc::program_startup(); }

void Scripted::capture_output() {
    bc::debug_log_close();
    std::error_code ec;
    fs::remove(path("CAPTURE.OUT"), ec);
    bc::pcbfiles_state().debug_log_name = "CAPTURE.OUT";
    bc::debug_log_open();
}

std::string Scripted::captured() {
    // The log is buffered until it is closed; what follows starts afresh.
    std::string s;
    if (bc::display_state().debug_on) {
        bc::debug_log_close();
        s = read_file("CAPTURE.OUT");
        capture_output();
    }
    return s;
}

std::int64_t Scripted::elapsed_ms() const { return (bc::host_monotonic_us() - start_us_) / 1000; }

}  // namespace bct
