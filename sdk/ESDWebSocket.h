// The WebSocket client type of the host link: websocketpp's plain (non-TLS)
// asio client configuration on standalone asio, with three changes:
//   - a literal IP address is connected to directly, without asio's resolver
//     (whose first use starts a thread of its own for the process);
//   - DisableNagle() (sdk/TcpNoDelay.h) turns Nagle's algorithm off;
//   - the timers that websocketpp arms on a connection (the bounds of the
//     opening and the closing handshake) run on ESDClock::Current(), so
//     tests step them with a manual clock.
//
//   WebsocketClient client;
//   client.init_asio(&ioContext);
//   DisableNagle(client);
//   client.connect(client.get_connection("ws://127.0.0.1:28196", error));
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif

#include <chrono>
#include <memory>
#include <utility>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "sdk/ESDClock.h"
#include "sdk/TcpNoDelay.h"

namespace hostlink {

// websocketpp's asio connection, except for the timers that websocketpp
// itself arms on it (through transport_con_type::set_timer): they run on
// ESDClock::Current(). The transport's own timers (the TCP connect's bound,
// the socket shutdown's) stay asio's. Timers are armed, run and cancelled on
// the I/O thread.
template <typename Config>
class ClockTimedConnection : public websocketpp::transport::asio::connection<Config> {
  using Base = websocketpp::transport::asio::connection<Config>;

 public:
  using Base::Base;

  // What set_timer hands back. A cancelled timer never calls its handler
  // (asio's calls it with operation_aborted, on which websocketpp's handlers
  // only log). The handler holds the connection, and the connection holds the
  // timer, so both cancel and expiry let the handler go.
  class Timer {
   public:
    explicit Timer(websocketpp::transport::timer_handler handler) : handler_(std::move(handler)) {}
    void cancel() {
      pending_.reset();
      handler_ = nullptr;
    }

   private:
    friend class ClockTimedConnection;
    void Expire() {
      const websocketpp::transport::timer_handler handler = std::move(handler_);
      handler_ = nullptr;
      if (handler) handler(websocketpp::lib::error_code());
    }
    std::unique_ptr<ESDClock::Timer> pending_;
    websocketpp::transport::timer_handler handler_;
  };
  using timer_ptr = std::shared_ptr<Timer>;

  timer_ptr set_timer(long duration, websocketpp::transport::timer_handler handler) {
    auto timer = std::make_shared<Timer>(std::move(handler));
    // The client configuration runs every connection on a strand of its I/O
    // context; one thread runs that context, so the strand adds nothing here.
    asio::io_context& io = this->get_strand()->context();
    timer->pending_ = ESDClock::Current().RunAfter(io, std::chrono::milliseconds(duration),
                                                   [weak = std::weak_ptr<Timer>(timer)] {
                                                     if (const timer_ptr expired = weak.lock())
                                                       expired->Expire();
                                                   });
    return timer;
  }
};

// websocketpp's asio transport, except that async_connect skips the resolver
// when the URI's host is a literal address. websocketpp's client calls
// async_connect through the configuration's transport type, so hiding the
// base's member is enough.
template <typename Config>
class LiteralAddressTransport : public websocketpp::transport::asio::endpoint<Config> {
  using Base = websocketpp::transport::asio::endpoint<Config>;

 public:
  // websocketpp's connection derives from this type.
  using transport_con_type = ClockTimedConnection<Config>;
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
