// TCP_NODELAY for a websocketpp asio endpoint (client or server): without it
// the second of two small messages written back to back waits for the peer's
// delayed ACK, tens of milliseconds on loopback.
//
//   server.init_asio(&ioContext);
//   DisableNagle(server);
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif

#include <asio/ip/tcp.hpp>
#include <websocketpp/common/connection_hdl.hpp>
#include <websocketpp/common/system_error.hpp>

// Sets TCP_NODELAY on every connection the endpoint makes (or accepts), once
// its TCP connection exists and before the WebSocket handshake (websocketpp's
// socket-init hook runs before the socket is opened, too early for an option). Runs on the
// endpoint's I/O thread; a failure only leaves Nagle's algorithm on.
template <typename Endpoint>
void DisableNagle(Endpoint& endpoint) {
  endpoint.set_tcp_pre_init_handler([&endpoint](websocketpp::connection_hdl handle) {
    websocketpp::lib::error_code error;
    const auto connection = endpoint.get_con_from_hdl(handle, error);
    if (error || !connection) {
      return;
    }
    asio::error_code ignored;
    connection->get_raw_socket().set_option(asio::ip::tcp::no_delay(true), ignored);
  });
}
