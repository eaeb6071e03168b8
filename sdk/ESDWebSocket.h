// The WebSocket client type of the host link: websocketpp's plain (non-TLS)
// asio client configuration on standalone asio.
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

using WebsocketClient = websocketpp::client<websocketpp::config::asio_client>;
