// The web console's rules for what a request may ask, apart from the HTTP
// library that parses it: which files are served (a fixed list: nothing of
// the request reaches the file system), which Origin a page and a WebSocket
// must come from, where a log-in may send the browser on, the form fields
// of a log-in, the address a failed log-in is charged to, and the address
// the console listens on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace web {

struct StaticFile {
    const char* url;
    const char* file;  // in the web folder of the install's data folder
    const char* type;
};
// Every file served, the pages apart.
std::span<const StaticFile> static_files();
// The file served at a URL; null when the URL is none of them.
const StaticFile* static_file_for(std::string_view url_path);
// The pages: the log-in form, the board view, a node's terminal.
constexpr const char* LOGIN_PAGE = "login.html";
constexpr const char* BOARD_PAGE = "board.html";
constexpr const char* NODE_PAGE = "node.html";

// The Content-Security-Policy of every answer: scripts only from the
// console's own files, never inline; connections only back to it. Styles
// may be set inline (the terminal emulator sets its own).
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// The node of a "/node/N" path (1 to 65535); none for any other path.
std::optional<int> node_of_path(std::string_view path, std::string_view prefix = "/node/");
// The path and the query of a request target, split at '?'.
void split_target(std::string_view target, std::string_view& path, std::string_view& query);

// A field of an application/x-www-form-urlencoded body (or a query),
// decoded; empty when it has none.
std::string form_field(std::string_view body, std::string_view name);
// Where a log-in sends the browser on: "/", or a node's terminal with its
// door; anything else becomes "/".
std::string safe_next(std::string_view next);
// A text for a query's value: all but letters and digits as %XX.
std::string percent_encoded(std::string_view text);
// A door's id as the page names it (its socket's name without ".sock"):
// letters, digits, '-' and '_'.
bool valid_door_id(std::string_view id);

// The Origin a request must carry: `pinned` (--origin) when given, else
// the scheme with the request's Host. A request without Origin is refused
// too, since a browser always sends one where it matters.
bool origin_allowed(std::string_view origin, std::string_view host, bool secure, std::string_view pinned);
// Whether a Host header names this machine's loopback (localhost,
// 127.0.0.0/8, [::1]), with or without a port: what the console answers to
// on loopback without --origin, so that no other name can be made to
// point at it (DNS rebinding).
bool loopback_host(std::string_view host);

// The address a failed log-in is charged to: the peer, or behind a proxy
// the last address the proxy added to X-Forwarded-For.
std::string client_address(std::string_view peer, std::string_view forwarded_for, bool behind_proxy);

// --web's ADDRESS:PORT ("127.0.0.1:8023", "[::1]:8023", "0.0.0.0:80");
// false when it is none.
bool parse_listen(std::string_view text, std::string& address, std::uint16_t& port);
bool loopback_address(const std::string& address);

}  // namespace web
