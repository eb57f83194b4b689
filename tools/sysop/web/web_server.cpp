// Implements `web_server.h` on Boost.Beast: HTTP and WebSocket over the
// one event loop of Boost.Asio, plain or TLS; a worker thread beside it
// checks passwords, one at a time, so that a log-in never holds up a page.
#include "sysop/web/web_server.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/host/page_log.h"
#include "sysop/board_view.h"
#include "sysop/pages.h"
#include "sysop/web/asio.h"
#include "sysop/web/board_json.h"
#include "sysop/web/door_watch.h"
#include "sysop/web/http_rules.h"
#include "sysop/web/json_text.h"
#include "sysop/web/login_guard.h"
#include "sysop/web/page_history.h"
#include "sysop/web/users_file.h"

#ifndef BELLCOTE_WEB_DIR
#define BELLCOTE_WEB_DIR "/usr/local/share/bellcote/web"
#endif

namespace web {

namespace {

constexpr const char* COOKIE = "bellcote_session";
constexpr std::size_t HEADER_LIMIT = 8192;
constexpr std::size_t BODY_LIMIT = 8192;
constexpr auto REQUEST_TIME = std::chrono::seconds(30);
// A page that stops reading is dropped past this much owed to it.
constexpr std::size_t PAGE_OWED_MAX = 8 * 1024 * 1024;
constexpr std::size_t PAGE_MESSAGE_MAX = 4096;
// The page history: the pages of the last week, the newest 200.
constexpr int HISTORY_DAYS = 7;
constexpr std::size_t HISTORY_MOST = 200;
// Log-ins waiting for the password check; more are turned away.
constexpr std::size_t CHECKS_WAITING_MAX = 8;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using Reply = std::function<void(Response&&)>;

void log_line(const std::string& text) { std::cerr << "bellcote-sysop: " << text << std::endl; }

// A name as typed, fit for the log: printable ASCII, cut short.
std::string loggable(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 40)) out += (c > ' ' && c <= '~') ? c : '?';
    return out;
}

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// ---- the password checks ---------------------------------------------------------

class Checker {
public:
    explicit Checker(asio::io_context& io) : io_(io), thread_([this] { run(); }) {}
    ~Checker() {
        {
            std::lock_guard<std::mutex> l(lock_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // False when too many wait already.
    bool submit(std::function<bool()> work, std::function<void(bool)> done) {
        std::lock_guard<std::mutex> l(lock_);
        if (jobs_.size() >= CHECKS_WAITING_MAX) return false;
        jobs_.push_back([this, work = std::move(work), done = std::move(done)] {
            bool ok = work();
            asio::post(io_, [done, ok] { done(ok); });
        });
        wake_.notify_one();
        return true;
    }

private:
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> l(lock_);
                wake_.wait(l, [this] { return stop_ || !jobs_.empty(); });
                if (stop_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    asio::io_context& io_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

// ---- a page's WebSocket ---------------------------------------------------------

class Peer {
public:
    virtual ~Peer() = default;
    virtual void send(std::string text) = 0;
    virtual void close() = 0;
    std::string session;  // the token it came with
    bool board = false;   // a board view's, which gets every board message
    std::function<void(std::string_view)> on_message;
    std::function<void()> on_close;
};

template <class Stream>
class PageSocket : public Peer, public std::enable_shared_from_this<PageSocket<Stream>> {
public:
    explicit PageSocket(Stream&& stream) : ws_(std::move(stream)) {}

    void accept(Request req, std::function<void()> opened) {
        req_ = std::move(req);
        websocket::stream_base::timeout t{};
        t.handshake_timeout = std::chrono::seconds(30);
        t.idle_timeout = std::chrono::seconds(60);  // a phone that went away is noticed
        t.keep_alive_pings = true;
        ws_.set_option(t);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "bellcote-sysop"); }));
        ws_.read_message_max(PAGE_MESSAGE_MAX);
        auto self = this->shared_from_this();
        ws_.async_accept(req_, [self, opened = std::move(opened)](error_code ec) {
            if (ec) return self->finish();
            opened();
            self->read();
        });
    }

    void send(std::string text) override {
        if (closed_ || closing_) return;
        if (owed_ + text.size() > PAGE_OWED_MAX) {
            finish();
            error_code ec;
            beast::get_lowest_layer(ws_).socket().close(ec);
            return;
        }
        owed_ += text.size();
        out_.push_back(std::move(text));
        if (!writing_) write_next();
    }

    // After what is owed is written.
    void close() override {
        if (closed_ || closing_) return;
        closing_ = true;
        if (!writing_) close_now();
    }

private:
    void read() {
        auto self = this->shared_from_this();
        ws_.async_read(in_, [self](error_code ec, std::size_t) {
            if (ec) return self->finish();
            std::string text = beast::buffers_to_string(self->in_.data());
            self->in_.consume(self->in_.size());
            if (self->on_message && !self->closing_) self->on_message(text);
            self->read();
        });
    }

    void write_next() {
        if (out_.empty()) {
            writing_ = false;
            if (closing_) close_now();
            return;
        }
        writing_ = true;
        ws_.text(true);
        auto self = this->shared_from_this();
        ws_.async_write(asio::buffer(out_.front()), [self](error_code ec, std::size_t) {
            self->owed_ -= self->out_.front().size();
            self->out_.pop_front();
            if (ec) {
                self->writing_ = false;
                return self->finish();
            }
            self->write_next();
        });
    }

    void close_now() {
        auto self = this->shared_from_this();
        ws_.async_close(websocket::close_code::normal, [self](error_code) { self->finish(); });
    }

    void finish() {
        if (closed_) return;
        closed_ = true;
        if (on_close) on_close();
        on_close = nullptr;
        on_message = nullptr;
    }

    websocket::stream<Stream> ws_;
    Request req_;
    beast::flat_buffer in_;
    std::deque<std::string> out_;
    std::size_t owed_ = 0;
    bool writing_ = false, closing_ = false, closed_ = false;
};

// ---- the server ----------------------------------------------------------------

class Server;

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    HttpSession(Stream&& stream, Server& server, std::string peer)
        : stream_(std::move(stream)), server_(server), peer_(std::move(peer)) {}
    void run();

private:
    static constexpr bool TLS = !std::is_same_v<Stream, beast::tcp_stream>;
    void read();
    void on_read(error_code ec);
    void write(Response&& res, bool keep);
    void shutdown();
    Stream stream_;
    Server& server_;
    std::string peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<Response> res_;
};

class Server {
public:
    explicit Server(const WebOptions& o)
        : o_(o),
          acceptor_(io_),
          signals_(io_, SIGINT, SIGTERM),
          checker_(io_),
          watch_(io_, DoorEvents{[this] { board_changed(); },
                                 [this](const sysop::DoorSeen& d, std::uint16_t hz) { tone(d, hz); },
                                 [this](const sysop::DoorSeen& d) { bell(d); }}) {}

    int run();

    bool secure() const { return tls_.has_value() || o_.behind_proxy; }
    asio::io_context& io() { return io_; }
    asio::ssl::context& tls() { return *tls_; }

    void handle(Request&& req, const std::string& peer, Reply reply);
    // Why a WebSocket may not open; empty when it may.
    std::string refusal(const Request& req, Clock::time_point now);
    template <class Stream>
    void open_page_socket(Stream&& stream, Request&& req);

private:
    bool start();
    bool load_files();
    void accept();
    bool host_ok(const Request& req) const;
    Response page(const char* name) const;
    Response redirect(const std::string& where, const std::string& cookie = {}) const;
    Response text(http::status status, const std::string& body) const;
    void log_in(const Request& req, const std::string& peer, Reply reply);
    void log_out(const std::string& token);
    std::string board_now(std::string* fingerprint = nullptr);
    std::string history_now();
    bool logs_changed();
    void board_changed();
    void tone(const sysop::DoorSeen& d, std::uint16_t hz);
    void bell(const sysop::DoorSeen& d);
    void to_boards(const std::string& message);
    void open_board(const std::shared_ptr<Peer>& peer);
    void open_node(const std::shared_ptr<Peer>& peer, int node, const std::string& door);
    void stop();
    template <class Res>
    void headers(Res& res) const;

    WebOptions o_;
    asio::io_context io_;
    std::optional<asio::ssl::context> tls_;
    tcp::acceptor acceptor_;
    asio::signal_set signals_;
    Checker checker_;
    DoorWatch watch_;
    Sessions sessions_;
    LoginGuard guard_;
    std::map<std::string, std::string> files_;  // by file name
    std::vector<std::weak_ptr<Peer>> peers_;
    std::string board_fingerprint_;
    std::vector<std::string> logs_;                 // every page log seen in this run
    std::map<std::string, std::string> log_stamps_;  // each one's size and time when last looked at
    bool loopback_ = true;
};

template <class Stream>
void HttpSession<Stream>::run() {
    if constexpr (TLS) {
        beast::get_lowest_layer(stream_).expires_after(REQUEST_TIME);
        auto self = this->shared_from_this();
        stream_.async_handshake(asio::ssl::stream_base::server, [self](error_code ec) {
            if (!ec) self->read();
        });
    } else {
        read();
    }
}

template <class Stream>
void HttpSession<Stream>::read() {
    parser_.emplace();
    parser_->header_limit(HEADER_LIMIT);
    parser_->body_limit(BODY_LIMIT);
    beast::get_lowest_layer(stream_).expires_after(REQUEST_TIME);
    auto self = this->shared_from_this();
    http::async_read(stream_, buffer_, *parser_, [self](error_code ec, std::size_t) { self->on_read(ec); });
}

template <class Stream>
void HttpSession<Stream>::on_read(error_code ec) {
    if (ec == http::error::end_of_stream) return shutdown();
    if (ec) return;
    Request req = parser_->release();
    if (websocket::is_upgrade(req)) {
        std::string why = server_.refusal(req, Clock::now());
        if (!why.empty()) {
            Response res{http::status::forbidden, req.version()};
            res.set(http::field::content_type, "text/plain; charset=utf-8");
            res.body() = why + "\n";
            return write(std::move(res), false);
        }
        beast::get_lowest_layer(stream_).expires_never();
        server_.open_page_socket(std::move(stream_), std::move(req));
        return;
    }
    bool keep = req.keep_alive();
    auto self = this->shared_from_this();
    server_.handle(std::move(req), peer_, [self, keep](Response&& res) { self->write(std::move(res), keep); });
}

template <class Stream>
void HttpSession<Stream>::write(Response&& res, bool keep) {
    res.keep_alive(keep);
    res.prepare_payload();
    res_ = std::make_shared<Response>(std::move(res));
    beast::get_lowest_layer(stream_).expires_after(REQUEST_TIME);
    auto self = this->shared_from_this();
    http::async_write(stream_, *res_, [self](error_code ec, std::size_t) {
        if (ec) return;
        if (!self->res_->keep_alive()) return self->shutdown();
        self->res_.reset();
        self->read();
    });
}

template <class Stream>
void HttpSession<Stream>::shutdown() {
    if constexpr (TLS) {
        auto self = this->shared_from_this();
        stream_.async_shutdown([self](error_code) {});
    } else {
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }
}

template <class Res>
void Server::headers(Res& res) const {
    res.set(http::field::server, "bellcote-sysop");
    res.set("Content-Security-Policy", CONTENT_SECURITY_POLICY);
    res.set("X-Content-Type-Options", "nosniff");
    res.set("X-Frame-Options", "DENY");
    res.set("Referrer-Policy", "same-origin");  // "no-referrer" makes the form's Origin "null"
}

Response Server::page(const char* name) const {
    Response res{http::status::ok, 11};
    headers(res);
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.body() = files_.at(name);
    return res;
}

Response Server::redirect(const std::string& where, const std::string& cookie) const {
    Response res{http::status::see_other, 11};
    headers(res);
    res.set(http::field::location, where);
    res.set(http::field::cache_control, "no-store");
    if (!cookie.empty()) res.set(http::field::set_cookie, cookie);
    return res;
}

Response Server::text(http::status status, const std::string& body) const {
    Response res{status, 11};
    headers(res);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.body() = body + "\n";
    return res;
}

bool Server::host_ok(const Request& req) const {
    if (!loopback_ || !o_.origin.empty() || o_.behind_proxy) return true;
    return loopback_host(req[http::field::host]);
}

void Server::handle(Request&& req, const std::string& peer, Reply reply) {
    std::string_view path, query;
    split_target(req.target(), path, query);
    auto now = Clock::now();
    if (!host_ok(req)) return reply(text(http::status::misdirected_request, "This console answers to its own address only."));
    std::string token = cookie_value(req[http::field::cookie], COOKIE);
    bool in = !sessions_.user_of(token, now).empty();
    if (req.method() == http::verb::get) {
        if (path == "/") return reply(page(in ? BOARD_PAGE : LOGIN_PAGE));
        if (path == "/session") return reply(text(in ? http::status::ok : http::status::unauthorized, in ? "In." : "Not logged in."));
        if (node_of_path(path)) {
            if (!in) return reply(redirect("/?next=" + percent_encoded(safe_next(req.target()))));
            return reply(page(NODE_PAGE));
        }
        if (const StaticFile* f = static_file_for(path)) {
            Response res{http::status::ok, req.version()};
            headers(res);
            res.set(http::field::content_type, f->type);
            res.set(http::field::cache_control, "no-cache");
            res.body() = files_.at(f->file);
            return reply(std::move(res));
        }
        return reply(text(http::status::not_found, "Not here."));
    }
    if (req.method() == http::verb::post && (path == "/login" || path == "/logout")) {
        // A form posted from another site's page is no sysop's.
        if (!origin_allowed(req[http::field::origin], req[http::field::host], secure(), o_.origin))
            return reply(text(http::status::forbidden, "A form from another site."));
        if (path == "/logout") {
            log_out(token);
            std::string gone = std::string(COOKIE) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
                               (secure() ? "; Secure" : "");
            return reply(redirect("/", gone));
        }
        return log_in(req, peer, std::move(reply));
    }
    return reply(text(http::status::method_not_allowed, "Not so."));
}

void Server::log_in(const Request& req, const std::string& peer, Reply reply) {
    std::string name = form_field(req.body(), "name");
    std::string password = form_field(req.body(), "password");
    std::string next = safe_next(form_field(req.body(), "next"));
    std::string address = client_address(peer, req["X-Forwarded-For"], o_.behind_proxy);
    std::string back = next == "/" ? "" : "&next=" + percent_encoded(next);
    auto wait = guard_.wait_left(name, address, Clock::now());
    if (wait.count() > 0) {
        log_line("log-in for \"" + loggable(name) + "\" from " + address + " held back " + std::to_string(wait.count()) +
                 " s after failed ones");
        return reply(redirect("/?wait=" + std::to_string(wait.count()) + back));
    }
    std::string problem = users_file_problem(o_.users_file);
    std::vector<UserEntry> users;
    if (problem.empty()) read_users(o_.users_file, users, problem);
    if (!problem.empty()) {
        log_line(problem);
        return reply(text(http::status::internal_server_error, "The console's users file cannot be used; see its log."));
    }
    std::string hash;
    for (const UserEntry& u : users)
        if (u.name == name) hash = u.hash;
    bool queued = checker_.submit(
        [hash, password] {
            if (hash.empty()) {
                password_matches_nobody(password);
                return false;
            }
            return password_matches(hash, password);
        },
        [this, name, address, next, back, reply](bool ok) {
            if (!ok) {
                guard_.failed(name, address, Clock::now());
                log_line("failed log-in for \"" + loggable(name) + "\" from " + address);
                return reply(redirect("/?failed=1" + back));
            }
            guard_.succeeded(name, address);
            std::string token = sessions_.open(name, Clock::now());
            log_line(loggable(name) + " logged in from " + address);
            reply(redirect(next, std::string(COOKIE) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict" +
                                     (secure() ? "; Secure" : "")));
        });
    if (!queued) reply(text(http::status::service_unavailable, "Too many log-ins at once; try again in a moment."));
}

void Server::log_out(const std::string& token) {
    if (token.empty()) return;
    sessions_.close(token);
    for (auto& w : peers_)
        if (auto p = w.lock(); p && p->session == token) p->close();
}

std::string Server::refusal(const Request& req, Clock::time_point now) {
    if (!host_ok(req)) return "This console answers to its own address only.";
    if (!origin_allowed(req[http::field::origin], req[http::field::host], secure(), o_.origin))
        return "A WebSocket from another site.";
    if (sessions_.user_of(cookie_value(req[http::field::cookie], COOKIE), now).empty()) return "Not logged in.";
    std::string_view path, query;
    split_target(req.target(), path, query);
    if (path != "/ws/board" && !node_of_path(path, "/ws/node/")) return "No such WebSocket.";
    return {};
}

template <class Stream>
void Server::open_page_socket(Stream&& stream, Request&& req) {
    auto ws = std::make_shared<PageSocket<Stream>>(std::move(stream));
    ws->session = cookie_value(req[http::field::cookie], COOKIE);
    std::string_view path, query;
    split_target(req.target(), path, query);
    std::optional<int> node = node_of_path(path, "/ws/node/");
    std::string door = form_field(query, "door");
    ws->board = !node;
    peers_.push_back(ws);
    std::shared_ptr<Peer> peer = ws;
    std::weak_ptr<Peer> weak = peer;
    ws->accept(std::move(req), [this, weak, node, door] {
        auto p = weak.lock();
        if (!p) return;
        if (node)
            open_node(p, *node, door);
        else
            open_board(p);
    });
}

std::string Server::board_now(std::string* fingerprint) {
    std::vector<sysop::Board> boards;
    std::string error;
    sysop::gather_boards(watch_.seen(), o_.board, boards, error);
    if (fingerprint) *fingerprint = board_message(boards, false);
    return board_message(boards, true);
}

// Sent to every board view when it differs from what they were sent last,
// the time waited apart (each page counts that on by itself); the history
// when a page log changed.
void Server::board_changed() {
    std::string fingerprint;
    std::string message = board_now(&fingerprint);
    if (fingerprint != board_fingerprint_) {
        board_fingerprint_ = fingerprint;
        to_boards(message);
    }
    if (logs_changed()) to_boards(history_now());
}

// The logs the doors name are kept after the doors end: a page nobody saw
// is still in the history.
bool Server::logs_changed() {
    for (const std::string& path : sysop::page_logs(watch_.seen(), o_.board))
        if (std::find(logs_.begin(), logs_.end(), path) == logs_.end()) logs_.push_back(path);
    bool changed = false;
    for (const std::string& path : logs_) {
        struct stat st {};
        std::string stamp = ::stat(path.c_str(), &st) != 0
                                ? std::string()
                                : std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
                                      std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_ino);
        auto [it, added] = log_stamps_.try_emplace(path, stamp);
        if (added || it->second != stamp) changed = true;
        it->second = stamp;
    }
    return changed;
}

std::string Server::history_now() {
    std::vector<PageRecord> all;
    for (const std::string& path : logs_) {
        std::string data, why;
        if (!bc::page_log_read(path, data, why)) continue;
        std::vector<PageRecord> pages = pages_of(data);
        all.insert(all.end(), pages.begin(), pages.end());
    }
    return history_message(recent_pages(std::move(all), std::time(nullptr), HISTORY_DAYS, HISTORY_MOST));
}

void Server::to_boards(const std::string& message) {
    peers_.erase(std::remove_if(peers_.begin(), peers_.end(), [](const auto& w) { return w.expired(); }), peers_.end());
    for (auto& w : peers_)
        if (auto p = w.lock(); p && p->board) p->send(message);
}

void Server::tone(const sysop::DoorSeen& d, std::uint16_t hz) {
    to_boards(JsonObject().text("type", "tone").text("board", d.hello.board).number("node", d.hello.node).number("hz", hz).str());
}

void Server::bell(const sysop::DoorSeen& d) {
    to_boards(JsonObject().text("type", "bell").text("board", d.hello.board).number("node", d.hello.node).str());
}

void Server::open_board(const std::shared_ptr<Peer>& peer) {
    peer->send(board_now());
    logs_changed();
    peer->send(history_now());
}

void Server::open_node(const std::shared_ptr<Peer>& peer, int node, const std::string& door) {
    std::vector<sysop::DoorSeen> found;
    for (const sysop::DoorSeen& d : watch_.seen())
        if (d.hello.node == node && (door.empty() || door_id(d.socket) == door)) found.push_back(d);
    auto end = [&](const std::string& why) {
        peer->send(JsonObject().text("type", "end").text("text", why).str());
        peer->close();
    };
    if (found.empty()) return end("No door serves node " + std::to_string(node) + " now.");
    if (found.size() > 1) return end("Several boards have a node " + std::to_string(node) + "; choose it on the board view.");
    std::weak_ptr<Peer> weak = peer;
    auto seat = std::make_shared<NodeSeat>(io_, SeatEvents{[weak](const std::string& json) {
                                                               if (auto p = weak.lock()) p->send(json);
                                                           },
                                                           [weak] {
                                                               if (auto p = weak.lock()) p->close();
                                                           }});
    std::string why;
    if (!seat->open(found.front().socket, why)) return end("Node " + std::to_string(node) + ": " + why + ".");
    // The page's socket holds the seat: its keys go in, its end detaches.
    peer->on_message = [seat](std::string_view bytes) { seat->keys(bytes); };
    peer->on_close = [seat] { seat->close(); };
}

bool Server::load_files() {
    std::vector<std::string> names = {LOGIN_PAGE, BOARD_PAGE, NODE_PAGE};
    for (const StaticFile& f : static_files()) names.push_back(f.file);
    for (const std::string& n : names) {
        if (!read_file(o_.files + "/" + n, files_[n])) {
            log_line(o_.files + "/" + n + ": missing; the web console's files are not installed there");
            return false;
        }
    }
    return true;
}

bool Server::start() {
    std::string problem = users_file_problem(o_.users_file);
    std::vector<UserEntry> users;
    if (problem.empty() && read_users(o_.users_file, users, problem) && users.empty())
        problem = o_.users_file + ": no user in it; add one with bellcote-sysop --add-user NAME";
    if (!problem.empty()) {
        log_line(problem);
        return false;
    }
    if (!crypto_ready()) {
        log_line("libsodium cannot start");
        return false;
    }
    if (!load_files()) return false;
    loopback_ = loopback_address(o_.address);
    if (!o_.cert.empty()) {
        for (const std::string& f : {o_.cert, o_.key}) {
            if (::access(f.c_str(), R_OK) != 0) {
                log_line(f + ": " + std::strerror(errno));
                return false;
            }
        }
        tls_.emplace(asio::ssl::context::tls_server);
        error_code ec;
        tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                              asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                              asio::ssl::context::no_tlsv1_1,
                          ec);
        if (!ec) tls_->use_certificate_chain_file(o_.cert, ec);
        if (ec) {
            log_line(o_.cert + ": no certificate chain (PEM) in it: " + ec.message());
            return false;
        }
        tls_->use_private_key_file(o_.key, asio::ssl::context::pem, ec);
        if (!ec && !::SSL_CTX_check_private_key(tls_->native_handle())) ec = asio::error::invalid_argument;
        if (ec) {
            log_line(o_.key + ": no private key (PEM) for the certificate in it: " + ec.message());
            return false;
        }
    }
    error_code ec;
    tcp::endpoint at(asio::ip::make_address(o_.address, ec), o_.port);
    if (!ec) acceptor_.open(at.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        log_line(o_.address + ":" + std::to_string(o_.port) + ": " + ec.message());
        return false;
    }
    tcp::endpoint bound = acceptor_.local_endpoint(ec);
    std::string host = bound.address().is_v6() ? "[" + bound.address().to_string() + "]" : bound.address().to_string();
    std::cout << "bellcote-sysop: the web console is at " << (tls_ ? "https://" : "http://") << host << ":" << bound.port()
              << "/" << std::endl;
    return true;
}

void Server::accept() {
    acceptor_.async_accept(io_, [this](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            error_code e;
            std::string peer = socket.remote_endpoint(e).address().to_string();
            if (tls_) {
                std::make_shared<HttpSession<beast::ssl_stream<beast::tcp_stream>>>(
                    beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls_), *this, peer)
                    ->run();
            } else {
                std::make_shared<HttpSession<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), *this, peer)->run();
            }
        }
        accept();
    });
}

void Server::stop() {
    error_code ec;
    acceptor_.close(ec);
    watch_.stop();
    for (auto& w : peers_)
        if (auto p = w.lock()) p->close();
    io_.stop();
}

int Server::run() {
    if (!start()) return 1;
    signals_.async_wait([this](error_code ec, int) {
        if (!ec) stop();
    });
    watch_.start();
    accept();
    io_.run();
    return 0;
}

}  // namespace

std::string default_files_dir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        std::string exe(buf, static_cast<std::size_t>(n));
        std::string bin = exe.substr(0, exe.rfind('/'));
        std::string beside = bin.substr(0, bin.rfind('/')) + "/share/bellcote/web";
        struct stat st {};
        if (::stat((beside + "/" + LOGIN_PAGE).c_str(), &st) == 0) return beside;
    }
    return BELLCOTE_WEB_DIR;
}

int run_web(const WebOptions& options) {
    ::signal(SIGPIPE, SIG_IGN);
    Server server(options);
    return server.run();
}

}  // namespace web
