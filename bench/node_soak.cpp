// Many nodes of one board at once: eight doors on nodes 1 to 8, each in a
// pseudo-terminal of its own with a scripted caller that pages, chats,
// asks for help and answers prompts, call after call, while this program
// plays nodes 9 and 10 and sends chat requests to the doors. Afterwards it
// checks what the nodes share: the node status file, the caller logs, the
// users file and each node's PCBOARD.SYS.
//
//   bench_node_soak BELLCOTE NODESTAT EXAMPLE_NODE_DIR [SECONDS]
//
// Prints the operations done and the faults found; exits 1 on a fault.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "console/node_file.h"
#include "door_run.h"
#include "pcbfiles/fields.h"

namespace {

using bench::fs::path;

// NODES is two more than DOORS: nodes 9 and 10 have records in the status file but no door, and
// the thread in main plays them.
constexpr int DOORS = 8;
constexpr int NODES = 10;
// A caller log record is 64 bytes, of which check_board expects the last two, at offsets 62 and
// 63, to be CR LF.
constexpr std::size_t USER_SIZE = 400, LOG_RECORD = 64;

// Letters stand for the nodes: 1 gives "CALLER A" and 8 gives "CALLER H". build_board writes these
// names and check_board compares against them, so both must use this function.
std::string caller_name(int n) { return "CALLER " + std::string(1, static_cast<char>('A' + n - 1)); }
std::string other_name(int n) { return "OTHER NODE " + std::to_string(n); }

// Binary mode keeps CR LF and offsets as they are on disk. A file that cannot be opened comes back
// as an empty string.
std::string read_all(const path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
// Replaces the whole file. The temporary stream is closed at the end of the statement, so a
// program started next finds the data written.
void write_all(const path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Cuts a fixed-width field out of a record that starts at base, then strips trailing blanks, NULs
// and other control bytes. The unsigned cast keeps characters above 127 from counting as negative
// and being stripped too. The image must reach at least to the start of the field, or substr
// throws.
std::string field(const std::string& image, bc::Field f, std::size_t base = 0) {
    std::string t = image.substr(base + f.offset, f.width);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= 32) t.pop_back();
    return t;
}
// Pads short text with blanks and cuts long text at the field's width, so neighbouring fields stay
// untouched. The image must already cover the whole field, as nothing here makes it grow.
void put(std::string& image, bc::Field f, const std::string& text, std::size_t base = 0) {
    for (std::size_t i = 0; i < f.width; ++i) image[base + f.offset + i] = i < text.size() ? text[i] : ' ';
}

void set_dat_line(std::string& all, int number, const std::string& value) {
    std::string out;
    int n = 1;
    std::size_t start = 0;
    for (std::size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2, ++n)
        out += (n == number ? value : all.substr(start, end - start)) + "\r\n";
    all = out;
}

// The caller threads and the other-nodes thread add to these at the same time, hence the atomics.
// They are read for the report after the threads have been joined.
struct Counts {
    std::atomic<int> calls{0}, pages{0}, chats{0}, helps{0}, answers{0}, requests_seen{0};
    std::atomic<int> requests_sent{0}, other_writes{0};
};

// Guards faults while the threads run. main reads the list without it, but only once they are
// joined.
std::mutex faults_lock;
std::vector<std::string> faults;
void fault(const std::string& f) {
    std::lock_guard<std::mutex> g(faults_lock);
    faults.push_back(f);
}

// The board: C:\NODEn for each door, one users file with a record per
// caller (CALLER n is record n + 2), shared caller logs C:\CALLERn and
// the node status file C:\NODES.
void build_board(const path& board, const std::string& nodestat) {
    std::string users = read_all(board / "USERS");
    // The example's second user record is the pattern for all callers, so the file must hold more
    // than one record. Only name and city are changed in each copy.
    std::string caller = users.substr(USER_SIZE, USER_SIZE);
    // Keeps the first two records and drops the rest, so that caller 1 lands in record 3 and the
    // file ends at 10 * 400 = 4000 bytes, the size check_board expects.
    users.resize(2 * USER_SIZE);
    for (int n = 1; n <= DOORS; ++n) {
        std::string r = caller;
        put(r, bc::Field{0, 25}, caller_name(n));
        put(r, bc::USR_CITY, "CITY " + std::to_string(n));
        users += r;
    }
    write_all(board / "USERS", users);
    // One short ring, then "Press Enter to Return to BBS:".
    write_all(board / "BELLCOTE.CFG", "I\r\n1\r\n\r\n1\r\n800\r\n1000\r\n10\r\n");
    std::string lines;
    // Sixty lines, so that the bulletin stops at the "More:" prompt one_call waits for.
    for (int i = 1; i <= 60; ++i) lines += "Line " + std::to_string(i) + " of the bulletin.\r\n";
    write_all(board / "LONG", lines);
    write_all(board / "QUOXMORE", "0 D DISP-C:\\LONG\r\n0 G BYE\r\n");
    write_all(board / "QUOREQ", "Another node asks for you.\r\n");
    std::string dat = read_all(board / "PCBOARD.DAT");
    set_dat_line(dat, 41, "C:\\NODES");
    set_dat_line(dat, 90, "-1");
    set_dat_line(dat, 93, "1");
    for (int n = 1; n <= DOORS; ++n) {
        path dir = board / ("NODE" + std::to_string(n));
        bench::fs::create_directory(dir);
        std::string d = dat;
        // The nodes' PCBOARD.DAT files differ only in this line, the node's own number.
        set_dat_line(d, 91, std::to_string(n));
        write_all(dir / "PCBOARD.DAT", d);
        std::string sys = read_all(board / "PCBOARD.SYS");
        put(sys, bc::SYS_FULL_NAME, caller_name(n));
        put(sys, bc::SYS_FIRST_NAME, "CALLER");
        // The user number is stored low byte first and must name the caller's record in USERS:
        // node 8 has record 10. With numbers up to 10 the high byte stays 0.
        sys[bc::SYS_USER_NUMBER.offset] = static_cast<char>(n + 2);
        sys[bc::SYS_USER_NUMBER.offset + 1] = 0;
        write_all(dir / "PCBOARD.SYS", sys);
        bench::log_on(dir, 5);
    }
    std::string file = (board / "NODES").string();
    std::system((nodestat + " make " + file + " " + std::to_string(NODES)).c_str());
    // What PCBoard writes before it runs the door on a node.
    for (int n = 1; n <= DOORS; ++n)
        std::system((nodestat + " set " + file + " " + std::to_string(n) + " letter=D 'name=" + caller_name(n) + "' in_use=1").c_str());
}

// The last of what a door showed, its control codes as dots.
std::string tail_of(const std::string& seen) {
    // The last 300 bytes, or the whole text when it is shorter.
    std::string tail = seen.substr(seen.size() > 300 ? seen.size() - 300 : 0);
    // Escape sequences in the door's output would otherwise act on the terminal that prints the
    // fault list.
    for (char& ch : tail)
        if (static_cast<unsigned char>(ch) < 32 && ch != '\n') ch = '.';
    return tail;
}

// Moves from past the text it found, so the next wait looks only at later output. Without that,
// the second wait for "More:" would be met at once by the first one. On a timeout from stays where
// it was.
bool wait_text(bench::DoorProcess& d, std::string& seen, const std::string& text, double seconds, std::size_t& from) {
    bool ok = bench::read_until(d.terminal, seen, text, seconds, from);
    if (ok) from = seen.find(text, from) + text.size();
    return ok;
}

// The pause gives the door time to take these keys before the next ones arrive.
void send(const bench::DoorProcess& d, const std::string& keys) {
    (void)!write(d.terminal, keys.data(), keys.size());
    usleep(150000);
}

// One call on node n; the kind of call by turns.
void one_call(const std::string& door, const path& board, int n, int kind, Counts& c) {
    bench::DoorProcess d;
    path dir = board / ("NODE" + std::to_string(n));
    // Logs the caller on afresh for each call, so a long soak does not use up the caller's time.
    bench::log_on(dir, 5);
    if (!d.start(door, board, {"C:\\BELLCOTE.CFG", "C:\\NODE" + std::to_string(n)})) return fault("node " + std::to_string(n) + ": no start");
    std::string seen;
    std::size_t from = 0;
    // Collects the output of a last 10 ms for the fault text, then ends the door. A call that
    // leaves through here is not counted in calls, though its page may already be in pages.
    auto fail = [&](const std::string& where) {
        bench::read_until(d.terminal, seen, "\x01never\x01", 0.01);
        fault("node " + std::to_string(n) + ": " + where + ": " + tail_of(seen));
        d.finish(0);
    };
    if (!wait_text(d, seen, "without paging.", 20, from)) return fail("no reason prompt");
    if (kind == 0) {  // a page the sysop answers with a chat
        send(d, "chat please\r");
        c.pages++;
        if (!wait_text(d, seen, "Ring", 10, from)) return fail("no ring");
        // The xterm sequence for F10, the key that answers the page. The sysop's keys and the
        // caller's go in through the same terminal.
        send(d, "\x1b[21~");
        if (!wait_text(d, seen, "Press (ESC) to exit chat mode.", 10, from)) return fail("no chat");
        c.chats++;
        send(d, "hello from the sysop");
        send(d, "\x1b");
        // With the pause in send, about 550 ms pass before the next key, so ESC is taken as a key
        // alone and not as the start of a sequence.
        usleep(400000);
        send(d, "x");
    } else {  // a page that runs out of rings; the caller asks for a bulletin and its help
        // Nobody presses F10 in this kind of call, so the ring runs out and the door goes on to
        // its return prompt.
        send(d, "just a page\r");
        c.pages++;
        if (!wait_text(d, seen, "Press Enter to Return to BBS:", 20, from)) return fail("no return prompt");
        send(d, "D\r");
        c.answers++;
        if (!wait_text(d, seen, "More:", 10, from)) return fail("no More prompt");
        send(d, "?\r");
        if (!wait_text(d, seen, "Topic:", 10, from)) return fail("no help");
        c.helps++;
        send(d, "\r");
        if (!wait_text(d, seen, "More:", 10, from)) return fail("no More prompt after the help");
        send(d, "N\r");
        // The stopped bulletin waits for Enter before the answer goes on.
        if (wait_text(d, seen, "Press (Enter)", 5, from)) send(d, "\r");
    }
    int status = 0;
    // The terminal is drained while waiting, as a door blocked on a full terminal buffer could not
    // end. The waitpid that reaps the door fills status; if that happens in this loop, the later
    // WNOHANG call returns -1, leaves status alone, and the exit code is still checked.
    auto end = bench::Clock::now() + std::chrono::seconds(20);
    while (waitpid(d.pid, &status, WNOHANG) == 0 && bench::Clock::now() < end) bench::drain_for(d.terminal, 0.05);
    bench::read_until(d.terminal, seen, "\x01never\x01", 0.01);
    // Stepping on by one finds the next announcement instead of the same one. The total is only
    // reported: a difference from the requests sent is no fault.
    for (std::size_t at = 0; (at = seen.find("wants to CHAT with you!", at)) != std::string::npos; ++at) c.requests_seen++;
    // A file access that failed shows its line to the sysop: the nodes'
    // sharing of their files let one node's change get in another's way.
    if (std::size_t at = seen.find("DOS error ["); at != std::string::npos)
        fault("node " + std::to_string(n) + ": " + tail_of(seen.substr(0, std::min(seen.size(), at + 80))));
    if (waitpid(d.pid, &status, WNOHANG) == 0) {
        kill(d.pid, SIGKILL);
        waitpid(d.pid, &status, 0);
        fault("node " + std::to_string(n) + ": the door did not end (call kind " + std::to_string(kind) + "): " +
              tail_of(seen));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // An exit code of -1 in the message means that a signal ended the door.
        fault("node " + std::to_string(n) + ": exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    }
    // finish is not called on this path, so the terminal is closed here; otherwise each call would
    // leave a descriptor open.
    close(d.terminal);
    c.calls++;
}

// Must run after every door and the other-nodes thread have ended, since it reads the files
// without any locking and would take a half-done write for a fault.
void check_board(const path& board, const std::string& nodestat) {
    if (std::system((nodestat + " check " + (board / "NODES").string() + " >/dev/null").c_str()) != 0)
        fault("the node status file is not well formed");
    std::string s = read_all(board / "NODES");
    bc::NodeStatusHeader h;
    // Decoding needs a full header. Without one the function returns, and the logs and the users
    // file are not checked either.
    if (s.size() < bc::NODE_HEADER_SIZE) return fault("the node status file has no header");
    bc::decode_node_header(reinterpret_cast<const std::uint8_t*>(s.data()), h);
    if (h.count != NODES) fault("the node status file holds " + std::to_string(h.count) + " nodes");
    for (int n = 1; n <= NODES && n <= h.count; ++n) {
        bc::NodeStatusRecord r;
        std::size_t off = static_cast<std::size_t>(bc::node_record_offset(h.count, static_cast<std::uint16_t>(n)));
        // A count in the header larger than the file really holds must not lead the decoder past
        // the end of the data.
        if (off + bc::NODE_RECORD_SIZE > s.size()) break;
        bc::decode_node_record(reinterpret_cast<const std::uint8_t*>(s.data()) + off, r);
        std::string want = n <= DOORS ? caller_name(n) : other_name(n);
        if (r.name.str() != want) fault("record " + std::to_string(n) + " holds \"" + r.name.str() + "\"");
        // The in-use flags are single bits picked out by a mask, apart from the records, so a node
        // writing back an old byte could clear another node's flag while the names stay right.
        bool bit = (static_cast<unsigned char>(s[bc::node_in_use_offset(h.count, static_cast<std::uint16_t>(n))]) &
                    bc::node_in_use_mask(static_cast<std::uint16_t>(n))) != 0;
        if (!bit) fault("node " + std::to_string(n) + "'s in-use bit is lost");
    }
    for (int n = 1; n <= DOORS; ++n) {
        std::string log = read_all(board / ("CALLER" + std::to_string(n)));
        if (log.size() % LOG_RECORD != 0) fault("CALLER" + std::to_string(n) + " ends in a part of a record");
        for (std::size_t at = 0; at + LOG_RECORD <= log.size(); at += LOG_RECORD)
            if (log.compare(at + 62, 2, "\r\n") != 0) {
                fault("CALLER" + std::to_string(n) + " has a broken record at " + std::to_string(at));
                break;
            }
        std::string sys = read_all(board / ("NODE" + std::to_string(n)) / "PCBOARD.SYS");
        // The size test comes first because field would throw on a file too short to hold the
        // name.
        if (sys.size() < 128 || field(sys, bc::SYS_FULL_NAME) != caller_name(n))
            fault("NODE" + std::to_string(n) + "\\PCBOARD.SYS does not hold its caller");
    }
    std::string users = read_all(board / "USERS");
    if (users.size() != (DOORS + 2) * USER_SIZE) fault("the users file is " + std::to_string(users.size()) + " bytes");
    // Offsets count from 0 and record numbers from 1: caller 1 is at (1 + 1) * 400 = 800, which is
    // record 3. The loop condition makes sure the whole record is in the file.
    for (int n = 1; n <= DOORS && (n + 2) * USER_SIZE <= users.size(); ++n)
        if (field(users, bc::Field{0, 25}, (n + 1) * USER_SIZE) != caller_name(n))
            fault("users record " + std::to_string(n + 2) + " is not its caller's");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BELLCOTE NODESTAT EXAMPLE_NODE_DIR [SECONDS]\n", argv[0]);
        return 2;
    }
    std::string door = bench::fs::absolute(argv[1]).string(), nodestat = bench::fs::absolute(argv[2]).string();
    double seconds = argc > 4 ? std::atof(argv[4]) : 180.0;
    path board = bench::copy_node(argv[3]);
    build_board(board, nodestat);
    setenv("NOCD", "1", 1);  // before the callers' threads: they fork the doors
    Counts c;
    auto deadline = bench::Clock::now() + std::chrono::duration<double>(seconds);
    std::atomic<bool> done{false};

    std::vector<std::thread> callers;
    for (int n = 1; n <= DOORS; ++n)
        callers.emplace_back([&, n] {
            // Odd nodes begin with the bulletin call and even ones with the chat, so both kinds
            // run side by side. The second condition makes a thread stop only after a call of its
            // first kind: each makes at least one call even with 0 seconds, and after the deadline
            // at most one more is started.
            for (int kind = n % 2; bench::Clock::now() < deadline || kind == n % 2; kind ^= 1) one_call(door, board, n, kind, c);
        });
    std::thread others([&] {
        // A fixed seed gives the same sequence of commands in every run; only their timing against
        // the doors differs.
        std::mt19937 rng(12);
        const char letters[] = "ADEPTU";
        std::string file = (board / "NODES").string();
        while (!done) {
            // Picks node 9 or 10, never a node that has a door.
            int me = 9 + static_cast<int>(rng() % 2);
            std::string cmd = nodestat + " set " + file + " " + std::to_string(me) + " letter=" + letters[rng() % 6] +
                              " 'name=" + other_name(me) + "' in_use=1";
            if (std::system(cmd.c_str()) != 0) fault("nodestat set failed");
            c.other_writes++;
            // About every second round also sends a chat request to one of nodes 1 to 8.
            if (rng() % 2 == 0) {
                int to = 1 + static_cast<int>(rng() % DOORS);
                cmd = nodestat + " request " + file + " " + std::to_string(to) + " " + std::to_string(me);
                if (std::system(cmd.c_str()) != 0) fault("nodestat request failed");
                c.requests_sent++;
            }
            usleep(200000);
        }
    });
    for (std::thread& t : callers) t.join();
    // Set only after the callers are joined, so the other nodes keep writing for as long as any
    // door runs. The join that follows lets the last command finish before the files are checked.
    done = true;
    others.join();
    check_board(board, nodestat);

    std::printf("node soak: %d doors, %.0f s\n", DOORS, seconds);
    std::printf("  calls %d, pages %d, chats %d, helps %d, answers %d\n", c.calls.load(), c.pages.load(), c.chats.load(),
                c.helps.load(), c.answers.load());
    std::printf("  other nodes' writes %d, chat requests sent %d, announced %d\n", c.other_writes.load(),
                c.requests_sent.load(), c.requests_seen.load());
    std::printf("  faults %zu\n", faults.size());
    for (const std::string& f : faults) std::printf("    %s\n", f.c_str());
    // After a fault the board's files stay on disk, to be compared with the messages.
    if (faults.empty()) bench::fs::remove_all(board);
    else std::printf("  board kept in %s\n", board.c_str());
    return faults.empty() ? 0 : 1;
}
