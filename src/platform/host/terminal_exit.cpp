// The sysop's side of the way out: the last screen and a fatal exit's
// words kept where the sysop, or the BBS's log, can still read them once
// the door has ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host/host.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"

namespace bc {

namespace {

TerminalState& ts() { return pf().term; }

bool same_file(int a, int b) {
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string error_log_line() { return "bellcote: the error is logged in " + ts().error_log + "\n"; }

void last_words() {
    terminal_close();  // the screen is left first, then written below it
    terminal_print_last_lines();
    TerminalState& t = ts();
    if (t.copying && !t.error_log.empty()) write_all(2, (t.copy_mid_line ? "\n" : "") + error_log_line());
}

}  // namespace

void terminal_plan_way_out(bool caller_on_stdio) {
    TerminalState& t = ts();
    bool on_screen = t.curses && same_file(2, t.out_fd);
    bool on_line = caller_on_stdio && same_file(2, 1);
    t.stderr_may_copy = ::fcntl(2, F_GETFD) != -1 && !on_screen && !on_line;
    t.caller_on_stdio = caller_on_stdio;
    t.memory_is_terminal = false;  // a real run: a terminal, or none
    if (!t.way_out_planned) host_at_exit(last_words);
    t.way_out_planned = true;
}

void terminal_copy_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        auto ch = static_cast<std::uint8_t>(c);
        if (ch == '\n' || ch == '\t' || (ch >= 0x20 && ch < 0x7F))
            out += c;
        else if (ch >= 0x80)
            utf8_append(out, cp437_to_unicode(ch));
    }
    if (!out.empty()) ts().copy_mid_line = out.back() != '\n';
    write_all(2, out);
}

void terminal_print_last_lines() {
    TerminalState& t = ts();
    if (t.shown_fd < 0 || t.curses) return;
    std::string out;
    // A terminal without a second screen still shows the last one.
    if (t.alt_screen) {
        int rows = crt_win_y2() < video_rows() ? crt_win_y2() : video_rows();
        for (int row = 0; row < rows; ++row) {
            std::string text = video_row_text(row);
            std::size_t end = text.find_last_not_of(' ');
            if (end == std::string::npos) continue;
            for (std::size_t i = 0; i <= end; ++i) utf8_append(out, t.glyphs[static_cast<std::uint8_t>(text[i])]);
            out += '\n';
        }
    }
    if (!t.error_log.empty()) out += error_log_line();
    write_all(t.shown_fd, out);
    t.shown_fd = -1;
}

void host_also_to_stderr() { ts().copying = ts().stderr_may_copy; }

void host_note_error_log(std::string_view dos_name) { ts().error_log = dos_host_file(std::string(dos_name)); }

}  // namespace bc
