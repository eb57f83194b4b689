// Implements `door_watch.h`.
#include "sysop/web/door_watch.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include "platform/host/sysop_dir.h"
#include "platform/host/terminal.h"
#include "sysop/web/json_text.h"

namespace web {

namespace {

constexpr auto RESCAN = std::chrono::seconds(1);
// A door answers its hello at once unless a slow disk holds it up.
constexpr auto ANSWER_LIMIT = std::chrono::milliseconds(500);
// What a seat may owe its door before it is closed: keys only, a few bytes each.
constexpr std::size_t SEAT_OUT_MAX = 64 * 1024;

std::vector<std::string> sockets_now() {
    std::vector<std::string> paths;
    for (const std::string& dir : bc::sysop_dirs_to_look_in()) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        std::string suffix = bc::SYSOP_SOCKET_SUFFIX;
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                paths.push_back(dir + "/" + n);
        }
        ::closedir(d);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The link's connection handed to asio, with what it has read already.
bool adopt(sysop::DoorLink& link, asio::local::stream_protocol::socket& socket) {
    int fd = ::dup(link.fd());
    if (fd < 0) return false;
    error_code ec;
    socket.assign(asio::local::stream_protocol(), fd, ec);
    if (ec) {
        ::close(fd);
        return false;
    }
    return true;
}

std::int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

struct DoorWatch::Watched {
    explicit Watched(asio::io_context& io) : socket(io) {}
    asio::local::stream_protocol::socket socket;
    sysop::DoorSeen seen;
    Clock::time_point status_at;
    std::string in;
    std::array<char, 65536> buf{};
    bool gone = false;
};

DoorWatch::DoorWatch(asio::io_context& io, DoorEvents events) : io_(io), events_(std::move(events)), timer_(io) {}

DoorWatch::~DoorWatch() { stop(); }

void DoorWatch::start() { rescan(); }

void DoorWatch::stop() {
    stopped_ = true;
    timer_.cancel();
    for (auto& w : doors_) {
        error_code ec;
        w->gone = true;
        w->socket.close(ec);
    }
    doors_.clear();
}

std::vector<sysop::DoorSeen> DoorWatch::seen() const {
    std::vector<sysop::DoorSeen> out;
    auto now = Clock::now();
    for (const auto& w : doors_) {
        sysop::DoorSeen d = w->seen;
        if (d.status.paging)
            d.status.waited_s += static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now - w->status_at).count());
        out.push_back(d);
    }
    return out;
}

void DoorWatch::rescan() {
    if (stopped_) return;
    for (const std::string& path : sockets_now()) {
        if (std::any_of(doors_.begin(), doors_.end(), [&](const auto& w) { return w->seen.socket == path; })) continue;
        sysop::DoorLink link;
        if (!link.open(path, ANSWER_LIMIT)) continue;
        auto w = std::make_shared<Watched>(io_);
        if (!adopt(link, w->socket)) continue;
        w->seen = link.seen();
        w->status_at = Clock::now();
        doors_.push_back(w);
        bc::WireType t;
        std::string body;
        while (!w->gone && link.next(t, body)) handle(*w, t, body);
        if (!w->gone) read(w);
    }
    doors_.erase(std::remove_if(doors_.begin(), doors_.end(), [](const auto& w) { return w->gone; }), doors_.end());
    // Every look also re-reads the node status files through the board
    // view: other nodes' callers come and go there.
    if (events_.changed) events_.changed();
    timer_.expires_after(RESCAN);
    timer_.async_wait([this](error_code ec) {
        if (!ec) rescan();
    });
}

void DoorWatch::read(const std::shared_ptr<Watched>& w) {
    w->socket.async_read_some(asio::buffer(w->buf), [this, w](error_code ec, std::size_t n) {
        if (w->gone) return;
        if (ec) {
            forget(*w);
            return;
        }
        w->in.append(w->buf.data(), n);
        bc::WireType t;
        std::string body;
        while (!w->gone && bc::wire_take(w->in, t, body)) handle(*w, t, body);
        if (!w->gone) read(w);
    });
}

void DoorWatch::handle(Watched& w, bc::WireType type, const std::string& body) {
    switch (type) {
    case bc::WireType::status:
        if (bc::wire_read_status(body, w.seen.status)) {
            w.status_at = Clock::now();
            if (events_.changed) events_.changed();
        }
        break;
    case bc::WireType::tone:
        if (events_.tone) events_.tone(w.seen, bc::WireReader(body).u16());
        break;
    case bc::WireType::bell:
        if (events_.bell) events_.bell(w.seen);
        break;
    case bc::WireType::bye:
    case bc::WireType::refused: forget(w); break;
    default: break;
    }
}

void DoorWatch::forget(Watched& w) {
    if (w.gone) return;
    w.gone = true;
    error_code ec;
    w.socket.close(ec);
    // Taken out of the list on the next look; told now.
    if (events_.tone) events_.tone(w.seen, 0);
    asio::post(io_, [this] {
        doors_.erase(std::remove_if(doors_.begin(), doors_.end(), [](const auto& d) { return d->gone; }), doors_.end());
        if (events_.changed) events_.changed();
    });
}

NodeSeat::NodeSeat(asio::io_context& io, SeatEvents events) : io_(io), events_(std::move(events)), socket_(io) {}

bool NodeSeat::open(const std::string& socket_path, std::string& why) {
    sysop::DoorLink link;
    if (!link.open(socket_path, ANSWER_LIMIT)) {
        why = "the door does not answer";
        return false;
    }
    if (!link.send(bc::WireWriter().u16(bc::WIRE_VERSION).message(bc::WireType::attach)) || !adopt(link, socket_)) {
        why = "the door does not answer";
        return false;
    }
    const bc::WireHello& h = link.seen().hello;
    screen_.rows = h.rows;
    events_.send(JsonObject()
                     .text("type", "hello")
                     .number("node", h.node)
                     .number("rows", h.rows)
                     .cp437("board", h.board_name)
                     .str());
    bc::WireType t;
    std::string body;
    std::string rest;
    while (link.next(t, body)) rest += bc::WireWriter().bytes(body).message(t);
    take(rest.data(), rest.size());
    read();
    return true;
}

void NodeSeat::read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buf_), [self](error_code ec, std::size_t n) {
        if (self->closed_) return;
        if (ec) {
            self->end("The door has ended.");
            return;
        }
        self->take(self->buf_.data(), n);
        if (!self->closed_) self->read();
    });
}

// Every message read at once is applied before the page is told: a burst
// of frames becomes one update.
void NodeSeat::take(const char* data, std::size_t n) {
    in_.append(data, n);
    bc::WireType t;
    std::string body;
    bool drawn = false;
    while (!closed_ && bc::wire_take(in_, t, body)) {
        switch (t) {
        case bc::WireType::screen:
            if (bc::wire_apply_screen(body, screen_)) drawn = screen_seen_ = true;
            break;
        case bc::WireType::notice: events_.send(JsonObject().text("type", "notice").cp437("text", bc::WireReader(body).text()).str()); break;
        case bc::WireType::bye: end("The door has ended."); return;
        case bc::WireType::refused: end(bc::WireReader(body).text()); return;
        default: break;
        }
    }
    if (!drawn || closed_) return;
    if (screen_.rows != ansi_.rows()) events_.send(JsonObject().text("type", "rows").number("rows", screen_.rows).str());
    std::string ansi = ansi_.update(screen_);
    if (!ansi.empty()) events_.send(JsonObject().text("type", "screen").text("data", ansi).str());
}

void NodeSeat::keys(std::string_view bytes) {
    if (closed_) return;
    std::vector<std::uint16_t> keys;
    std::uint16_t out[bc::DECODER_MAX_OUT];
    std::int64_t now = now_us();
    for (char c : bytes) {
        int n = bc::key_decoder_feed(decoder_, static_cast<std::uint8_t>(c), now, out);
        keys.insert(keys.end(), out, out + n);
    }
    // A message is all the page's terminal sent for a key: an ESC alone
    // is the ESC key. The console prefix (Ctrl-]) waits for its character,
    // which comes in the next message.
    if (decoder_.phase != bc::KeyPhase::prefix) {
        int n = bc::key_decoder_tick(decoder_, now, true, out);
        keys.insert(keys.end(), out, out + n);
    }
    bc::WireWriter w;
    bool any = false;
    for (std::uint16_t k : keys) {
        if (k == bc::KEY_DETACH) continue;  // no PC key: the page has its own way back
        w.u16(k);
        any = true;
    }
    if (any) write(w.message(bc::WireType::keys));
}

void NodeSeat::write(std::string message) {
    std::size_t owed = message.size() + writing_now_.size();
    for (const std::string& m : out_) owed += m.size();
    if (owed > SEAT_OUT_MAX) {
        end("The door does not take the keys.");
        return;
    }
    out_.push_back(std::move(message));
    if (!writing_) write_next();
}

void NodeSeat::write_next() {
    if (closed_ || out_.empty()) {
        writing_ = false;
        writing_now_.clear();
        return;
    }
    writing_ = true;
    writing_now_ = std::move(out_.front());
    out_.erase(out_.begin());
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(writing_now_), [self](error_code ec, std::size_t) {
        if (ec) {
            self->writing_ = false;
            self->end("The door has ended.");
            return;
        }
        self->write_next();
    });
}

void NodeSeat::end(const std::string& why) {
    if (closed_) return;
    closed_ = true;
    error_code ec;
    socket_.close(ec);
    events_.send(JsonObject().text("type", "end").cp437("text", why).str());
    if (events_.ended) events_.ended();
}

void NodeSeat::close() {
    if (closed_) return;
    closed_ = true;
    // Detaching is polite; closing alone would do, the door detaches a
    // seat that goes away.
    std::string bye = bc::WireWriter().message(bc::WireType::detach);
    error_code ec;
    asio::write(socket_, asio::buffer(bye), ec);
    socket_.close(ec);
}

}  // namespace web
