#include "e2e/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;
// Starting Chromium and its driver.
constexpr auto START_LIMIT = std::chrono::seconds(60);
// Beyond a command's own wait: the driver's round trips.
constexpr auto SLACK = std::chrono::seconds(20);

std::string hex_decoded(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string json_command(const std::string& op, std::initializer_list<std::pair<const char*, std::string>> args,
                         double timeout_s = -1) {
    std::string s = "{\"op\":" + js_string(op);
    for (const auto& [k, v] : args) s += ",\"" + std::string(k) + "\":" + js_string(v);
    if (timeout_s >= 0) s += ",\"timeout\":" + std::to_string(timeout_s);
    return s + "}";
}

}  // namespace

std::string js_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

Browser::Browser(const std::vector<std::string>& chromium_args) {
    char dir[] = "/tmp/bellcote-browser-XXXXXX";
    if (!::mkdtemp(dir)) return;
    profile_ = dir;
    int down[2], up[2];
    if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {"/usr/bin/python3", std::string(BELLCOTE_SOURCE_DIR) + "/tests/e2e/browser.py", profile_};
    args.insert(args.end(), chromium_args.begin(), chromium_args.end());
    std::vector<char*> argv = e2e::exec_list(args);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(down[0], 0);
        ::dup2(up[1], 1);
        ::setpgid(0, 0);  // the driver and Chromium go with it
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
    pid_ = pid;
    std::string answer;
    if (!call("", answer, START_LIMIT)) {
        error_ = "the browser did not start: " + error_;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

Browser::~Browser() {
    if (pid_ > 0) {
        std::string quit = "{\"op\":\"quit\"}\n";
        (void)!::write(to_, quit.data(), quit.size());
        auto end = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < end) ::usleep(50000);
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, WNOHANG);
    }
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    std::error_code ec;
    if (!profile_.empty()) std::filesystem::remove_all(profile_, ec);
}

bool Browser::call(const std::string& json, std::string& answer, std::chrono::milliseconds limit) {
    if (pid_ <= 0) {
        error_ = "no browser";
        return false;
    }
    if (!json.empty()) {
        std::string line = json + "\n";
        if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            error_ = "the browser went away";
            return false;
        }
    }
    auto end = Clock::now() + limit;
    for (;;) {
        std::size_t nl = in_.find('\n');
        if (nl != std::string::npos) {
            std::string line = in_.substr(0, nl);
            in_.erase(0, nl + 1);
            std::size_t sp = line.find(' ');
            std::string text = sp == std::string::npos ? "" : hex_decoded(line.substr(sp + 1));
            if (line.rfind("ok", 0) == 0) {
                answer = text;
                return true;
            }
            error_ = text;
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{from_, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            error_ = "no answer from the browser in time";
            return false;
        }
        char buf[65536];
        ssize_t n = ::read(from_, buf, sizeof buf);
        if (n <= 0) {
            error_ = "the browser went away";
            return false;
        }
        in_.append(buf, static_cast<std::size_t>(n));
    }
}

bool Browser::open(const std::string& url) {
    std::string a;
    return call(json_command("open", {{"url", url}}), a, SLACK + std::chrono::seconds(20));
}

std::string Browser::url() {
    std::string a;
    call(json_command("url", {}), a, SLACK);
    return a;
}

bool Browser::fill(const std::string& css, const std::string& text) {
    std::string a;
    return call(json_command("fill", {{"css", css}, {"text", text}}), a, SLACK);
}

bool Browser::click(const std::string& css) {
    std::string a;
    return call(json_command("click", {{"css", css}}, 10), a, SLACK + std::chrono::seconds(10));
}

bool Browser::type(const std::string& text) {
    std::string a;
    return call(json_command("type", {{"text", text}}), a, SLACK);
}

std::string Browser::eval(const std::string& js) {
    std::string a;
    if (!call(json_command("eval", {{"js", js}}), a, SLACK)) return {};
    return a;
}

bool Browser::wait(const std::string& js, std::chrono::milliseconds timeout) {
    std::string a;
    return call(json_command("wait", {{"js", js}}, static_cast<double>(timeout.count()) / 1000.0), a, timeout + SLACK);
}

std::string Browser::text(const std::string& css) {
    return eval("const e = document.querySelector(" + js_string(css) + "); return e ? e.textContent : '';");
}

bool Browser::wait_text(const std::string& css, const std::string& want, std::chrono::milliseconds timeout) {
    return wait("const e = document.querySelector(" + js_string(css) + "); return !!e && e.textContent.includes(" +
                    js_string(want) + ");",
                timeout);
}

std::string Browser::cookies() {
    std::string a;
    call(json_command("cookies", {}), a, SLACK);
    return a;
}

bool Browser::resize(int width, int height) {
    std::string a;
    return call(json_command("size", {{"width", std::to_string(width)}, {"height", std::to_string(height)}}), a, SLACK);
}

bool Browser::screenshot(const std::string& file) {
    std::string a;
    return call(json_command("shot", {{"file", file}}), a, SLACK);
}

std::string Browser::logs() {
    std::string a;
    call(json_command("logs", {}), a, SLACK);
    return a;
}

}  // namespace e2e
