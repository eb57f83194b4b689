#include "fuzz_node.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "door/paging.h"
#include "input/input_state.h"
#include "lifecycle/door_state.h"
#include "lifecycle/hooks.h"
#include "lifecycle/startup.h"
#include "pcbfiles/pcb_state.h"
#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#include "runtime/util.h"

namespace bcf {

namespace fs = std::filesystem;

namespace {

struct Exited {
    int code;
};

[[noreturn]] void throw_exit(int code) { throw Exited{code}; }

// The folder that stands for drive C, made once per process and removed at
// its exit. Never destroyed: the exit hook still needs it.
const fs::path& drive_c() {
    static const fs::path* dir = [] {
        // In memory where the host has it: every input copies the node afresh.
        std::string tmpl = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
        tmpl += "/bellcote-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl.data())) fail("cannot make a temporary folder");
        return new fs::path(tmpl);
    }();
    static const bool removed_at_exit = [] {
        std::atexit([] {
            std::error_code ec;
            fs::current_path("/", ec);
            fs::remove_all(*dir, ec);
        });
        return true;
    }();
    (void)removed_at_exit;
    return *dir;
}

// Writes a whole file with plain system calls, each retried when a signal
// interrupts it: libFuzzer's time-out alarm interrupts calls all the time,
// and std::filesystem::copy gives up on the first EINTR.
void write_whole(const fs::path& path, std::string_view bytes) {
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) fail("cannot write " + path.string() + ": " + std::strerror(errno));
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write " + path.string() + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The example node, read once: each folder and file by its path inside.
struct NodeEntry {
    fs::path rel;
    bool folder;
    std::string bytes;
};

const std::vector<NodeEntry>& example_node() {
    static const std::vector<NodeEntry> entries = [] {
        const fs::path src = fs::path(BELLCOTE_SOURCE_DIR) / "examples" / "node1";
        std::vector<NodeEntry> v;
        for (const auto& e : fs::recursive_directory_iterator(src)) {
            NodeEntry n{e.path().lexically_relative(src), e.is_directory(), {}};
            if (!n.folder) {
                std::ifstream f(e.path(), std::ios::binary);
                std::stringstream ss;
                ss << f.rdbuf();
                n.bytes = ss.str();
                if (n.bytes.size() != e.file_size()) fail("cannot read " + e.path().string());
            }
            v.push_back(std::move(n));
        }
        // Folders before what they hold.
        std::sort(v.begin(), v.end(), [](const NodeEntry& a, const NodeEntry& b) { return a.rel < b.rel; });
        return v;
    }();
    return entries;
}

std::unique_ptr<bc::Platform> g_platform;

// A wait that lasts this long ends the call; one that lasts longer still is a hang.
constexpr std::int64_t END_CALL_AFTER_US = std::int64_t{5} * 60 * 1000000;
constexpr std::int64_t HANG_AFTER_US = std::int64_t{60} * 60 * 1000000;
std::int64_t g_run_start_us = 0;

void watch_wait() {
    std::int64_t waited = bc::host_monotonic_us() - g_run_start_us;
    if (waited > END_CALL_AFTER_US) bc::input_state().forced_logoff = true;
    if (waited > END_CALL_AFTER_US + HANG_AFTER_US) fail("a wait goes on after the call ended");
}

}  // namespace

void fail(const std::string& what) {
    std::fprintf(stderr, "FUZZ FAULT: %s\n", what.c_str());
    std::abort();
}

std::vector<std::string> split(const std::uint8_t* data, std::size_t size, std::size_t parts) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> out;
    while (out.size() + 1 < parts) {
        std::size_t at = all.find(SEPARATOR);
        if (at == std::string_view::npos) break;
        out.emplace_back(all.substr(0, at));
        all.remove_prefix(at + SEPARATOR.size());
    }
    out.emplace_back(all);
    out.resize(parts);
    return out;
}

Node::Node() {
    const fs::path& dir = drive_c();
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(dir, ec);
    fs::create_directory(dir);
    for (const NodeEntry& e : example_node()) {
        if (e.folder)
            fs::create_directories(dir / e.rel);
        else
            write_whole(dir / e.rel, e.bytes);
    }
    fs::current_path(dir);

    g_platform = std::make_unique<bc::Platform>();
    bc::platform_install(g_platform.get());
    bc::door_state_reset();
    bc::register_framework_hooks();
    bc::host_env_isolate();
    bc::set_exit_hook(throw_exit);
    bc::LocalTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 22;
    t.hour = 12;
    bc::host_use_virtual_clock(t);
    bc::host_idle_add(-1, nullptr, watch_wait);
    bc::term_set_height(25);
    // No command is ever run: whatever a mutated file names.
    bc::seam_fail(bc::SysCall::Fork, EPERM, 1000);
    env("BELLCOTE_DRIVE_C", dir.string());
    env("BELLCOTE_SPEAKER", "none");
    args({"C:\\BELLCOTE.CFG", "C:\\"});
}

Node::~Node() {
    bc::platform_install(nullptr);
    g_platform.reset();
    bc::door_state_reset();
}

void Node::write(const std::string& name, std::string_view bytes) const { write_whole(drive_c() / name, bytes); }

std::string Node::read(const std::string& name) const {
    std::ifstream f(drive_c() / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool Node::exists(const std::string& name) const { return fs::exists(drive_c() / name); }

void Node::env(const std::string& name, const std::string& value) const { bc::host_env_put(name, value); }

void Node::args(const std::vector<std::string>& a) const { bc::host_set_test_args(a); }

void Node::keys(std::string_view bytes) const { bc::term_script_bytes(bytes); }

int Node::run(const std::function<void()>& fn) const {
    g_run_start_us = bc::host_monotonic_us();
    try {
        fn();
    } catch (const Exited& e) {
        return e.code;
    }
    return -1;
}

}  // namespace bcf

namespace bcf {

bool open_example_door(const Node& n) {
    n.env("NOCD", "1");
    return n.run([] {
               bc::program_startup();
               bc::open_door();
           }) == -1;
}

namespace {

// The name is empty (not loaded yet) or ends in USERS, the node's file.
bool names_users(std::string_view name) {
    if (name.empty()) return true;
    std::size_t cut = name.find_last_of("\\:/");
    std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
    if (last.size() != 5) return false;
    for (std::size_t i = 0; i < 5; ++i)
        if (std::toupper(static_cast<unsigned char>(last[i])) != "USERS"[i]) return false;
    return true;
}

}  // namespace

void run_door(const Node& n, std::uint8_t flags, std::string_view keys, bool local_keys) {
    if (flags & 1) n.env("NOCD", "1");
    static const char* const MODES[] = {"", "G", "N", "R"};
    std::vector<std::string> a = {"C:\\BELLCOTE.CFG", "C:\\"};
    const char* mode = MODES[(flags >> 1) & 3];
    if (*mode) a.emplace_back(mode);
    bool local = flags & 8;
    if (local) a.emplace_back("LOCAL");
    n.args(a);
    if (flags & 16) {
        bc::LocalTime t;
        t.year = 2026;
        t.month = 12;
        t.day = 22;
        t.hour = 23;
        t.minute = 30;
        bc::host_use_virtual_clock(t);
    }
    if (local_keys) n.keys(keys.empty() ? std::string_view("help me\rY ") : keys);

    const std::string sys = n.read("PCBOARD.SYS"), users = n.read("USERS");
    int code = n.run([] {
        bc::program_startup();
        bc::door_main();
    });
    if (std::getenv("BELLCOTE_FUZZ_VERBOSE"))
        std::fprintf(stderr, "exit code %d\n%s", code, n.read("$door.err").c_str());
    if (code != 0 && code != 99) fail("exit code " + std::to_string(code));
    std::string sys_after = n.read("PCBOARD.SYS"), users_after = n.read("USERS");
    // A PCBOARD.DAT that names another users file makes the node's USERS
    // a file like any other (the caller log, say).
    const bool users_named = names_users(bc::heap_text(bc::pcbfiles_state().cfg.users_file).view());
    if (users_named && users_after.size() != users.size()) fail("the users file changed its size");
    if (code == 99) {
        if (sys_after != sys) fail("a fatal exit changed PCBOARD.SYS");
        if (users_named && users_after != users) fail("a fatal exit changed the users file");
    } else if (!local && sys_after.size() != sys.size()) {
        // Every byte read is written back, those past the 144 as they were.
        fail("PCBOARD.SYS written back with " + std::to_string(sys_after.size()) + " bytes");
    } else if (!local && sys.size() > 144 && sys_after.compare(144, std::string::npos, sys, 144) != 0) {
        fail("PCBOARD.SYS lost its bytes past the 144");
    }
}

}  // namespace bcf
