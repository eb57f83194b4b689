// The served console with real viewers on its Unix-domain socket: the
// hello and status to anyone allowed, the screen and keys once attached,
// only what changed, nothing while nothing changes, and a viewer that stops
// reading dropped while the door goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/host/console_wire.h"
#include "platform/host/host.h"
#include "platform/host/served_console.h"
#include "platform/host/sound.h"
#include "platform/host/sysop_dir.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"
#include "platform/video/video.h"
#include "support/fresh_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace bc;
namespace fs = std::filesystem;

std::vector<std::string> g_notes;
void keep_note(std::string_view text) { g_notes.emplace_back(text); }

bool noted(const std::string& part) {
    for (const std::string& n : g_notes)
        if (n.find(part) != std::string::npos) return true;
    return false;
}

int connect_to(const std::string& path, int rcvbuf = 0) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// A viewer as bellcote-sysop is one: it reads the door's messages and
// sends its own; the door runs its idle wait in between.
class Viewer {
public:
    explicit Viewer(const std::string& path, int rcvbuf = 0) : fd_(connect_to(path, rcvbuf)) {}
    ~Viewer() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    void send(WireType type, const WireWriter& w = WireWriter()) {
        std::string m = w.message(type);
        ASSERT_EQ(::send(fd_, m.data(), m.size(), MSG_NOSIGNAL), static_cast<ssize_t>(m.size()));
    }
    void attach() { send(WireType::attach, WireWriter().u16(WIRE_VERSION)); }
    void keys(std::initializer_list<std::uint16_t> codes) {
        WireWriter w;
        for (std::uint16_t k : codes) w.u16(k);
        send(WireType::keys, w);
    }
    // The next message of that type (others are taken as they come: the
    // screen applied, the rest counted); false after `passes` idle waits.
    bool next(WireType want, std::string* body = nullptr, int passes = 200) {
        for (int i = 0; i < passes; ++i) {
            if (take(want, body)) return true;
            host_idle();
        }
        return take(want, body);
    }
    // What came in `passes` idle waits.
    std::vector<WireType> during(int passes) {
        std::vector<WireType> got;
        for (int i = 0; i < passes; ++i) {
            host_idle();
            read_some();
            WireType t;
            std::string b;
            while (wire_take(buf_, t, b)) {
                apply(t, b);
                got.push_back(t);
            }
        }
        return got;
    }
    std::string row(int r) const {
        std::string s;
        for (int c = 0; c < SCREEN_COLS; ++c) s += static_cast<char>(screen.cells[r * SCREEN_COLS + c].ch);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    bool closed() const { return eof_; }
    WireScreen screen;
    std::size_t screen_bytes = 0;  // of the last screen message

private:
    void read_some() {
        char b[65536];
        for (;;) {
            ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n > 0) {
                buf_.append(b, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) eof_ = true;
            return;
        }
    }
    void apply(WireType t, const std::string& body) {
        if (t == WireType::screen) {
            screen_bytes = body.size();
            EXPECT_TRUE(wire_apply_screen(body, screen));
        }
    }
    bool take(WireType want, std::string* body) {
        read_some();
        WireType t;
        std::string b;
        while (wire_take(buf_, t, b)) {
            apply(t, b);
            if (t == want) {
                if (body) *body = b;
                return true;
            }
        }
        return false;
    }
    int fd_;
    std::string buf_;
    bool eof_ = false;
};

class ServedConsole : public bct::FreshPlatform {
protected:
    void SetUp() override {
        FreshPlatform::SetUp();
        g_notes.clear();
        host_set_note_hook(keep_note);
        dir_ = tmp_.path("sysop").string();
        host_env_put("BELLCOTE_SYSOP_DIR", dir_);
    }
    void TearDown() override {
        served_console_close();
        host_set_note_hook(nullptr);
        FreshPlatform::TearDown();
    }
    void open() { ASSERT_TRUE(served_console_open(board_, 3, "Harbour BBS")) << (g_notes.empty() ? "" : g_notes[0]); }
    bct::TempDir tmp_{"served"};
    std::string dir_;
    std::string board_ = "/srv/bbs/NODESTAT";
};

TEST_F(ServedConsole, GreetsAnyViewerAndSendsTheWholeScreenOnAttach) {
    open();
    EXPECT_EQ(served_console_path(), dir_ + "/" + sysop_socket_name(board_, 3));
    struct stat st {};
    ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    ASSERT_EQ(::stat(served_console_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    crt_set_text_attr(0x1E);
    crt_write("\xC9\xCD Ring 1!");
    Viewer v(served_console_path());
    ASSERT_TRUE(v.connected());
    std::string body;
    ASSERT_TRUE(v.next(WireType::hello, &body));
    WireHello h;
    ASSERT_TRUE(wire_read_hello(body, h));
    EXPECT_EQ(h.version, WIRE_VERSION);
    EXPECT_EQ(h.node, 3);
    EXPECT_EQ(h.pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(h.rows, 25);
    EXPECT_EQ(h.board, board_);
    EXPECT_EQ(h.board_name, "Harbour BBS");
    ASSERT_TRUE(v.next(WireType::status));
    // A watcher gets no screen.
    for (WireType t : v.during(5)) EXPECT_NE(t, WireType::screen);

    v.attach();
    ASSERT_TRUE(v.next(WireType::screen));
    EXPECT_EQ(v.screen.rows, 25);
    EXPECT_EQ(v.row(0), "\xC9\xCD Ring 1!");
    EXPECT_EQ(v.screen.cells[0].attr, 0x1E);
    EXPECT_EQ(v.screen.cursor_col, 10);
    EXPECT_EQ(v.screen.cursor_row, 0);
    EXPECT_TRUE(noted("attached"));
    EXPECT_EQ(served_console_viewer_count(), 1);
}

TEST_F(ServedConsole, SendsOnlyWhatChangedAndNothingWhileNothingDoes) {
    open();
    crt_write("Why do you want to page the Sysop?");
    Viewer v(served_console_path());
    v.attach();
    ASSERT_TRUE(v.next(WireType::screen));
    EXPECT_GT(v.screen_bytes, 25u * 80 * 2);  // the whole screen first
    EXPECT_TRUE(v.during(20).empty());
    crt_goto_xy(1, 2);
    crt_write("> x");
    ASSERT_TRUE(v.next(WireType::screen));
    EXPECT_LT(v.screen_bytes, 20u);
    EXPECT_EQ(v.row(1), "> x");
    EXPECT_EQ(v.screen.cursor_col, 3);
    EXPECT_EQ(v.screen.cursor_row, 1);
    // A change made and undone before the door sleeps sends nothing.
    crt_write("y\b \b");
    EXPECT_TRUE(v.during(20).empty());
    // The taller screen of a taller terminal comes whole.
    video_set_rows(50);
    ASSERT_TRUE(v.next(WireType::screen));
    EXPECT_EQ(v.screen.rows, 50);
}

TEST_F(ServedConsole, AScrolledScreenReachesTheViewerRowByRow) {
    open();
    Viewer v(served_console_path());
    v.attach();
    ASSERT_TRUE(v.next(WireType::screen));
    video_put(0, 24, 'T', 0x70);
    crt_window(1, 1, 80, 23);
    for (int n = 1; n <= 60; ++n) crt_write("line " + std::to_string(n) + "\r\n");
    ASSERT_TRUE(v.next(WireType::screen));
    for (int r = 0; r < 22; ++r) EXPECT_EQ(v.row(r), "line " + std::to_string(39 + r)) << r;
    EXPECT_EQ(v.row(22), "");
    EXPECT_EQ(v.row(24), "T");
}

TEST_F(ServedConsole, AViewersKeysAreLocalKeysButTheShellAndFileInputAreRefused) {
    open();
    Viewer watcher(served_console_path());
    watcher.keys({0x1E61});  // not attached: not a seat yet
    watcher.during(5);
    EXPECT_EQ(bios_key_count(), 0);

    Viewer v(served_console_path());
    v.attach();
    ASSERT_TRUE(v.next(WireType::screen));
    v.keys({pc_ext(0x44), 0x1E61, pc_ext(0x3F), pc_ext(0x17), 0x011B});
    std::string body;
    ASSERT_TRUE(v.next(WireType::notice, &body));
    EXPECT_NE(WireReader(body).text().find("F5 (the shell)"), std::string::npos);
    ASSERT_TRUE(v.next(WireType::notice, &body));
    EXPECT_NE(WireReader(body).text().find("Alt-I"), std::string::npos);
    std::vector<std::uint16_t> got;
    for (int i = 0; i < 50 && got.size() < 3; ++i) {
        host_idle();
        Regs r;
        r.set_ah(0x01);
        intr(0x16, r);
        if (r.zero()) continue;
        r.set_ah(0x00);
        intr(0x16, r);
        got.push_back(r.ax);
    }
    EXPECT_EQ(got, (std::vector<std::uint16_t>{pc_ext(0x44), 0x1E61, 0x011B}));
}

// Who answered a page: a seat's key carries the seat, the machine's own
// keyboard none; the status says which, with the seat's user.
TEST_F(ServedConsole, TheAnswerSaysWhichSeatTypedItsKey) {
    open();
    Viewer v(served_console_path());
    v.attach();
    ASSERT_TRUE(v.next(WireType::screen));
    v.keys({pc_ext(0x44)});
    for (int i = 0; i < 50 && bios_key_count() == 0; ++i) host_idle();
    ASSERT_EQ(bios_key_count(), 1);
    bios_key_push(0x1E61);  // the machine's own keyboard, after it
    PageStatus s;
    s.event = PageEvent::answered;
    host_page_status(s);
    std::string body;
    WireStatus got;
    ASSERT_TRUE(v.next(WireType::status, &body));
    ASSERT_TRUE(wire_read_status(body, got));
    EXPECT_EQ(got.event, static_cast<std::uint8_t>(PageEvent::answered));
    EXPECT_EQ(got.how, static_cast<std::uint8_t>(PageHow::seat));
    EXPECT_EQ(got.user, ::getpwuid(::geteuid())->pw_name);
    // Once the seat's key is taken, the keyboard's waits first.
    Regs r;
    r.set_ah(0x00);
    intr(0x16, r);
    host_page_status(s);
    ASSERT_TRUE(v.next(WireType::status, &body));
    ASSERT_TRUE(wire_read_status(body, got));
    EXPECT_EQ(got.how, static_cast<std::uint8_t>(PageHow::keyboard));
    EXPECT_EQ(got.user, "");
}

TEST_F(ServedConsole, TwoViewersBothSeeTheScreen) {
    open();
    Viewer a(served_console_path()), b(served_console_path());
    a.attach();
    ASSERT_TRUE(a.next(WireType::screen));
    crt_write("first");
    ASSERT_TRUE(a.next(WireType::screen));
    b.attach();  // joins after a change that only the first one saw
    crt_write(" second");
    ASSERT_TRUE(b.next(WireType::screen));
    b.during(3);
    a.during(3);
    EXPECT_EQ(a.row(0), "first second");
    EXPECT_EQ(b.row(0), "first second");
    EXPECT_EQ(served_console_viewer_count(), 2);
}

TEST_F(ServedConsole, AViewerThatStopsReadingIsDroppedAndTheOthersGoOn) {
    open();
    Viewer stuck(served_console_path(), 4096), live(served_console_path());
    stuck.attach();
    live.attach();
    ASSERT_TRUE(live.next(WireType::screen));
    // Every pass repaints the whole screen; the stuck one never reads.
    std::int64_t longest_us = 0;
    for (int pass = 0; pass < 400 && served_console_viewer_count() > 1; ++pass) {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) video_put(c, r, static_cast<std::uint8_t>('A' + (pass + r + c) % 26), 0x07);
        auto t0 = std::chrono::steady_clock::now();
        host_idle();
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
        longest_us = std::max<std::int64_t>(longest_us, us);
        live.during(1);
    }
    EXPECT_EQ(served_console_viewer_count(), 1);
    EXPECT_TRUE(noted("dropped: it fell behind"));
    // Never waited for: no pass took anywhere near a blocked send.
    EXPECT_LT(longest_us, 500000);
    video_put(0, 0, 'Z', 0x07);
    ASSERT_TRUE(live.next(WireType::screen));
    EXPECT_EQ(live.row(0)[0], 'Z');
}

TEST_F(ServedConsole, TonesBellsAndThePageReachEveryViewer) {
    open();
    Viewer v(served_console_path());
    ASSERT_TRUE(v.next(WireType::status));
    sound_speaker_changed(true, 1193);
    std::string body;
    ASSERT_TRUE(v.next(WireType::tone, &body));
    EXPECT_EQ(WireReader(body).u16(), 1000);
    sound_speaker_changed(false, 1193);
    ASSERT_TRUE(v.next(WireType::tone, &body));
    EXPECT_EQ(WireReader(body).u16(), 0);
    terminal_bell();
    ASSERT_TRUE(v.next(WireType::bell));

    PageStatus s;
    s.paging = true;
    s.event = PageEvent::page;
    s.caller = "ANN LEE";
    s.city = "HARBOUR TOWN, ME";
    s.reason = "Help \x01 door";
    host_page_status(s);
    ASSERT_TRUE(v.next(WireType::status, &body));
    WireStatus got;
    ASSERT_TRUE(wire_read_status(body, got));
    EXPECT_TRUE(got.paging);
    EXPECT_EQ(got.event, static_cast<std::uint8_t>(PageEvent::page));
    EXPECT_EQ(got.caller, "ANN LEE");
    EXPECT_EQ(got.reason, "Help \x01 door");
    EXPECT_EQ(got.since, "12:00");
    // A viewer that comes later hears how long the caller has waited.
    host_advance_clock_us(75 * 1000000LL);
    Viewer late(served_console_path());
    ASSERT_TRUE(late.next(WireType::status, &body));
    ASSERT_TRUE(wire_read_status(body, got));
    EXPECT_GE(got.waited_s, 75u);
    EXPECT_LT(got.waited_s, 80u);
    EXPECT_EQ(got.since, "12:00");
}

TEST_F(ServedConsole, TheEndSaysGoodbyeAndTakesTheSocketAway) {
    open();
    Viewer v(served_console_path());
    v.attach();
    ASSERT_TRUE(v.next(WireType::screen));
    std::string path = served_console_path();
    served_console_close();
    ASSERT_TRUE(v.next(WireType::bye, nullptr, 1));
    v.during(1);
    EXPECT_TRUE(v.closed());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(noted("left: the door ended"));
}

// A socket left by a killed door is replaced; one a live door answers on
// is never taken over.
TEST_F(ServedConsole, ADeadDoorsSocketIsReplacedALiveOnesNever) {
    fs::create_directories(dir_);
    fs::permissions(dir_, static_cast<fs::perms>(02770));
    std::string path = dir_ + "/" + sysop_socket_name(board_, 3);
    int old = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(old, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(old, 1), 0);
    EXPECT_FALSE(served_console_open(board_, 3, "x"));
    EXPECT_TRUE(noted("another door serves this node"));
    EXPECT_TRUE(fs::exists(path));
    ::close(old);  // that door dies; its socket stays behind
    open();
    Viewer v(served_console_path());
    ASSERT_TRUE(v.next(WireType::hello));
}

TEST_F(ServedConsole, AFolderThatIsNotSafeIsNotUsed) {
    fs::create_directories(dir_);
    fs::permissions(dir_, static_cast<fs::perms>(0777));
    EXPECT_FALSE(served_console_open(board_, 3, "x"));
    EXPECT_TRUE(noted("other users may use it (mode 0777; 2770 is meant)"));
    EXPECT_TRUE(fs::is_empty(dir_));
}

// Who may look at a folder, whatever kind of place it is.
struct DirCase {
    const char* what;
    void (*make)(const std::string& path);
    const char* problem;  // empty: usable
};

void make_good(const std::string& p) {
    fs::create_directory(p);
    fs::permissions(p, static_cast<fs::perms>(02770));
}

const DirCase DIR_CASES[] = {
    {"Good", make_good, ""},
    {"Tighter", [](const std::string& p) { fs::create_directory(p); fs::permissions(p, fs::perms::owner_all); }, ""},
    {"OpenToOthers", [](const std::string& p) { make_good(p); fs::permissions(p, static_cast<fs::perms>(02775)); },
     "other users may use it"},
    {"Symlink",
     [](const std::string& p) {
         make_good(p + ".real");
         fs::create_directory_symlink(p + ".real", p);
     },
     "is a symbolic link"},
    {"AFile", [](const std::string& p) { std::FILE* f = std::fopen(p.c_str(), "w"); std::fclose(f); }, "is not a folder"},
    {"Missing", [](const std::string&) {}, "No such file"},
};

class SysopDirs : public ::testing::TestWithParam<DirCase> {};

TEST_P(SysopDirs, AreCheckedBeforeUse) {
    bct::TempDir tmp("sysopdir");
    std::string p = tmp.path("d").string();
    GetParam().make(p);
    std::string problem = sysop_dir_problem(p, ::geteuid());
    if (*GetParam().problem == 0)
        EXPECT_EQ(problem, "");
    else
        EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << problem;
}

INSTANTIATE_TEST_SUITE_P(ServedConsole, SysopDirs, ::testing::ValuesIn(DIR_CASES),
                         [](const ::testing::TestParamInfo<DirCase>& i) { return std::string(i.param.what); });

TEST(ServedConsoleNames, SocketNamesTellBoardsAndNodesApartAndFitAnyFolder) {
    EXPECT_NE(sysop_socket_name("/srv/a/NODESTAT", 1), sysop_socket_name("/srv/b/NODESTAT", 1));
    EXPECT_NE(sysop_socket_name("/srv/a/NODESTAT", 1), sysop_socket_name("/srv/a/NODESTAT", 2));
    EXPECT_EQ(sysop_socket_name("/srv/a/NODESTAT", 12), sysop_socket_name("/srv/a/NODESTAT", 12));
    EXPECT_LE(sysop_socket_name(std::string(4000, 'x'), 65535).size(), 24u);
}

// Another user's process is refused even where the folder and the socket
// would let it in; a member of the folder's group is not.
TEST_F(ServedConsole, TheSocketsPeerIsCheckedByItsUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
    passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    // The folder's group decides; loosened on purpose, so that the check
    // of the peer is all that stands.
    auto peer_sees = [&](gid_t folder_group) {
        served_console_close();
        fs::create_directories(dir_);
        ::chmod(dir_.c_str(), 02770);
        ::chown(dir_.c_str(), 0, folder_group);
        open();
        ::chmod(tmp_.path().c_str(), 0711);
        ::chmod(dir_.c_str(), 02771);
        ::chmod(served_console_path().c_str(), 0666);
        int pipe_fds[2];
        EXPECT_EQ(::pipe(pipe_fds), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_fds[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) _exit(2);
            int fd = connect_to(served_console_path());
            char got = '?';
            for (int i = 0; i < 200 && fd >= 0; ++i) {
                std::uint8_t b[4];
                if (::recv(fd, b, 1, 0) == 1) {
                    got = b[0] == static_cast<std::uint8_t>(WireType::refused) ? 'R' : 'H';
                    break;
                }
                ::usleep(10000);
            }
            (void)!::write(pipe_fds[1], &got, 1);
            _exit(0);
        }
        ::close(pipe_fds[1]);
        ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
        char seen = 0;
        for (int i = 0; i < 400 && ::read(pipe_fds[0], &seen, 1) != 1; ++i) {
            host_idle();
            ::usleep(5000);
        }
        ::close(pipe_fds[0]);
        ::waitpid(child, nullptr, 0);
        return seen;
    };
    EXPECT_EQ(peer_sees(0), 'R');
    EXPECT_TRUE(noted("refused nobody"));
    EXPECT_EQ(peer_sees(nobody->pw_gid), 'H');
}

}  // namespace
