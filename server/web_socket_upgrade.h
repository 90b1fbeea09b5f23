#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <functional>
#include <optional>

#include "server/service_records.h"

namespace KagiroRacing::Service {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

// A WebSocket upgrade request on ServiceRouter::WebSocketPath, handed over with its connection.
// The handler owns the stream from then on: it answers the upgrade (for instance with
// websocket::stream<TlsStream>::async_accept(request)) and runs the connection on the stream's
// executor (a strand of the server's io_context).
struct WebSocketUpgrade {
    TlsStream stream;        // TLS established; no time-out left on it
    UpgradeRequest request;  // the whole upgrade request, target with its query
    std::optional<AccountUser> account;  // the account of its bearer token; none without a valid one
};

using WebSocketHandler = std::function<void(WebSocketUpgrade&& upgrade)>;

}  // namespace KagiroRacing::Service
