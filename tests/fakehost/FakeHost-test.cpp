/*
 * Drives a FakeHost over real connections, with TestClient playing the plug-in or a property
 * inspector. The host records what arrives and what it sends, and the tests read that back through
 * Messages and Conversation. Delivery is asynchronous, so the tests wait for a connection, a
 * message count or a matching message before they look at the result. Messages holds the plug-in's
 * frames alone, while Conversation also holds the host's own.
 */
#include "tools/fakehost/FakeHost.h"

#include <gtest/gtest.h>

#include <thread>

#include "TestClient.h"

using namespace std::chrono_literals;

namespace {

// An upper bound for waits that should succeed. The one wait that is meant to run out uses 50ms
// instead, to keep the test short.
constexpr auto kTimeout = 10s;

// Compares whole texts, so JSON with the same content but another key order doesn't match.
bool HasText(const std::vector<FakeHost::Message>& messages, const std::string& text) {
  for (const auto& m : messages) {
    if (m.text == text) {
      return true;
    }
  }
  return false;
}

TEST(FakeHost, RecordsThePluginsFramesWithTheirTypeInArrivalOrder) {
  FakeHost host;
  // The host is given no port, so clients have to ask it for the one in use.
  ASSERT_GT(host.Port(), 0);
  TestClient plugin(host.Port());
  ASSERT_TRUE(host.WaitForConnection(kTimeout));

  plugin.SendText(R"({"event":"registerPlugin","uuid":"u1"})");
  // The explicit length keeps the NUL in the middle; without it the frame would be a single byte.
  plugin.SendBinary(std::string("\x01\x00\x02", 3));
  plugin.SendText("not json");
  ASSERT_TRUE(host.WaitForMessageCount(3, kTimeout));

  auto messages = host.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_FALSE(messages[0].binary);
  EXPECT_EQ(messages[0].text, R"({"event":"registerPlugin","uuid":"u1"})");
  EXPECT_TRUE(messages[1].binary);
  EXPECT_EQ(messages[1].text, std::string("\x01\x00\x02", 3));
  EXPECT_FALSE(messages[2].binary);
  EXPECT_LE(messages[0].at, messages[2].at);

  auto isText = [](const FakeHost::Message& m) { return !m.binary; };
  // The last argument is the index at which the search starts. Message 1 is binary and is skipped,
  // so the answer is 2, an index into the whole list rather than a distance from the start.
  EXPECT_EQ(host.WaitFor(isText, kTimeout, 1), 2u);
  // Index 3 lies just past the three recorded messages, so nothing can match and the wait has to
  // end with no value.
  EXPECT_EQ(host.WaitFor(isText, 50ms, 3), std::nullopt);
}

TEST(FakeHost, SendsEventsAsTextAndBytesAsBinaryFrames) {
  FakeHost host;
  TestClient plugin(host.Port());
  ASSERT_TRUE(host.WaitForConnection(kTimeout));

  // Only the event, action, context and settings are passed; the device, the coordinates and
  // isInMultiAction in the expected text are filled in by KeyEvent.
  host.SendEvent(
      FakeHost::KeyEvent("keyDown", "com.velquist.hushkey.mute", "k1", {{"feedbackSounds", true}}));
  host.SendBinary("raw");
  ASSERT_TRUE(plugin.WaitForReceived(2, kTimeout));

  auto received = plugin.Received();
  EXPECT_FALSE(received[0].binary);
  EXPECT_EQ(
      received[0].text,
      R"({"action":"com.velquist.hushkey.mute","context":"k1","device":"dev1","event":"keyDown",)"
      R"("payload":{"coordinates":{"column":0,"row":0},"isInMultiAction":false,)"
      R"("settings":{"feedbackSounds":true}}})");
  EXPECT_TRUE(received[1].binary);
  EXPECT_EQ(received[1].text, "raw");

  auto lines = host.Conversation();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].direction, FakeHost::Direction::HostToPlugin);
  EXPECT_TRUE(lines[1].message.binary);
}

TEST(FakeHost, CloseConnectionEndsTheLinkAndANewPluginMayConnect) {
  FakeHost host;
  {
    // The inner scope destroys the first client before the second one connects.
    TestClient first(host.Port());
    ASSERT_TRUE(host.WaitForConnection(kTimeout));
    host.CloseConnection();
    EXPECT_TRUE(first.WaitForClosed(kTimeout));
    EXPECT_TRUE(host.WaitForDisconnect(kTimeout));
    EXPECT_FALSE(host.Connected());
  }
  // Sending without a connection must be harmless and leave no trace: the loop at the end finds no
  // line from the host to the plug-in.
  host.SendText("lost: nobody is connected");

  TestClient second(host.Port());
  ASSERT_TRUE(host.WaitForConnection(kTimeout));
  second.SendText("hello");
  ASSERT_TRUE(host.WaitFor([](const FakeHost::Message& m) { return m.text == "hello"; }, kTimeout));
  for (const auto& line : host.Conversation()) {
    EXPECT_NE(line.direction, FakeHost::Direction::HostToPlugin);
  }
}

TEST(FakeHost, RoutesBetweenThePluginAndAPropertyInspector) {
  FakeHost host;
  TestClient plugin(host.Port());
  ASSERT_TRUE(host.WaitForConnection(kTimeout));
  plugin.SendText(R"({"event":"registerPlugin","uuid":"u1"})");
  // Waits until the plug-in has registered, so that the next connection can't be taken for it.
  ASSERT_TRUE(host.WaitForMessageCount(1, kTimeout));
  host.Keys().Place("k1", "com.velquist.hushkey.toggle", {{"ptt", true}});

  TestClient inspector(host.Port());
  // Waits on the client's side, since the host already counts as connected through the plug-in.
  ASSERT_TRUE(inspector.WaitForOpen(kTimeout));
  inspector.SendText(R"({"event":"registerPropertyInspector","uuid":"pi1"})");
  inspector.SendText(
      R"({"event":"sendToPlugin","action":"com.velquist.hushkey.toggle","context":"k1","payload":{"event":"getDeviceList"}})");
  ASSERT_TRUE(plugin.WaitForReceived(1, kTimeout));
  // The forwarded JSON has its keys in alphabetical order, unlike the text that was sent, so the
  // host writes it anew and the test can't compare with its own input. Being the first thing the
  // plug-in received, it also shows that Place sends nothing by itself.
  EXPECT_EQ(plugin.Received()[0].text,
            R"({"action":"com.velquist.hushkey.toggle","context":"k1","event":"sendToPlugin",)"
            R"("payload":{"event":"getDeviceList"}})");

  plugin.SendText(
      R"({"event":"sendToPropertyInspector","action":"com.velquist.hushkey.toggle","context":"k1","payload":{"x":1}})");
  ASSERT_TRUE(inspector.WaitForReceived(1, kTimeout));
  EXPECT_EQ(
      inspector.Received()[0].text,
      R"({"action":"com.velquist.hushkey.toggle","context":"k1","event":"sendToPropertyInspector",)"
      R"("payload":{"x":1}})");

  // Only the plug-in's own messages count as its messages.
  auto messages = host.Messages();
  // The two are the registration and the sendToPropertyInspector message.
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_FALSE(HasText(messages, R"({"event":"registerPropertyInspector","uuid":"pi1"})"));
  EXPECT_TRUE(host.Connected());
}

TEST(FakeHost, APageThatConnectsFirstAndRegistersAsInspectorIsNotThePlugin) {
  FakeHost host;
  TestClient inspector(host.Port());
  // Until it registers, the first client to connect counts as the plug-in.
  ASSERT_TRUE(host.WaitForConnection(kTimeout));
  inspector.SendText(R"({"event":"registerPropertyInspector","uuid":"pi1"})");
  // The client is still alive here; it is the inspector registration that makes the host give up
  // its plug-in connection, which frees the place for the real one.
  ASSERT_TRUE(host.WaitForDisconnect(kTimeout));

  TestClient plugin(host.Port());
  ASSERT_TRUE(host.WaitForConnection(kTimeout));
  plugin.SendText(R"({"event":"registerPlugin","uuid":"u1"})");
  ASSERT_TRUE(host.WaitForMessageCount(1, kTimeout));
  EXPECT_EQ(host.Messages()[0].text, R"({"event":"registerPlugin","uuid":"u1"})");
}

TEST(FakeHost, SendsFromManyThreadsWhileThePluginCloses) {
  FakeHost host;
  // Held by pointer so that it can be destroyed while the senders are still running.
  auto plugin = std::make_unique<TestClient>(host.Port());
  ASSERT_TRUE(host.WaitForConnection(kTimeout));
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&host] {
      for (int i = 0; i < 200; ++i) {
        host.SendText("x");
      }
    });
  }
  // Closes the link somewhere amid the 800 sends. How many arrive is left open; the sends must
  // merely return and the host must notice the disconnect.
  plugin.reset();
  for (auto& s : senders) {
    // The threads use the host by reference, and destroying a joinable std::thread ends the
    // process, so all of them are joined before the scope is left.
    s.join();
  }
  EXPECT_TRUE(host.WaitForDisconnect(kTimeout));
}

}  // namespace
