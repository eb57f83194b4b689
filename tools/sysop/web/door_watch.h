// The web console's side of the doors' sockets: one watcher connection per
// running door (its hello, status, tones and bells, as the terminal board
// view has them), and a seat per node page (the door's screen as the page's
// terminal draws it, and the page's keys as the door's local keys). Both
// are connections of the served console (docs/console-wire.md); the web
// console has no other way into a door.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/console_wire.h"
#include "platform/host/terminal_state.h"
#include "sysop/door_link.h"
#include "sysop/web/asio.h"
#include "sysop/web/screen_ansi.h"

namespace web {

using Clock = std::chrono::steady_clock;

// What the watchers tell the server.
struct DoorEvents {
    std::function<void()> changed;  // a door came, went or told a new status
    std::function<void(const sysop::DoorSeen&, std::uint16_t hz)> tone;
    std::function<void(const sysop::DoorSeen&)> bell;
};

class DoorWatch {
public:
    DoorWatch(asio::io_context& io, DoorEvents events);
    ~DoorWatch();
    // Looks for new doors in the sysop folders now and then every second.
    void start();
    void stop();
    // The doors as seen now: a paging door's time waited counted to now.
    std::vector<sysop::DoorSeen> seen() const;

private:
    struct Watched;
    void rescan();
    void read(const std::shared_ptr<Watched>& w);
    void handle(Watched& w, bc::WireType type, const std::string& body);
    void forget(Watched& w);
    asio::io_context& io_;
    DoorEvents events_;
    asio::steady_timer timer_;
    std::vector<std::shared_ptr<Watched>> doors_;
    bool stopped_ = false;
};

// What a seat tells its page.
struct SeatEvents {
    std::function<void(const std::string& json)> send;
    std::function<void()> ended;
};

class NodeSeat : public std::enable_shared_from_this<NodeSeat> {
public:
    NodeSeat(asio::io_context& io, SeatEvents events);
    // Connects to the door's socket and attaches; false (with why) when the
    // door does not answer.
    bool open(const std::string& socket_path, std::string& why);
    // Bytes as the page's terminal sends them (UTF-8, xterm's key
    // sequences), decoded by the door's own key decoder into PC keys.
    void keys(std::string_view bytes);
    // Detaches and closes; the door goes on.
    void close();

private:
    void read();
    void take(const char* data, std::size_t n);
    void write(std::string message);
    void write_next();
    void end(const std::string& why);
    asio::io_context& io_;
    SeatEvents events_;
    asio::local::stream_protocol::socket socket_;
    std::string in_;
    std::array<char, 65536> buf_{};
    std::vector<std::string> out_;
    std::string writing_now_;
    bool writing_ = false;
    bool closed_ = false;
    bc::WireScreen screen_;
    bool screen_seen_ = false;
    ScreenToAnsi ansi_;
    bc::KeyDecoder decoder_;
};

}  // namespace web
