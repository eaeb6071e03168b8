// The WebSocket client type of the host link: websocketpp's plain (non-TLS)
// asio client configuration on standalone asio, with two changes for a link
// to a literal loopback address:
//   - a literal IP address is connected to directly, without asio's resolver
//     (whose first use starts a thread of its own for the process);
//   - DisableNagle() (sdk/TcpNoDelay.h) turns Nagle's algorithm off.
//
//   WebsocketClient client;
//   client.init_asio(&ioContext);
//   DisableNagle(client);
//   client.connect(client.get_connection("ws://127.0.0.1:28196", error));
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "sdk/TcpNoDelay.h"

namespace hostlink {

// websocketpp's asio transport, except that async_connect skips the resolver
// when the URI's host is a literal address. websocketpp's client calls
// async_connect through the configuration's transport type, so hiding the
// base's member is enough.
template <typename Config>
class LiteralAddressTransport : public websocketpp::transport::asio::endpoint<Config> {
  using Base = websocketpp::transport::asio::endpoint<Config>;

 public:
  using typename Base::transport_con_ptr;
  using connect_handler = websocketpp::transport::connect_handler;

 protected:
  void async_connect(transport_con_ptr connection, websocketpp::uri_ptr uri,
                     connect_handler callback) {
    asio::error_code error;
    const asio::ip::address address = asio::ip::make_address(uri->get_host(), error);
    if (error || !connection->get_proxy().empty()) {
      Base::async_connect(connection, uri, callback);  // a name: resolved as usual
      return;
    }
    connection->set_uri(uri);
    using std::placeholders::_1;
    auto timer = connection->set_timer(
        Config::timeout_connect, std::bind(&LiteralAddressTransport::handle_connect_timeout, this,
                                           connection, typename Base::timer_ptr(), callback, _1));
    connection->get_raw_socket().async_connect(
        asio::ip::tcp::endpoint(address, uri->get_port()),
        std::bind(&LiteralAddressTransport::handle_connect, this, connection, timer, callback, _1));
  }
};

struct ClientConfig : websocketpp::config::asio_client {
  using type = ClientConfig;
  using transport_type =
      LiteralAddressTransport<websocketpp::config::asio_client::transport_config>;
};

}  // namespace hostlink

using WebsocketClient = websocketpp::client<hostlink::ClientConfig>;
