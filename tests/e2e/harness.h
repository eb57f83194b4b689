// Runs the real program in a real terminal (tmux) on a copy of a node
// directory, sends keys, reads the screen, and collects the exit code.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// A fresh node directory: a copy of examples/node1 in a temporary folder.
class Node {
public:
    explicit Node(const std::string& example = "node1");
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const fs::path& dir() const { return dir_; }
    fs::path path(const std::string& name) const { return dir_ / name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const { return fs::exists(path(name)); }
    // Overwrites bytes of a file in place (a field of PCBOARD.SYS, USERS).
    void patch(const std::string& name, std::size_t offset, const std::string& bytes) const;
    // Replaces line `number` (from 1) of a CR LF text file such as PCBOARD.DAT.
    void set_line(const std::string& name, int number, const std::string& value) const;
    // The door's configuration without a restricted window, so that every
    // page rings at once.
    void plain_config() const;

private:
    fs::path dir_;
};

// One tmux server with one pane running a shell command: a terminal that
// a test types into and reads. With a log, every byte the program writes
// to its terminal is kept there as well.
// One cell of the screen: its glyph (UTF-8) and its PC attribute
// (foreground + 16 * background, 08h bright, 80h blink), as read back from
// the colours tmux reports.
struct Cell {
    std::string glyph;
    int attr = 0x07;
};
// The cells of a row (from 1) of a screen captured with its colours, 80 of
// them at least.
std::vector<Cell> cells_of(const std::string& coloured_screen, int row);

class Pane {
public:
    // With the alternate screen on, a program's full-screen view is gone
    // when it ends, as on most terminals.
    Pane(const std::string& command, int width, int height, bool log = false, bool alternate_screen = false);
    ~Pane();
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    void type(const std::string& text);
    void key(const std::string& name);
    std::string screen(bool colour = false);
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void resize(int width, int height);
    // The bytes written to the terminal so far (with log).
    std::string output() const;
    // Where the pane's files go: base + suffix.
    std::string file(const std::string& suffix) const { return socket_ + suffix; }

private:
    std::string tmux(const std::string& args);
    std::string socket_;
};

struct RunOptions {
    std::vector<std::string> args;           // after the program name
    // Put before the program, which it must run with the arguments after
    // its own: for example {"bash", "-c", "exec 5<>/dev/tcp/...; exec \"$@\"", "bash"}.
    std::vector<std::string> wrapper;
    std::map<std::string, std::string> env;  // added to the environment
    std::vector<std::string> unset_env;      // taken out of it (TERM, ...)
    std::string faketime;                    // e.g. "@2026-12-22 23:30:00", empty for real time
    int width = 80;
    int height = 25;
    bool alternate_screen = false;
};

class Door {
public:
    Door(const Node& node, const RunOptions& opts);
    ~Door();
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    // tmux send-keys: literal text, or key names (Enter, Escape, F10, ...).
    void type(const std::string& text);
    void key(const std::string& name);

    // The visible screen, one line per row; with escapes when colour is set.
    std::string screen(bool colour = false);
    // The cells of a row (from 1), 80 of them at least.
    std::vector<Cell> cells(int row);
    // Waits until the screen contains the text; false on time-out.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The terminal changes size (the program gets SIGWINCH).
    void resize(int width, int height);
    // Waits for the program to end; its exit code, or -1 on time-out.
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool running();
    // The program's process id, -1 until it is known. With faketime it is
    // faketime's, which may run the program as its child.
    int pid();
    // Sends a signal to the program; false when it could not be sent.
    bool signal(int sig);

private:
    std::string base_;
    std::unique_ptr<Pane> pane_;
    bool ended_ = false;
    int code_ = -1;
};

// A 16-bit number as the PCBoard files store it (low byte first).
std::string le16(int v);

std::string shell_quote(const std::string& s);
// The path of libfaketime's library, empty when it is not installed.
std::string faketime_library();
std::string run_capture(const std::string& command);

// An argument or environment list for exec: the strings' texts, then a
// null; the strings must outlive it. Made before a fork, since the child of
// a process with other threads may only make calls that take no lock.
std::vector<char*> exec_list(const std::vector<std::string>& strings);

// What a file holds once it is there (a port, a terminal's name): its
// first line; empty when nothing came within the time.
std::string wait_for_file(const fs::path& file, std::chrono::milliseconds limit = std::chrono::seconds(10));
// The port number a file names once it is there; -1 when none came.
int read_port(const fs::path& file);

// The wrapper that runs the door under the host stand-in
// (tests/e2e/modern_host.py): it takes one caller on a loopback port,
// whose number it writes to port_file, writes the drop file for the node
// and user and hands the caller over as its options say (--mode, --name ...).
std::vector<std::string> modern_host(const fs::path& port_file, const fs::path& drop_file, int node, int user,
                                     const std::vector<std::string>& options = {});

}  // namespace e2e
