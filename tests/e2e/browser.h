// A real browser for the end-to-end tests: headless Chromium driven by
// tests/e2e/browser.py (Selenium and chromium-driver), each with a fresh
// profile of its own and notifications allowed. Every call is bounded: a
// browser that does not answer in time is killed and the call fails.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace e2e {

class Browser {
public:
    // Chromium's own arguments may be added (--ignore-certificate-errors).
    explicit Browser(const std::vector<std::string>& chromium_args = {});
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    bool ready() const { return pid_ > 0; }
    bool open(const std::string& url);
    std::string url();
    bool fill(const std::string& css, const std::string& text);
    bool click(const std::string& css);
    // Keys to the element that has the focus (Selenium's key names, as
    // "\ue031" for F2, may stand in the text).
    bool type(const std::string& text);
    // The script's value (a text, or JSON of another value).
    std::string eval(const std::string& js);
    // Waits until the script's value is truthy.
    bool wait(const std::string& js, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The text of the first element that matches, "" when none.
    std::string text(const std::string& css);
    // Waits until the element's text holds `want`.
    bool wait_text(const std::string& css, const std::string& want,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The page's cookies as the browser keeps them (JSON, with their flags).
    std::string cookies();
    // The window's size in CSS pixels.
    bool resize(int width, int height);
    // A PNG of the page, for a person looking into a failure.
    bool screenshot(const std::string& file);
    // The page's console messages so far.
    std::string logs();
    // What the last failing call said.
    const std::string& error() const { return error_; }

private:
    bool call(const std::string& json, std::string& answer, std::chrono::milliseconds limit);
    int pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string in_;
    std::string error_;
    std::string profile_;
};

// A JavaScript string literal of the text.
std::string js_string(const std::string& text);

}  // namespace e2e
