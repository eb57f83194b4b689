/*
 * Runs the door in a tmux server of its own and lets a test type to it, read its screen and learn
 * how it ended. Node copies an example board into a temporary folder; Door builds a shell command
 * line that runs the program there and hands it to a Pane, which holds the tmux session. Keys go
 * in and screens come out through tmux commands, while the process id and exit status come back
 * through small files that the command line writes. Nothing reports a change, so each wait here
 * polls. Declare the Node before its Door, so that the folder outlives the program working in it.
 */
#include "e2e/harness.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/watchdog.h"

namespace e2e {

namespace {

// Shared by Pane and Door: with the process id it makes their temporary names unique, both within
// one test program and between several running at once.
std::atomic<int> g_counter{0};

// A hung test leaves its terminals behind: the watchdog ends every tmux
// server of this process, and with them the doors in their panes.
const bool g_panes_ended_on_time_out = [] {
    // Works from the names in the temporary folder, since a hung test's Pane objects cannot be
    // reached from here. The dash after the process id keeps 12 from matching 123, and the test
    // for a dot passes over the .conf and .log files beside each socket.
    bct::watchdog_at_fire([] {
        const std::string mine = "bellcote-tmux-" + std::to_string(getpid()) + "-";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
            std::string name = e.path().filename().string();
            if (name.rfind(mine, 0) == 0 && name.find('.') == std::string::npos)
                std::system(("tmux -S " + shell_quote(e.path().string()) + " kill-server 2>/dev/null").c_str());
        }
    });
    return true;
}();

fs::path make_temp_dir(const std::string& prefix) {
    // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer with its own
    // terminating zero.
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return fs::path(buf.data());
}

}  // namespace

std::string faketime_library() {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib/i386-linux-gnu",
                            "/usr/lib", "/usr/local/lib"}) {
        fs::path p = fs::path(dir) / "faketime" / "libfaketime.so.1";
        if (fs::exists(p)) return p.string();
    }
    // Other architectures keep the library in a folder of another name, so each folder directly
    // under /usr/lib is tried. An empty result sends Door to the faketime command instead.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib", ec)) {
        fs::path p = e.path() / "faketime" / "libfaketime.so.1";
        if (fs::exists(p)) return p.string();
    }
    return {};
}

// Makes one shell word of any text. A quote inside closes the word, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'. Commands that pass through several shells are quoted
// once for each.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The pointers lead into the caller's strings, so those must stay alive and unchanged until the
// exec. The null at the end is what exec stops at.
std::vector<char*> exec_list(const std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (const std::string& s : strings) list.push_back(const_cast<char*>(s.c_str()));  // exec changes none
    list.push_back(nullptr);
    return list;
}

// Only standard output is returned, and the exit status is dropped. A caller that wants errors or
// the status puts 2>&1 or an echo of $? into the command.
std::string run_capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A file that exists but is still empty counts as not yet written, so a writer caught between
// creating and filling it does no harm. Only the first line is returned, without its newline; an
// empty string means the time ran out.
std::string wait_for_file(const fs::path& file, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(file);
        std::string text;
        if (in && std::getline(in, text) && !text.empty()) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// Gives -1 for a file that never came as well as for text that is not a positive number.
int read_port(const fs::path& file) {
    std::string text = wait_for_file(file);
    int port = text.empty() ? 0 : std::atoi(text.c_str());
    return port > 0 ? port : -1;
}

std::vector<std::string> modern_host(const fs::path& port_file, const fs::path& drop_file, int node, int user,
                                     const std::vector<std::string>& options) {
    std::vector<std::string> w = {"/usr/bin/python3", std::string(BELLCOTE_SOURCE_DIR) + "/tests/e2e/modern_host.py"};
    w.insert(w.end(), options.begin(), options.end());
    w.insert(w.end(), {port_file.string(), drop_file.string(), std::to_string(node), std::to_string(user), "--"});
    return w;
}

Node::Node(const std::string& example) {
    dir_ = make_temp_dir("bellcote-node-");
    fs::path src = fs::path(BELLCOTE_SOURCE_DIR) / "examples" / example;
    fs::copy(src, dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

Node::~Node() {
    // The error code overload keeps a failed removal from throwing out of the destructor. Setting
    // BELLCOTE_KEEP_NODES to anything, even nothing, leaves the folder for a look afterwards.
    std::error_code ec;
    if (!std::getenv("BELLCOTE_KEEP_NODES")) fs::remove_all(dir_, ec);
}

void Node::write(const std::string& name, const std::string& content) const {
    // Binary mode keeps CR LF and record bytes exactly as given. The folder has to exist already,
    // as opening a file creates none.
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f << content;
}

std::string Node::read(const std::string& name) const {
    // A missing file reads as an empty string; use exists() where the difference matters.
    std::ifstream f(path(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void Node::patch(const std::string& name, std::size_t offset, const std::string& bytes) const {
    std::string data = read(name);
    // Patching never lengthens a file, so fixed-length records stay in place: 4 bytes at offset 10
    // need a file of at least 14.
    if (data.size() < offset + bytes.size()) throw std::runtime_error(name + " is too short to patch");
    data.replace(offset, bytes.size(), bytes);
    write(name, data);
}

void Node::set_line(const std::string& name, int number, const std::string& value) const {
    // Lines count from 1 and end at CR LF. After the loop n is one more than the number of lines:
    // with two lines it is 3, so number 2 passes and 3 throws. The throw comes before the write
    // and leaves the file as it was.
    std::string all = read(name), out;
    int n = 1;
    std::size_t start = 0;
    for (std::size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2, ++n)
        out += (n == number ? value : all.substr(start, end - start)) + "\r\n";
    if (number < 1 || number >= n) throw std::runtime_error(name + " has no line " + std::to_string(number));
    write(name, out);
}

void Node::plain_config() const { write("BELLCOTE.CFG", "I\r\n25\r\n\r\n3\r\n800\r\n1000\r\n20\r\n"); }

// Low byte first: 400 (0x0190) gives 90 01. The braces build the string from two characters, so a
// zero byte is kept rather than ending it.
std::string le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

Pane::Pane(const std::string& command, int width, int height, bool log, bool alternate_screen) {
    int n = g_counter++;
    socket_ = (fs::temp_directory_path() / ("bellcote-tmux-" + std::to_string(getpid()) + "-" + std::to_string(n)))
                  .string();
    // Without the alternate screen a program's last screen stays in the
    // pane after it ends, as it stays on a BBS node's screen.
    std::string conf = file(".conf");
    {
        // The inner block closes the stream, so the setting is in the file before tmux reads it.
        std::ofstream c(conf);
        c << "set -g alternate-screen " << (alternate_screen ? "on" : "off") << "\n";
    }
    // The log is written with cat >>, which would add to an old file of the same name.
    std::remove(file(".log").c_str());
    // With a log the pane starts held, so that nothing it writes comes
    // before the log does.
    std::string cmd = log ? "tmux -S " + shell_quote(socket_) + " wait-for go; " + command : command;
    // Two layers of quoting: the shell of run_capture takes off the outer one, the shell tmux
    // starts takes off the inner one, and sh -c then gets the command whole.
    tmux("-f " + shell_quote(conf) + " new-session -d -s main -x " + std::to_string(width) + " -y " +
         std::to_string(height) + " " + shell_quote("sh -c " + shell_quote(cmd)));
    if (log) {
        tmux("pipe-pane -o -t main " + shell_quote("cat >> " + shell_quote(file(".log"))));
        tmux("wait-for -S go");
    }
}

Pane::~Pane() {
    // Ending the server ends the programs in its pane too, so the log has no writer left when it
    // is removed. The empty suffix below stands for the socket itself.
    tmux("kill-server");
    for (const char* suffix : {"", ".conf", ".log"}) std::remove(file(suffix).c_str());
}

std::string Pane::tmux(const std::string& args) {
    // Errors are discarded, so a server that has gone looks like an empty screen.
    return run_capture("tmux -S " + shell_quote(socket_) + " " + args + " 2>/dev/null");
}

// With -l tmux sends the text letter by letter; without it, as in key(), a word such as F10 or M-m
// is taken as the name of a key.
void Pane::type(const std::string& text) { tmux("send-keys -t main -l " + shell_quote(text)); }

void Pane::key(const std::string& name) { tmux("send-keys -t main " + name); }

std::string Pane::screen(bool colour) {
    return tmux(std::string("capture-pane -p ") + (colour ? "-e " : "") + "-t main");
}

bool Pane::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (screen().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One more look after the deadline catches text that came during the last sleep, and gives a
    // zero timeout its single try. The text must stand within one screen row, as rows are parted
    // by newlines.
    return screen().find(text) != std::string::npos;
}

void Pane::resize(int width, int height) {
    tmux("resize-window -t main -x " + std::to_string(width) + " -y " + std::to_string(height));
}

std::string Pane::output() const {
    // Empty unless the pane was made with a log.
    std::ifstream f(file(".log"), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

Door::Door(const Node& node, const RunOptions& opts) {
    int n = g_counter++;
    base_ = (fs::temp_directory_path() / ("bellcote-door-" + std::to_string(getpid()) + "-" + std::to_string(n)))
                .string();
    std::string code_file = base_ + ".code";
    // A leftover status file would make running() report an end before the program had started.
    std::remove(code_file.c_str());
    std::string pid_file = base_ + ".pid";
    std::remove(pid_file.c_str());
    // The shell notes its process id, which the program keeps (exec).
    std::string cmd = "cd " + shell_quote(node.dir().string()) + " && sh -c " +
                      shell_quote("echo $$ > " + shell_quote(pid_file) + "; exec \"$@\"") + " sh env";
    // env wants its -u options ahead of the assignments, and the assignments ahead of the command,
    // so the order of these steps matters.
    for (const auto& name : opts.unset_env) cmd += " -u " + shell_quote(name);
    // Each door serves its console in a folder of its own unless the test
    // names one: no test sees another's doors, and none is left behind.
    if (!opts.env.count("BELLCOTE_SYSOP_DIR")) cmd += " " + shell_quote("BELLCOTE_SYSOP_DIR=" + base_ + ".sysop");
    for (const auto& [k, v] : opts.env) cmd += " " + shell_quote(k + "=" + v);
    if (!opts.faketime.empty()) {
        // The library itself rather than the faketime command, which would
        // stand between the signals of a test and the program.
        std::string lib = faketime_library();
        if (lib.empty())
            cmd += " faketime -f " + shell_quote(opts.faketime);
        else
            cmd += " " + shell_quote("LD_PRELOAD=" + lib) + " " + shell_quote("FAKETIME=" + opts.faketime);
    }
    // The variables above reach the wrapper as well, and through it the program. A wrapper of bash
    // -c with a script gets the program's path and arguments as $0, $1 and so on, and may leave
    // them unused.
    for (const auto& w : opts.wrapper) cmd += " " + shell_quote(w);
    cmd += " " + shell_quote(BELLCOTE_BIN);
    for (const auto& a : opts.args) cmd += " " + shell_quote(a);
    // Keep the pane after the program ends so its last screen can be read.
    cmd += "; echo $? > " + shell_quote(code_file) + "; sleep 600";
    pane_ = std::make_unique<Pane>(cmd, opts.width, opts.height, false, opts.alternate_screen);
}

Door::~Door() {
    // The pane goes first: a program still running could write into the folder again while it is
    // being removed.
    pane_.reset();
    std::error_code ec;
    fs::remove_all(base_ + ".sysop", ec);
    std::remove((base_ + ".code").c_str());
    std::remove((base_ + ".pid").c_str());
}

void Door::type(const std::string& text) { pane_->type(text); }

void Door::key(const std::string& name) { pane_->key(name); }

std::string Door::screen(bool colour) { return pane_->screen(colour); }

namespace {

// ANSI colour number to PC colour number.
constexpr int PC_OF_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The colours in force: a colour number 0-15 (8 and up the bright ones
// that 90-97 select), bold (which brightens too) and blink.
struct Pen {
    int fg = 7, bg = 0;
    bool bold = false, blink = false;
    // The PC text attribute: foreground in the low four bits, background from bit 4, blink in bit
    // 7. Bold on colour 7 over background 1 gives 15 + 16 = 31. The background has to stay within
    // 0-7, or it would run into the blink bit.
    int attr() const { return (fg | (bold ? 8 : 0)) + 16 * bg + (blink ? 0x80 : 0); }
};

// Changes the pen by one colour sequence, its parameters taken left to right: "0;1;37;44" resets,
// then sets bold, foreground 7 and background 1. An empty parameter counts as 0, and codes not
// listed are passed over.
void apply_sgr(const std::string& params, Pen& pen) {
    std::vector<int> p;
    std::stringstream ss(params);
    for (std::string item; std::getline(ss, item, ';');) p.push_back(item.empty() ? 0 : std::stoi(item));
    // A bare ESC [ m has no parameters at all and means a reset.
    if (p.empty()) p.push_back(0);
    for (std::size_t i = 0; i < p.size(); ++i) {
        int v = p[i];
        if (v == 0) pen = Pen{};
        else if (v == 1) pen.bold = true;
        else if (v == 22) pen.bold = false;
        else if (v == 5) pen.blink = true;
        else if (v == 25) pen.blink = false;
        else if (v >= 30 && v <= 37) pen.fg = PC_OF_ANSI[v - 30];
        else if (v == 39) pen.fg = 7;
        else if (v >= 40 && v <= 47) pen.bg = PC_OF_ANSI[v - 40];
        else if (v == 49) pen.bg = 0;
        else if (v >= 90 && v <= 97) pen.fg = 8 | PC_OF_ANSI[v - 90];
        else if (v >= 100 && v <= 107) pen.bg = PC_OF_ANSI[v - 100];
        else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
            // From the 256-colour palette only the first 16 have a PC counterpart: 12 becomes 8 |
            // 1 = 9. The rest are taken as 7.
            int c = p[i + 2];
            int pc = c < 8 ? PC_OF_ANSI[c] : c < 16 ? 8 | PC_OF_ANSI[c - 8] : 7;
            if (v == 38) pen.fg = pc;
            else pen.bg = pc & 7;
            // Skips the 5 and the colour number, which would otherwise be read as blink and as a
            // code of its own.
            i += 2;
        }
    }
}

}  // namespace

std::vector<Cell> Door::cells(int row) { return cells_of(screen(true), row); }

// Gives one Cell for each character of a row, counted from 1, out of a capture made with colour.
// Short rows are filled with blanks to 80 cells, and a row below the last one comes back as 80
// blanks in the default colours.
std::vector<Cell> cells_of(const std::string& all, int row) {
    std::size_t start = 0;
    for (int r = 1; r < row && start != std::string::npos; ++r) {
        start = all.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    std::vector<Cell> out;
    Pen pen;
    // The colours in force at the start of the row are those of the rows
    // before it.
    for (std::size_t i = 0; start != std::string::npos && i < all.size();) {
        if (all[i] == '\x1b' && i + 1 < all.size() && all[i + 1] == '[') {
            // Finds the letter that ends the sequence; only m changes the pen, the others are
            // skipped. A sequence cut off at the end of the text stops the scan.
            std::size_t end = all.find_first_of("ABCDEFGHJKmsu", i + 2);
            if (end == std::string::npos) break;
            if (all[end] == 'm') apply_sgr(all.substr(i + 2, end - i - 2), pen);
            i = end + 1;
            continue;
        }
        // Text above the wanted row is stepped over; only its colour sequences have counted.
        if (i < start) {
            ++i;
            continue;
        }
        if (all[i] == '\n') break;
        std::size_t len = 1;
        // The first byte of a UTF-8 character tells its length, so a line-drawing character that
        // starts with 0xE2 takes three bytes but one cell.
        auto lead = static_cast<unsigned char>(all[i]);
        if (lead >= 0xF0) len = 4;
        else if (lead >= 0xE0) len = 3;
        else if (lead >= 0xC0) len = 2;
        out.push_back(Cell{all.substr(i, len), pen.attr()});
        i += len;
    }
    while (out.size() < 80) out.push_back(Cell{" ", pen.attr()});
    return out;
}

bool Door::wait_for(const std::string& text, std::chrono::milliseconds timeout) { return pane_->wait_for(text, timeout); }

void Door::resize(int width, int height) { pane_->resize(width, height); }

bool Door::running() {
    if (ended_) return false;
    std::ifstream f(base_ + ".code");
    int code;
    // The shell creates this file before echo fills it, so an empty one still means running. Once
    // read, the status is kept and the file is not looked at again.
    if (f >> code) {
        ended_ = true;
        code_ = code;
        return false;
    }
    return true;
}

// The id of the wrapper when there is one, unless that replaces itself with the program; -1 until
// the shell has written it.
int Door::pid() {
    std::ifstream f(base_ + ".pid");
    int p = -1;
    if (f >> p) return p;
    return -1;
}

bool Door::signal(int sig) {
    int p = pid();
    // The check matters: kill with -1 would signal every process the user may signal.
    return p > 0 && ::kill(p, sig) == 0;
}

// Returns the shell's status, so a program killed by a signal gives 128 plus its number, 137 for
// SIGKILL. -1 means it was still running at the end of the wait.
int Door::wait_exit(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (!running()) return code_;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return running() ? -1 : code_;
}

}  // namespace e2e
