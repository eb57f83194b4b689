// Which host line each COM channel has, and the idle wait's watch on them.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/host/host.h"
#include "platform/host/lines.h"
#include "platform/host/seam.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

LineState& ls() { return pf().lines; }

std::string env_name(int channel) { return "BELLCOTE_COM" + std::to_string(channel); }

// "--com1 NAME" or "--com1=NAME": the channel, else 0.
int com_option(const std::string& arg, std::string& value, bool& inline_value) {
    if (arg.size() < 6 || arg.compare(0, 5, "--com") != 0) return 0;
    char digit = arg[5];
    if (digit < '1' || digit > '0' + LINE_CHANNELS) return 0;
    if (arg.size() == 6) {
        inline_value = false;
        return digit - '0';
    }
    if (arg[6] != '=') return 0;
    inline_value = true;
    value = arg.substr(7);
    return digit - '0';
}

void update_watch(int ch) {
    LineState& s = ls();
    HostLine* line = s.lines[ch].get();
    int in = line ? line->input_fd() : -1;
    int out = line && line->output_pending() ? line->output_fd() : -1;
    host_idle_set_fd(s.idle_in[ch], in, POLLIN);
    host_idle_set_fd(s.idle_out[ch], out, POLLOUT);
}

// Before every wait and on every pass of a busy wait: held output goes
// out, and the wait watches what each line needs now.
void lines_flush() {
    for (int ch = 0; ch < LINE_CHANNELS; ++ch) {
        if (HostLine* line = ls().lines[ch].get()) line->flush();
        if (ls().idle_in[ch]) update_watch(ch);
    }
}

}  // namespace

void lines_send_held() {
    for (auto& held : ls().lines)
        if (HostLine* line = held.get(); line && line->output_pending()) line->flush();
}

namespace {

// The caller's last screen is still in the line's queue when the door
// ends: it goes out first, for a while at most, since a caller who stopped
// reading must not hold the exit up.
constexpr int LAST_OUTPUT_MS = 2000;

void lines_last_output() {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LAST_OUTPUT_MS);
    for (;;) {
        pollfd fds[LINE_CHANNELS];
        nfds_t n = 0;
        for (auto& held : ls().lines) {
            HostLine* line = held.get();
            if (!line || !line->output_pending() || !line->carrier()) continue;
            line->flush();
            int fd = line->output_pending() ? line->output_fd() : -1;
            if (fd >= 0) fds[n++] = pollfd{fd, POLLOUT, 0};
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (n == 0 || left.count() <= 0) return;
        sys_poll(fds, n, static_cast<int>(left.count()));
    }
}

void lines_on_ready() {
    for (int ch = 0; ch < LINE_CHANNELS; ++ch) {
        if (HostLine* line = ls().lines[ch].get()) line->serve();
        if (ls().idle_in[ch]) update_watch(ch);
    }
}

// A start from a drop file: --line NAME (taken off) is channel 1's line;
// without it and without BELLCOTE_COM1, the drop file's own line.
void take_drop_options(std::vector<std::string>& args, std::string& option, std::string& source,
                       std::string& error) {
    std::string drop, line;
    bool raw = false;
    for (std::size_t k = 0; k < args.size() && args[k].rfind("--", 0) == 0;) {
        if (args[k] == "--raw") {
            raw = true;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(k));
        } else if (args[k] == "--line" && k + 1 < args.size()) {
            line = args[k + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(k), args.begin() + static_cast<std::ptrdiff_t>(k + 2));
        } else {
            if (args[k] == "--dropfile" && k + 1 < args.size()) drop = args[k + 1];
            k += 2;
        }
    }
    if (!line.empty()) {
        option = line;
        source = "--line";
        return;
    }
    if (drop.empty() || !option.empty() || !dos_env(env_name(1)).empty()) return;
    option = dropfile_line(drop, raw, error);
    if (!option.empty()) source = "the drop file";
}

}  // namespace

void lines_watch() {
    LineState& s = ls();
    if (!s.idle_hook) {
        s.idle_hook = host_idle_add_flush(lines_flush);
        host_at_exit(lines_last_output);
    }
    for (int ch = 0; ch < LINE_CHANNELS; ++ch) {
        if (s.lines[ch] && !s.idle_in[ch]) {
            s.idle_in[ch] = host_idle_add(-1, lines_on_ready, nullptr);
            s.idle_out[ch] = host_idle_add(-1, lines_on_ready, nullptr);
        }
        if (s.idle_in[ch]) update_watch(ch);
    }
}

void lines_start() {
    LineState& s = ls();
    std::string option[LINE_CHANNELS];
    // The options stand before the door's own arguments.
    std::vector<std::string>& args = pf().host.args;
    std::size_t i = 0;
    while (i < args.size()) {
        std::string value;
        bool inline_value = false;
        int ch = com_option(args[i], value, inline_value);
        if (ch == 0 || (!inline_value && i + 1 >= args.size())) break;
        if (!inline_value) value = args[++i];
        option[ch - 1] = value;
        s.source[ch - 1] = "--com" + std::to_string(ch);
        ++i;
    }
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i));
    take_drop_options(args, option[0], s.source[0], s.error[0]);

    for (int ch = 1; ch <= LINE_CHANNELS; ++ch) {
        std::string name = option[ch - 1];
        if (name.empty()) {
            name = dos_env(env_name(ch));
            if (name.empty()) continue;
            s.source[ch - 1] = env_name(ch);
        }
        s.name[ch - 1] = name;
        LineName parsed;
        std::string error;
        if (line_parse(name, parsed, error) && parsed.kind == "stdio") s.on_stdio = true;
        std::unique_ptr<HostLine> line = line_open(name, error);
        if (line) line_attach(ch, std::move(line));
        else s.error[ch - 1] = error;
    }
}

bool lines_on_stdio() { return ls().on_stdio; }

bool line_configured(int channel) { return line_of(channel) != nullptr; }

std::string line_missing_message(int channel) {
    if (line_configured(channel)) return {};
    if (channel < 1 || channel > LINE_CHANNELS) return "No COM channel " + std::to_string(channel);
    const LineState& s = ls();
    int i = channel - 1;
    if (!s.error[i].empty() && s.name[i].empty()) return s.error[i];
    if (!s.error[i].empty()) return s.source[i] + "=" + s.name[i] + ": " + s.error[i];
    return "No line for COM" + std::to_string(channel) + ": set " + env_name(channel);
}

}  // namespace bc
