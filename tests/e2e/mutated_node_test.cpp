// The real program on node files with random damage: PCBOARD.SYS, the users
// file, PCBOARD.DAT and the door's configuration, changed a few bytes or
// lines at a time. Every run must end in an orderly exit (0) or a fatal exit
// (99), and a fatal exit leaves the interface files as they were.
//
// BELLCOTE_MUTATE_RUNS sets the number of runs (the test command runs a
// few), BELLCOTE_MUTATE_SEED the first seed, BELLCOTE_MUTATE_BIN another
// build of the program (for example the sanitizer build). A failing run
// keeps its node folder and names the seed that makes it again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The order matters: the test indexes its saved copies by position, 0 for PCBOARD.SYS, 1 for
// USERS, and 2 and 3 for the two files that must stay byte for byte the same.
const char* const FILES[] = {"PCBOARD.SYS", "USERS", "PCBOARD.DAT", "BELLCOTE.CFG"};

// An empty variable counts as unset. Text that is not a number becomes 0 through atoi, and as a
// run count that means no runs.
int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// Each piece keeps its newline, so joining the pieces gives back the same bytes. "a\nb" gives
// "a\n" and "b"; an empty string gives no lines.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t nl = s.find('\n', start);
        std::size_t end = nl == std::string::npos ? s.size() : nl + 1;
        out.push_back(s.substr(start, end - start));
        start = end;
    }
    return out;
}

// One random change to the bytes; `what` says which.
std::string mutate(std::string s, std::mt19937& rng, std::string& what) {
    // Draws an index from 0 to n - 1. The check for 0 keeps n - 1 from wrapping round to the
    // largest size_t.
    auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    static const char SPECIAL[] = {'\0', '\x1A', '\r', '\n', '\xFF', '-', '@', '$', ' ', '9', ',', '#', '\x1B'};
    // The position may equal the size, one past the last byte. Inserting there appends, erasing or
    // cutting there changes nothing, and the cases that overwrite a byte test for it first.
    std::size_t at = pick(s.size() + 1);
    switch (pick(9)) {
    case 0:
        if (at < s.size()) s[at] = static_cast<char>(pick(256));
        what += " byte@" + std::to_string(at);
        break;
    case 1:
        // Flips one of the eight bits: with bit 5, 'A' (0x41) becomes 'a' (0x61).
        if (at < s.size()) s[at] = static_cast<char>(s[at] ^ (1 << pick(8)));
        what += " bit@" + std::to_string(at);
        break;
    case 2:
        // The array is a list of single characters with no terminator added, so sizeof is exactly
        // the number of choices.
        if (at < s.size()) s[at] = SPECIAL[pick(sizeof SPECIAL)];
        what += " special@" + std::to_string(at);
        break;
    case 3:
        // Takes out 1 to 16 bytes; erase stops at the end of the string when fewer are left.
        s.erase(at, 1 + pick(16));
        what += " erase@" + std::to_string(at);
        break;
    case 4: {
        std::string add;
        for (std::size_t i = 1 + pick(8); i > 0; --i) add += static_cast<char>(pick(256));
        s.insert(at, add);
        what += " insert@" + std::to_string(at);
        break;
    }
    case 5:
        s.resize(at);
        what += " cut@" + std::to_string(at);
        break;
    case 6:
        // Both texts are five characters long, so the file keeps its length and everything behind
        // the number stays at its offset.
        if (at + 5 <= s.size()) s.replace(at, 5, pick(2) ? "99999" : "-9999");
        what += " number@" + std::to_string(at);
        break;
    // Draws 7 and 8 both land here, so line changes come up twice as often as each other kind.
    default: {
        // Whole lines: one dropped, doubled or two swapped.
        auto lines = lines_of(s);
        if (lines.size() < 2) break;
        // The two may be the same line, and then a swap changes nothing. Swapping in a last line
        // that has no newline runs it together with the line after it.
        std::size_t a = pick(lines.size()), b = pick(lines.size());
        int how = static_cast<int>(pick(3));
        if (how == 0) lines.erase(lines.begin() + static_cast<long>(a));
        if (how == 1) lines.insert(lines.begin() + static_cast<long>(a), lines[a]);
        if (how == 2) std::swap(lines[a], lines[b]);
        s.clear();
        for (const auto& l : lines) s += l;
        what += std::string(how == 0 ? " drop" : how == 1 ? " double" : " swap") + "-line" + std::to_string(a + 1);
        break;
    }
    }
    return s;
}

// When ended is false, the program had to be killed and code is still -1. Otherwise code is the
// exit status, or the negated signal number when signalled is set.
struct Outcome {
    bool ended = false;  // by itself or after the BBS's SIGTERM
    bool signalled = false;
    int code = -1;
    bool terminated = false;  // SIGTERM was needed
};

// The program on the node, its clock fifty times as fast; SIGTERM after
// three seconds (the BBS ending the call), SIGKILL after twenty.
Outcome run_door(const std::string& bin, const fs::path& dir, const std::vector<std::string>& args, bool nocd) {
    // This list is the whole environment of the program, so nothing set in the tester's shell
    // reaches it. The link order check is off because a library preloaded ahead of the sanitizer's
    // runtime would make that check stop the program.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "BELLCOTE_DRIVE_C=" + dir.string(), "BELLCOTE_SPEAKER=none",
                                    "FAKETIME=@2026-12-22 12:00:00 x50",
                                    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    std::string lib = e2e::faketime_library();
    if (!lib.empty()) env.push_back("LD_PRELOAD=" + lib);
    if (nocd) env.emplace_back("NOCD=1");
    std::vector<std::string> argv = {bin};
    argv.insert(argv.end(), args.begin(), args.end());

    // Built before the fork, so that the child makes only plain system calls until execve. The
    // strings in argv and env have to stay alive and unchanged until then.
    std::vector<char*> a = e2e::exec_list(argv), e = e2e::exec_list(env);
    const std::string out_path = (dir / "door.out").string();
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // 127 is neither 0 nor 99, so a failed chdir or execve is reported as a failed run. _exit
        // leaves the test's own buffers and exit handlers, copied by the fork, alone.
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::execve(bin.c_str(), a.data(), e.data());
        ::_exit(127);
    }
    Outcome o;
    auto start = Clock::now();
    for (;;) {
        int status = 0;
        // WNOHANG returns at once while the program still runs, which lets this loop keep the time
        // limits itself.
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            o.ended = true;
            o.signalled = WIFSIGNALED(status);
            // A death by signal 11 is stored as -11, which cannot be mistaken for an exit status.
            o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return o;
        }
        // This is real time, not the program's faster clock: at fifty times the speed, three
        // seconds here are about 150 there.
        auto waited = Clock::now() - start;
        if (!o.terminated && waited > std::chrono::seconds(3)) {
            ::kill(pid, SIGTERM);
            o.terminated = true;
        }
        if (waited > std::chrono::seconds(20)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The killed process has been reaped, but ended stays false, which the caller reports
            // as a run that did not end.
            return o;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(MutatedNode, EveryRunEndsCleanly) {
    const std::string bin = std::getenv("BELLCOTE_MUTATE_BIN") ? std::getenv("BELLCOTE_MUTATE_BIN") : BELLCOTE_BIN;
    const int runs = env_int("BELLCOTE_MUTATE_RUNS", 40);
    const int first_seed = env_int("BELLCOTE_MUTATE_SEED", 1);
    // The empty mode adds no argument; listed twice, it is drawn in two of six runs.
    static const char* const MODES[] = {"", "", "G", "N", "R", "-"};
    int fatal = 0, orderly = 0, terminated = 0;
    for (int seed = first_seed; seed < first_seed + runs; ++seed) {
        // All random choices of a run come from this generator in a fixed order. Adding, removing
        // or moving a draw changes what every seed produces.
        std::mt19937 rng(static_cast<std::uint32_t>(seed));
        e2e::Node node;
        std::string what;
        // One file, now and then a second one, a few changes each.
        int files = 1 + (rng() % 4 == 0);
        // The same file may be drawn twice; the second round then damages the already damaged
        // bytes further.
        for (int f = 0; f < files; ++f) {
            const char* name = FILES[rng() % 4];
            what += std::string(f ? "; " : "") + name + ":";
            std::string bytes = node.read(name);
            for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) bytes = mutate(bytes, rng, what);
            node.write(name, bytes);
        }
        std::vector<std::string> args = {"C:\\BELLCOTE.CFG", "C:\\"};
        const char* mode = MODES[rng() % 6];
        if (*mode) args.emplace_back(mode);
        bool nocd = rng() % 2;

        std::string before[4];
        // Read after the damage, so the checks below compare with what the program was given, not
        // with the intact files.
        for (int i = 0; i < 4; ++i) before[i] = node.read(FILES[i]);
        Outcome o = run_door(bin, node.dir(), args, nocd);

        std::string failure;
        if (!o.ended)
            failure = "did not end, even after SIGTERM";
        else if (o.signalled || (o.code != 0 && o.code != 99))
            failure = "ended with " + std::to_string(o.code);
        else if (o.code == 99) {
            for (int i = 0; i < 4; ++i)
                if (node.read(FILES[i]) != before[i]) failure += std::string(" a fatal exit changed ") + FILES[i];
        } else {
            // Records may be rewritten in place after an orderly exit, so only the length is
            // compared.
            if (node.read("USERS").size() != before[1].size()) failure = "the users file changed its size";
            std::size_t sys = node.read("PCBOARD.SYS").size();
            // A longer file must come back as 144 bytes and a shorter one at its own length: 200
            // gives 144, 100 stays 100.
            if (sys != std::min<std::size_t>(before[0].size(), 144))
                failure += " PCBOARD.SYS written back with " + std::to_string(sys) + " bytes";
            for (int i = 2; i < 4; ++i)
                if (node.read(FILES[i]) != before[i]) failure += std::string(" changed ") + FILES[i];
        }
        if (!failure.empty()) {
            fs::path keep = fs::temp_directory_path() / ("bellcote-mutated-" + std::to_string(seed));
            // A folder left by an earlier run of this seed goes first, as fs::copy reports an
            // error for files that already exist.
            fs::remove_all(keep);
            fs::copy(node.dir(), keep, fs::copy_options::recursive);
            // ADD_FAILURE does not leave the test, so the remaining seeds still run.
            ADD_FAILURE() << "seed " << seed << " (" << what << "; mode '" << mode << "'" << (nocd ? ", NOCD" : "")
                          << "): " << failure << "\n  node kept in " << keep.string() << "\n  fatal log: "
                          << node.read("$door.err") << "\n  output: " << node.read("door.out").substr(0, 400);
        }
        (o.code == 99 ? fatal : orderly) += 1;
        terminated += o.terminated;
    }
    std::printf("mutated node: %d runs, %d orderly, %d fatal, %d ended by SIGTERM\n", runs, orderly, fatal, terminated);
}

}  // namespace
