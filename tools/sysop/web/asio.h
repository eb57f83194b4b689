// Boost.Asio and Boost.Beast as the web console uses them. Boost 1.74's
// asio/awaitable.hpp uses std::exchange without including <utility>, which
// C++20 compilers stop at; <utility> comes first here for that. Beast
// speaks std::string_view, as the rest of the program does.
#pragma once

#include <utility>

#define BOOST_BEAST_USE_STD_STRING_VIEW 1

#include <boost/asio.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using error_code = boost::beast::error_code;

}  // namespace web
