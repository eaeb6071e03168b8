// The benchmarks' floor: a peer process on the plug-in's own WebSocket client
// configuration (sdk/ESDWebSocket.h, TCP_NODELAY, one I/O thread) that does
// nothing but answer, so that the plug-in's figures can be set beside what
// the stack alone costs.
//
// Usage: floor-peer <port> <mode>
//   register  sends a registration message of the plug-in's size and waits
//             for the host to close the link;
//   echo      registers, then answers every text "<n> ..." with n messages
//             {"context":"key<i>","event":"setState","payload":{"state":0}},
//             i = 0..n-1: byte for byte the size of the plug-in's "setState"
//             for the keys key0..key<n-1>.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/ESDWebSocket.h"

namespace {

constexpr int kMostKeys = 1000;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor-peer <port> register|echo\n");
    return 2;
  }
  const std::string port = argv[1];
  const bool echo = std::string(argv[2]) == "echo";

  // Made before the link exists, as the plug-in's texts are made before a press.
  std::vector<std::string> replies;
  if (echo) {
    replies.reserve(kMostKeys);
    for (int i = 0; i < kMostKeys; ++i) {
      replies.push_back("{\"context\":\"key" + std::to_string(i) +
                        "\",\"event\":\"setState\",\"payload\":{\"state\":0}}");
    }
  }

  asio::io_context ioContext;
  WebsocketClient client;
  client.clear_access_channels(websocketpp::log::alevel::all);
  client.clear_error_channels(websocketpp::log::elevel::all);
  client.init_asio(&ioContext);
  DisableNagle(client);
  client.set_open_handler([&client](websocketpp::connection_hdl handle) {
    websocketpp::lib::error_code ignored;
    client.send(handle, std::string("{\"event\":\"registerPlugin\",\"uuid\":\"bench-uuid\"}"),
                websocketpp::frame::opcode::text, ignored);
  });
  // Runs on the I/O thread, like the plug-in's handlers.
  client.set_message_handler(
      [&](websocketpp::connection_hdl handle, WebsocketClient::message_ptr message) {
        if (!echo) {
          return;
        }
        const int count = std::atoi(message->get_payload().c_str());
        websocketpp::lib::error_code ignored;
        for (int i = 0; i < count && i < kMostKeys; ++i) {
          client.send(handle, replies[i], websocketpp::frame::opcode::text, ignored);
        }
      });

  websocketpp::lib::error_code error;
  auto connection = client.get_connection("ws://127.0.0.1:" + port, error);
  if (error) {
    return 1;
  }
  client.connect(connection);
  ioContext.run();
  return 0;
}
