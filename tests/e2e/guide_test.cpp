// The sysop's guide as a sysop follows it: every command line of its
// section on adding the door to a BBS is taken from docs/guide.md as it is
// printed there, its /srv paths moved into the test's folder, and run the
// way its host runs it (the host stand-in for the hosts of today, a
// telnet socket on descriptor 5 for PCBoard's), a caller paging through it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/caller.h"
#include "e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Door;
using e2e::Node;
using e2e::RunOptions;
using e2e::shell_quote;
using e2e::Wire;
namespace fs = std::filesystem;

// One command line of the guide, with the heading it stands under.
struct Example {
    std::string heading;
    std::string text;               // as printed (for messages)
    std::vector<std::string> lines;  // the code block's lines that run it
    std::string io;                 // ENiGMA½'s io:, when the entry gives one
    std::string drop_type;          // ENiGMA½'s dropFileType:
};

std::vector<std::string> guide_lines() {
    std::ifstream in(std::string(BELLCOTE_SOURCE_DIR) + "/docs/guide.md");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

bool runs_the_door(const std::string& line) {
    static const std::regex door(R"((^|[\s/])(bellcote|pcbsys)( |$))");
    return std::regex_search(line, door) && line.find('[') == std::string::npos &&
           line.find("CONFIG_FILE") == std::string::npos;
}

// The words of an hjson "args: [ ... ]" line.
std::vector<std::string> quoted_words(const std::string& line) {
    std::vector<std::string> out;
    static const std::regex word("\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), word); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

std::string field(const std::vector<std::string>& block, const std::string& name) {
    for (const std::string& l : block) {
        std::size_t at = l.find(name + ":");
        if (at != std::string::npos) {
            std::string v = l.substr(at + name.size() + 1);
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            return v;
        }
    }
    return {};
}

// The command lines of the section "Adding the door to a BBS".
std::vector<Example> examples() {
    std::vector<std::string> g = guide_lines();
    std::vector<Example> out;
    std::string heading;
    bool inside = false;
    for (std::size_t i = 0; i < g.size(); ++i) {
        const std::string& l = g[i];
        if (l.rfind("## ", 0) == 0) inside = l == "## Adding the door to a BBS";
        if (!inside) continue;
        if (l.rfind("### ", 0) == 0 || l.rfind("#### ", 0) == 0) heading = l.substr(l.find(' ') + 1);
        if (l.rfind("    ", 0) != 0 || (i > 0 && g[i - 1].rfind("    ", 0) == 0)) continue;
        std::vector<std::string> block;
        for (std::size_t k = i; k < g.size() && g[k].rfind("    ", 0) == 0; ++k) block.push_back(g[k].substr(4));
        if (!field(block, "cmd").empty()) {
            // A host's door entry: its program and arguments.
            Example e{heading, "", {}, field(block, "io"), field(block, "dropFileType")};
            std::string cmd = field(block, "cmd");
            for (const std::string& b : block)
                if (b.find("args:") != std::string::npos)
                    for (const std::string& w : quoted_words(b)) cmd += " " + w;
            e.text = cmd;
            e.lines = {cmd};
            out.push_back(e);
            continue;
        }
        bool door = false;
        for (const std::string& b : block) door = door || runs_the_door(b);
        if (!door) continue;
        Example e{heading, "", block, "", ""};
        for (const std::string& b : block) e.text += b + "\n";
        out.push_back(e);
    }
    return out;
}

// The program and tools of this build for the installed ones, the test's
// folder for /srv.
std::string localised(std::string line, const fs::path& root) {
    auto replace_all = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
            line.replace(at, from.size(), to);
    };
    // A host's "Command Line" field starts with the program.
    std::size_t program = line.find("/usr/local/bin/bellcote");
    if (program != std::string::npos) line = line.substr(program);
    replace_all("/usr/local/bin/bellcote", BELLCOTE_BIN);
    std::string tools = (fs::path(BELLCOTE_BIN).parent_path() / "tools").string();
    line = std::regex_replace(line, std::regex(R"((^|\s)pcbsys )"), "$1" + tools + "/pcbsys ");
    line = std::regex_replace(line, std::regex(R"((^|\s)bellcote )"), std::string("$1") + BELLCOTE_BIN + " ");
    replace_all("/srv/", root.string() + "/");
    return line;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The caller pages and stops the ringing with a key; the door returns.
void page_through(Door& door, Wire& caller, const std::string& what) {
    ASSERT_TRUE(caller.wait_for("Why do you want to page the Sysop?")) << what << door.screen();
    caller.send("Following the guide\r");
    ASSERT_TRUE(caller.wait_for("Ring 1")) << what << door.screen();
    caller.send(" ");
    EXPECT_EQ(door.wait_exit(), 0) << what << door.screen();
}

class Guide : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = board_.dir();
        // The door's folder with its configuration, and a PCBoard node.
        fs::create_directories(root_ / "bbs/doors/bellcote");
        board_.plain_config();
        fs::copy_file(board_.path("BELLCOTE.CFG"), root_ / "bbs/doors/bellcote/BELLCOTE.CFG");
        fs::create_directories(root_ / "bbs/node1");
        for (const auto& e : fs::directory_iterator(board_.dir()))
            if (e.is_regular_file()) fs::copy_file(e.path(), root_ / "bbs/node1" / e.path().filename());
        fs::copy(board_.path("GEN"), root_ / "bbs/node1/GEN", fs::copy_options::recursive);
    }

    RunOptions options() const {
        RunOptions o;
        o.env["BELLCOTE_SPEAKER"] = "none";
        o.faketime = "@2026-12-22 10:05:10";  // while the example node's caller is logged on
        return o;
    }

    // A host of today: the stand-in writes the drop file where the command
    // line reads it and hands the caller over as `mode` says.
    void through_host(const Example& e, const std::string& mode, const std::string& drop_type) {
        std::vector<std::string> argv = words(localised(e.lines.front(), root_));
        ASSERT_GE(argv.size(), 3u) << e.text;
        std::string drop;
        for (std::size_t k = 0; k + 1 < argv.size(); ++k)
            if (argv[k] == "--dropfile") drop = argv[k + 1];
        ASSERT_FALSE(drop.empty()) << e.text;
        // A host's own words for the drop file and the node, as it fills them in.
        fs::path host_drop = drop;
        if (drop == "{dropFilePath}" || drop == "%f")
            host_drop = root_ / "host/node1" / (drop_type == "DOOR" ? "DOOR.SYS" : "DOOR32.SYS");
        for (std::string& a : argv) {
            if (a == "%f") a = host_drop.string();
            std::size_t n = a.find("%N");
            if (n != std::string::npos) a.replace(n, 2, "1");
        }
        // The configuration where the line names it, as the sysop put it there.
        fs::path config = argv.back();
        if (!fs::exists(config)) {
            fs::create_directories(config.parent_path());
            fs::copy_file(root_ / "bbs/doors/bellcote/BELLCOTE.CFG", config);
        }
        std::string host_path = host_drop.string();
        std::size_t n = host_path.find("%N");
        if (n != std::string::npos) host_path.replace(n, 2, "1");
        fs::create_directories(fs::path(host_path).parent_path());
        fs::path port_file = root_ / ("host-" + std::to_string(++runs_) + ".port");
        RunOptions o = options();
        o.wrapper = e2e::modern_host(port_file, host_path, 1, 3, {"--mode", mode});
        o.args.assign(argv.begin() + 1, argv.end());
        Door door(board_, o);
        std::string port = e2e::wait_for_file(port_file);
        ASSERT_FALSE(port.empty()) << e.text << door.screen();
        Wire caller;
        ASSERT_TRUE(caller.dial(std::stoi(port)));
        caller.strip_telnet = true;
        page_through(door, caller, e.heading + ": " + e.text);
    }

    // PCBoard's way: the node folder's files, the caller's socket on
    // descriptor 5, the lines as a shell runs them.
    void pcboard(const Example& e) {
        e2e::Listener listener;
        std::string script = "exec 5<>/dev/tcp/127.0.0.1/" + std::to_string(listener.port()) + "\n";
        for (const std::string& l : e.lines) script += localised(l, root_) + "\n";
        RunOptions o = options();
        o.wrapper = {"bash", "-c", script};
        Door door(board_, o);
        int fd = listener.accept();
        ASSERT_GE(fd, 0) << e.text << door.screen();
        Wire caller(fd);
        caller.strip_telnet = true;
        page_through(door, caller, e.heading + ": " + e.text);
    }

    void tool_lines(const Example& e) {
        for (const std::string& l : e.lines) {
            std::string out = e2e::run_capture(localised(l, root_) + " 2>&1; echo \"exit=$?\"");
            EXPECT_NE(out.find("exit=0"), std::string::npos) << l << "\n" << out;
        }
    }

    Node board_;
    fs::path root_;
    int runs_ = 0;
};

TEST_F(Guide, EveryCommandLineOfTheHostSectionsWorksAsPrinted) {
    std::vector<Example> found = examples();
    std::map<std::string, int> ran;
    std::vector<const Example*> tools;
    for (const Example& e : found) {
        SCOPED_TRACE(e.heading + ": " + e.text);
        const std::string& h = e.heading;
        if (h == "PCBoard-style hosts") {
            pcboard(e);
        } else if (h == "DOOR32.SYS with the caller's socket") {
            through_host(e, "socket", "DOOR32");
        } else if (h == "DOOR32.SYS with the caller on standard input and output") {
            through_host(e, "pty", "DOOR32");
        } else if (h == "A port that the host opens for the door") {
            through_host(e, "port", "DOOR32");
        } else if (h == "DOOR.SYS in a pseudo-terminal") {
            through_host(e, "pty", "DOOR");
        } else if (h == "ENiGMA½") {
            ASSERT_TRUE(e.io == "socket" || e.io == "stdio") << e.io;
            through_host(e, e.io == "socket" ? "port" : "pty", e.drop_type);
        } else if (h == "Synchronet") {
            bool stdio = e.text.find("--line stdio") != std::string::npos;
            through_host(e, stdio ? "pty" : "socket", stdio ? "DOOR" : "DOOR32");
        } else if (h == "Mystic") {
            through_host(e, "pty", "DOOR32");
        } else if (h == "PCBOARD.DAT of a drop-file node") {
            tools.push_back(&e);  // once a start has made the node
        } else {
            ADD_FAILURE() << "a command line under a heading this test does not know: " << h;
        }
        ++ran[h];
    }
    for (const Example* e : tools) tool_lines(*e);
    // Each way of the guide is there, and the hosts' own entries with both
    // of their ways.
    for (const char* h : {"PCBoard-style hosts", "DOOR32.SYS with the caller's socket",
                          "DOOR32.SYS with the caller on standard input and output",
                          "A port that the host opens for the door", "DOOR.SYS in a pseudo-terminal", "Mystic",
                          "PCBOARD.DAT of a drop-file node"})
        EXPECT_EQ(ran[h], 1) << h;
    EXPECT_EQ(ran["ENiGMA½"], 2);
    EXPECT_EQ(ran["Synchronet"], 2);
    // The pcbsys line set the event on the node the starts made.
    std::string dat = root_.string() + "/bbs/doors/bellcote/BCDATA/NODE1/PCBOARD.DAT";
    std::string out = e2e::run_capture(shell_quote((fs::path(BELLCOTE_BIN).parent_path() / "tools/pcbsys").string()) +
                                       " show-dat " + shell_quote(dat));
    EXPECT_NE(out.find("\nevent_time=04:30\n"), std::string::npos) << out;
}

// The notifiers of the section "The notifier": each script as printed.
std::vector<std::string> notifier_examples() {
    std::vector<std::string> g = guide_lines(), out;
    bool inside = false;
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (g[i].rfind("#", 0) == 0 && g[i].rfind("    ", 0) != 0) inside = g[i] == "### The notifier";
        if (!inside || g[i] != "    #!/bin/sh") continue;
        std::string script;
        for (std::size_t k = i; k < g.size() && (g[k].rfind("    ", 0) == 0 || g[k].empty()); ++k)
            script += (g[k].empty() ? "" : g[k].substr(4)) + "\n";
        out.push_back(script);
    }
    return out;
}

// Runs a program with these arguments and environment, no shell between;
// its exit status, -1 when it did not end within ten seconds.
int run_direct(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> a = e2e::exec_list(argv), e = e2e::exec_list(env);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t end; (end = s.find(sep, at)) != std::string::npos; at = end + 1) out.push_back(s.substr(at, end - at));
    return out;
}

// Every notifier of the guide with a caller's text full of shell syntax
// and markup: it reaches the service as the caller typed it (the desktop's
// with its markup escaped), never in a mail header, never as JSON or a URL
// made by hand, and nothing of it runs. The services are stand-ins that
// keep their arguments and input.
TEST(GuideNotifiers, EachKeepsTheCallersTextData) {
    Node node;
    fs::path bin = node.path("bin"), kept = node.path("kept");
    fs::create_directories(bin);
    fs::create_directories(kept);
    std::string stand_in = "#!/bin/sh\nname=$(basename \"$0\")\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " +
                           shell_quote(kept.string()) + "/$name.args\ncat > " + shell_quote(kept.string()) +
                           "/$name.in\n";
    for (const char* tool : {"curl", "sendmail", "notify-send"}) {
        node.write("bin/" + std::string(tool), stand_in);
        fs::permissions(bin / tool, fs::perms::owner_all);
    }
    fs::path pwned = node.path("pwned");
    const std::string caller = "ANN <i>LEE</i>";
    const std::string reason = "$(touch " + pwned.string() + "); `touch " + pwned.string() +
                               "` \"quoted\" 'x' \\ ; <b>&amp;</b> %0a";
    auto escaped = [](std::string t) {
        std::string out;
        for (char c : t) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        return out;
    };
    std::vector<std::string> scripts = notifier_examples();
    std::map<std::string, int> kinds;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        std::string script = scripts[i];
        for (std::size_t at; (at = script.find("/usr/sbin/sendmail")) != std::string::npos;)
            script.replace(at, 18, (bin / "sendmail").string());
        fs::path file = node.path("notifier" + std::to_string(i));
        node.write(file.filename().string(), script);
        fs::permissions(file, fs::perms::owner_all);
        for (const auto& e : fs::directory_iterator(kept)) fs::remove(e.path());
        SCOPED_TRACE(scripts[i]);
        ASSERT_EQ(run_direct({file.string(), "page", "1", caller, reason},
                             {"PATH=" + bin.string() + ":/usr/bin:/bin", "HOME=" + node.dir().string(),
                              "BELLCOTE_EVENT=page", "BELLCOTE_NODE=1", "BELLCOTE_CALLER=" + caller,
                              "BELLCOTE_REASON=" + reason, "BELLCOTE_BOARD=Harbour BBS"}),
                  0);
        EXPECT_FALSE(fs::exists(pwned));
        std::string link = "https://bbs.example.org/node/1";
        if (fs::exists(kept / "sendmail.in")) {
            ++kinds["mail"];
            std::string mail = node.read("kept/sendmail.in");
            std::size_t body = mail.find("\n\n");
            ASSERT_NE(body, std::string::npos) << mail;
            EXPECT_EQ(mail.substr(0, body).find("ANN"), std::string::npos) << mail;
            EXPECT_EQ(mail.substr(0, body).find("touch"), std::string::npos) << mail;
            EXPECT_NE(mail.find("\nCaller: " + caller + "\n"), std::string::npos) << mail;
            EXPECT_NE(mail.find("\nReason: " + reason + "\n"), std::string::npos) << mail;
            EXPECT_NE(mail.find(link), std::string::npos) << mail;
        } else if (fs::exists(kept / "notify-send.args")) {
            ++kinds["desktop"];
            std::vector<std::string> args = split(node.read("kept/notify-send.args"), '\0');
            ASSERT_FALSE(args.empty());
            EXPECT_EQ(args.back(), escaped(caller) + ": " + escaped(reason) + " " + link);
        } else if (node.read("kept/curl.in").empty()) {
            ++kinds["push"];
            std::vector<std::string> args = split(node.read("kept/curl.args"), '\0');
            auto has = [&](const std::string& a) { return std::find(args.begin(), args.end(), a) != args.end(); };
            EXPECT_TRUE(has("message=" + caller + ": " + reason)) << node.read("kept/curl.args");
            EXPECT_TRUE(has("url=" + link)) << node.read("kept/curl.args");
            for (std::size_t k = 0; k + 1 < args.size(); ++k) {
                if (args[k + 1].find("touch") != std::string::npos) { EXPECT_EQ(args[k], "--data-urlencode"); }
            }
        } else {
            ++kinds["chat"];
            std::string text = e2e::run_capture("jq -r .text " + shell_quote(kept.string() + "/curl.in"));
            EXPECT_EQ(text, "page on node 1: " + caller + " (" + reason + ") " + link + "\n") << node.read("kept/curl.in");
        }
    }
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"chat", 1}, {"desktop", 1}, {"mail", 1}, {"push", 1}}));
}

}  // namespace
