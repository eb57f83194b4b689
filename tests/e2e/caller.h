// The far end of the door's line in end-to-end tests: a plain TCP caller,
// a pseudo-terminal the test holds, and an independent terminal emulator
// (pyte) that shows what a caller's bytes draw.
#pragma once

#include <chrono>
#include <string>

#include "e2e/harness.h"

namespace e2e {

// The port of a door started with listen:127.0.0.1:0, from the line it
// writes before it takes the screen; -1 on time-out.
int door_port(Door& door, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A listening socket on a free loopback port, for connect: and socket:.
class Listener {
public:
    // rcvbuf > 0: the connections it takes keep a small receive window.
    explicit Listener(int rcvbuf = 0);
    ~Listener();
    int port() const { return port_; }
    // The next connection, -1 on time-out.
    int accept(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    int fd_ = -1;
    int port_ = 0;
};

// The caller's side of a descriptor: what came so far, and sending.
class Wire {
public:
    explicit Wire(int fd = -1) : fd_(fd) {}
    ~Wire();
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;
    // Connects to 127.0.0.1:port (retried for a while); rcvbuf > 0 keeps
    // the receive window small.
    bool dial(int port, int rcvbuf = 0);
    void adopt(int fd);
    void send(const std::string& bytes);
    // Reads what comes within the time; true when anything came.
    bool read_for(std::chrono::milliseconds ms);
    // Reads until `text` is among the bytes received (telnet commands left
    // out when strip_telnet); false on time-out or end of the call.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads until nothing has come for `quiet`; the bytes that came.
    std::size_t drain(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
    // The data received (telnet's commands taken out when asked).
    std::string data() const;
    const std::string& raw() const { return got_; }
    bool closed() const { return eof_; }
    void hang_up();
    bool strip_telnet = false;

private:
    // One read of what is there, waiting up to `ms` for it.
    bool read_once(std::chrono::milliseconds ms);
    int fd_ = -1;
    std::string got_;
    bool eof_ = false;
};

// Telnet data without the commands and negotiation, FF FF as one FF.
std::string telnet_data(const std::string& wire);

// What an 80x25 ANSI terminal shows after the CP437 bytes, one line per
// row with trailing blanks cut (pyte draws it).
std::string emulated_screen(const std::string& bytes, int width = 80, int height = 25);
// Waits until the caller's screen (rebuilt by pyte from the bytes so far)
// shows the text: the door colours each chat character, so the bytes alone
// do not hold it in one piece. False on time-out, or once the call ended
// without it.
bool caller_sees(Wire& caller, const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The first `rows` rows of a screen as capture-pane gives it.
std::string first_rows(const std::string& screen, int rows);

}  // namespace e2e
