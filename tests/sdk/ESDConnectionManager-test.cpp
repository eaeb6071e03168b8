// The connection manager against the fake host: registration, the inbound
// dispatch table and when Run() returns, also when a handshake never ends.
#include "sdk/ESDConnectionManager.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <csignal>
#include <future>
#include <stdexcept>

#include "LinkedManager.h"
#include "RecordingPlugin.h"
#include "sdk/ESDClock.h"
#include "sdk/ESDLog.h"
#include "support/ManualClock.h"
#ifndef _WIN32
// A host that stalls on purpose; POSIX sockets only.
#include "tools/fakehost/RawHost.h"
#endif

namespace {

using nlohmann::json;

json Call(std::vector<json> call) { return json(std::move(call)); }

// A port on which nothing listens: the system picks a free one, which is
// then closed again.
int UnusedPort() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io,
                                   asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// Runs Run() on a thread: its result, or nullopt when it did not return
// within the timeout (then `host`, if given, closes the link to end it).
std::optional<ESDConnectionManager::RunResult> RunWithin(ESDConnectionManager& manager,
                                                         std::chrono::milliseconds timeout,
                                                         FakeHost* host = nullptr) {
  std::packaged_task<ESDConnectionManager::RunResult()> task([&manager] { return manager.Run(); });
  std::future<ESDConnectionManager::RunResult> done = task.get_future();
  std::thread runner(std::move(task));
  const bool returned = done.wait_for(timeout) == std::future_status::ready;
  if (!returned && host != nullptr) {
    host->CloseConnection();
  }
  runner.join();  // if it did not return, ctest's timeout ends the test
  if (!returned) {
    return std::nullopt;
  }
  return done.get();
}

TEST(ConnectionManagerRegistration, IsTheFirstMessageWithEventBeforeUuid) {
  RecordingPlugin plugin;
  LinkedManager link(&plugin, "6A1B-uuid", "registerPlugin");
  ASSERT_TRUE(link.Start());

  const FakeHost::Message first = link.host.Messages().front();
  EXPECT_FALSE(first.binary);
  EXPECT_EQ(first.text, R"({"event":"registerPlugin","uuid":"6A1B-uuid"})");
  EXPECT_EQ(plugin.ConnectionManager(), &link.manager);
}

TEST(ConnectionManagerRegistration, CommandsBeforeRunAreLost) {
  RecordingPlugin plugin;
  LinkedManager link(&plugin);
  EXPECT_EQ(link.manager.GetIOContext(), nullptr);
  link.manager.SetState(1, "early");
  link.manager.LogMessage("early");
  ASSERT_TRUE(link.Start());
  EXPECT_NE(link.manager.GetIOContext(), nullptr);

  link.manager.SetState(0, "late");
  EXPECT_EQ(
      link.WaitForTexts(1),
      std::vector<std::string>{R"({"context":"late","event":"setState","payload":{"state":0}})"});
}

struct DispatchCase {
  const char* name;
  std::string message;
  bool binary;
  std::vector<json> expectedCalls;
};

// A keyDown whose payload holds arrays nested so that the whole message
// nests `depth` levels (the message and the payload are the first two).
std::string KeyDownNested(std::size_t depth) {
  const std::size_t arrays = depth - 2;
  return R"({"event":"keyDown","action":"a","context":"c","payload":{"deep":)" +
         std::string(arrays, '[') + std::string(arrays, ']') + "}}";
}

std::vector<DispatchCase> DispatchCases() {
  const json payload = {{"settings", json::object()}};
  const json nested64 = json::parse(KeyDownNested(64))["payload"];
  const json info = {{"name", "Deck"}, {"type", 0}};
  return {
      {"keyDown",
       R"({"event":"keyDown","action":"a","context":"c","device":"d","payload":{"settings":{}}})",
       false,
       {Call({"HandleKeyDown", "a", "c", payload, "d"})}},
      {"keyUp",
       R"({"event":"keyUp","action":"a","context":"c","device":"d","payload":{"settings":{}}})",
       false,
       {Call({"HandleKeyUp", "a", "c", payload, "d"})}},
      {"willAppear",
       R"({"event":"willAppear","action":"a","context":"c","device":"d","payload":{"settings":{}}})",
       false,
       {Call({"HandleWillAppear", "a", "c", payload, "d"})}},
      {"willDisappear",
       R"({"event":"willDisappear","action":"a","context":"c","device":"d","payload":{"settings":{}}})",
       false,
       {Call({"HandleWillDisappear", "a", "c", payload, "d"})}},
      {"didReceiveSettings",
       R"({"event":"didReceiveSettings","action":"a","context":"c","device":"d","payload":{"settings":{}}})",
       false,
       {Call({"HandleDidReceiveSettings", "a", "c", payload, "d"})}},
      {"sendToPlugin",
       R"({"event":"sendToPlugin","action":"a","context":"c","payload":{"get":"devices"}})",
       false,
       {Call({"HandleSendToPlugin", "a", "c", json{{"get", "devices"}}, ""})}},
      // OpenDeck's page events carry the device; the other host's need not.
      {"propertyInspectorDidAppear",
       R"({"event":"propertyInspectorDidAppear","action":"a","context":"c","device":"d"})",
       false,
       {Call({"HandlePropertyInspectorDidAppear", "a", "c", "d"})}},
      {"propertyInspectorDidDisappear",
       R"({"event":"propertyInspectorDidDisappear","action":"a","context":"c"})",
       false,
       {Call({"HandlePropertyInspectorDidDisappear", "a", "c", ""})}},
      {"didReceiveGlobalSettings",
       R"({"event":"didReceiveGlobalSettings","payload":{"settings":{"x":1}}})",
       false,
       {Call({"HandleDidReceiveGlobalSettings", json{{"settings", {{"x", 1}}}}})}},
      {"deviceDidConnect",
       R"({"event":"deviceDidConnect","device":"d","deviceInfo":{"name":"Deck","type":0}})",
       false,
       {Call({"HandleDeviceDidConnect", "d", info})}},
      {"deviceDidConnectWithoutInfo",
       R"({"event":"deviceDidConnect","device":"d"})",
       false,
       {Call({"HandleDeviceDidConnect", "d", nullptr})}},
      {"deviceDidDisconnect",
       R"({"event":"deviceDidDisconnect","device":"d"})",
       false,
       {Call({"HandleDeviceDidDisconnect", "d"})}},
      {"systemDidWakeUpIgnoresOtherMembers",
       R"({"event":"systemDidWakeUp","action":"a","context":"c","device":"d","payload":{}})",
       false,
       {Call({"HandleSystemDidWakeUp"})}},
      {"dialRotate",
       R"({"event":"dialRotate","action":"a","context":"c","device":"d","payload":{"controller":"Encoder","pressed":false,"settings":{},"ticks":-2}})",
       false,
       {Call({"HandleDialRotate", "a", "c",
              json{{"controller", "Encoder"},
                   {"pressed", false},
                   {"settings", json::object()},
                   {"ticks", -2}},
              "d"})}},
      {"dialDown",
       R"({"event":"dialDown","action":"a","context":"c","device":"d","payload":{"settings":{}}})",
       false,
       {Call({"HandleDialDown", "a", "c", payload, "d"})}},
      {"dialUp",
       R"({"event":"dialUp","action":"a","context":"c","device":"d","payload":{"settings":{}}})",
       false,
       {Call({"HandleDialUp", "a", "c", payload, "d"})}},
      {"touchTap",
       R"({"event":"touchTap","action":"a","context":"c","device":"d","payload":{"hold":true,"settings":{},"tapPos":[10,20]}})",
       false,
       {Call({"HandleTouchTap", "a", "c",
              json{{"hold", true}, {"settings", json::object()}, {"tapPos", {10, 20}}}, "d"})}},
      {"dialRotatePayloadArrayIsNull",
       R"({"event":"dialRotate","action":"a","context":"c","payload":[1]})",
       false,
       {Call({"HandleDialRotate", "a", "c", nullptr, ""})}},
      // Missing members and members of the wrong type read as "" and null.
      {"keyDownWithoutDevice",
       R"({"event":"keyDown","action":"a","context":"c","payload":{"settings":{}}})",
       false,
       {Call({"HandleKeyDown", "a", "c", payload, ""})}},
      {"payloadArrayIsNull",
       R"({"event":"keyDown","action":"a","context":"c","device":"d","payload":[1,2]})",
       false,
       {Call({"HandleKeyDown", "a", "c", nullptr, "d"})}},
      {"wrongTypesAreMissing",
       R"({"event":"keyUp","action":7,"context":["c"],"device":{},"payload":"p"})",
       false,
       {Call({"HandleKeyUp", "", "", nullptr, ""})}},
      {"deviceInfoArrayIsNull",
       R"({"event":"deviceDidConnect","device":"d","deviceInfo":["Deck"]})",
       false,
       {Call({"HandleDeviceDidConnect", "d", nullptr})}},
      // No handler at all.
      {"eventInOtherCase",
       R"({"event":"KeyDown","action":"a","context":"c","payload":{}})",
       false,
       {}},
      {"dialEventInOtherCase",
       R"({"event":"DialRotate","action":"a","context":"c","payload":{"ticks":1}})",
       false,
       {}},
      {"dialPressIsNoEvent",
       R"({"event":"dialPress","action":"a","context":"c","payload":{"pressed":true}})",
       false,
       {}},
      {"unknownEvent",
       R"({"event":"titleParametersDidChange","context":"c","payload":{}})",
       false,
       {}},
      {"eventNotAString", R"({"event":1,"context":"c"})", false, {}},
      {"emptyObject", "{}", false, {}},
      {"array", R"(["keyDown"])", false, {}},
      {"notJson", "keyDown", false, {}},
      {"jsonWithComment", R"({"event":"keyDown" /* c */})", false, {}},
      // Nesting: up to 64 levels is a message like any other, past that it is dropped.
      {"nested64Levels",
       KeyDownNested(64),
       false,
       {Call({"HandleKeyDown", "a", "c", nested64, ""})}},
      {"nested65LevelsIsDropped", KeyDownNested(65), false, {}},
      {"binaryFrame",
       R"({"event":"keyDown","action":"a","context":"c","device":"d","payload":{"settings":{}}})",
       true,
       {}},
  };
}

TEST(ConnectionManagerDispatch, FollowsTheEventTableAndArgumentRules) {
  RecordingPlugin plugin;
  LinkedManager link(&plugin);
  ASSERT_TRUE(link.Start());

  // A "didReceiveGlobalSettings" after each case marks where its calls end:
  // messages are dispatched in order, so once the marker is seen every call
  // of the case has been made.
  const std::string marker = R"({"event":"didReceiveGlobalSettings","payload":{"marker":true}})";
  const json markerCall = Call({"HandleDidReceiveGlobalSettings", json{{"marker", true}}});

  for (const DispatchCase& c : DispatchCases()) {
    SCOPED_TRACE(c.name);
    const size_t before = plugin.Calls().size();
    if (c.binary) {
      link.host.SendBinary(c.message);
    } else {
      link.host.SendText(c.message);
    }
    link.host.SendText(marker);
    ASSERT_TRUE(plugin.WaitForCalls(before + c.expectedCalls.size() + 1, kTimeout));
    const std::vector<json> calls = plugin.Calls();
    std::vector<json> made(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
    std::vector<json> expected = c.expectedCalls;
    expected.push_back(markerCall);
    EXPECT_EQ(made, expected);
  }
}

// Throws from the first "keyDown" only.
class ThrowingPlugin : public RecordingPlugin {
 public:
  void HandleKeyDown(const std::string& action, const std::string& context, const json& payload,
                     const std::string& deviceId) override {
    RecordingPlugin::HandleKeyDown(action, context, payload, deviceId);
    if (!thrown) {
      thrown = true;
      throw std::runtime_error("device gone");
    }
  }

 private:
  bool thrown = false;  // I/O thread only
};

TEST(ConnectionManagerDispatch, HandlerThatThrowsDoesNotStopTheNextMessage) {
  ThrowingPlugin plugin;
  LinkedManager link(&plugin);
  ASSERT_TRUE(link.Start());

  link.host.SendText(
      R"({"event":"keyDown","action":"a","context":"c1","payload":{"settings":{}}})");
  link.host.SendText(
      R"({"event":"keyDown","action":"a","context":"c2","payload":{"settings":{}}})");
  ASSERT_TRUE(plugin.WaitForCalls(2, kTimeout));
  EXPECT_EQ(plugin.Calls()[1][2], "c2");
  EXPECT_TRUE(link.host.Connected());
}

// A payload nested 60,000 levels deep once overflowed the stack in the
// dispatcher's copy of it. It is refused while parsing, with one log line.
TEST(ConnectionManagerDispatch, DepthBombIsDroppedWithOneLogLineAndTheLinkStaysUp) {
  RecordingPlugin plugin;
  LinkedManager link(&plugin);
  const ESDLog::ScopedAttachment logTo(&link.manager);
  ASSERT_TRUE(link.Start());

  const std::size_t levels = 60000;
  std::string bomb = R"({"event":"sendToPlugin","action":"a","context":"c","payload":)";
  for (std::size_t i = 0; i < levels; ++i) {
    bomb += R"({"a":)";
  }
  bomb += "1" + std::string(levels, '}') + "}";
  link.host.SendText(bomb);
  link.host.SendText(R"({"event":"keyDown","action":"a","context":"c2","payload":{}})");

  ASSERT_TRUE(plugin.WaitForCalls(1, kTimeout));
  EXPECT_EQ(plugin.Calls()[0][0], "HandleKeyDown");
  const json logged = {
      {"event", "logMessage"},
      {"payload",
       {{"message",
         "ESDInboundDispatch.cpp: Dropped an inbound message: nested deeper than 64 levels"}}}};
  EXPECT_EQ(link.WaitForTexts(1), std::vector<std::string>{logged.dump()});
  EXPECT_TRUE(link.host.Connected());
}

TEST(ConnectionManagerRun, ReturnsWhenTheHostCloses) {
  RecordingPlugin plugin;
  LinkedManager link(&plugin);
  ASSERT_TRUE(link.Start());
  link.host.CloseConnection();
  EXPECT_TRUE(link.WaitForRunToReturn(kTimeout));

  // Commands after the end are dropped quietly.
  link.manager.SetState(1, "c");
  link.manager.LogMessage("after the end");
  EXPECT_EQ(link.host.MessageCount(), 1u);
}

TEST(ConnectionManagerRun, ReturnsWhenNothingListensAndSaysWhy) {
  RecordingPlugin plugin;
  ESDConnectionManager manager(UnusedPort(), "uuid1", "registerPlugin", &plugin);
  const auto result = RunWithin(manager, kTimeout);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->outcome, ESDConnectionManager::LinkOutcome::Unreachable);
  EXPECT_FALSE(result->detail.empty());
  EXPECT_TRUE(plugin.Calls().empty());
}

// 65536 + P once wrapped round to the listening host's port P.
TEST(ConnectionManagerRun, ReturnsAtOnceForAPortOutsideTheRangeAndConnectsNowhere) {
  FakeHost host;
  for (int port : {65536, -1, 99999, 65536 + host.Port()}) {
    SCOPED_TRACE(port);
    RecordingPlugin plugin;
    ESDConnectionManager manager(port, "uuid1", "registerPlugin", &plugin);
    const auto result = RunWithin(manager, std::chrono::seconds(2), &host);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->outcome, ESDConnectionManager::LinkOutcome::PortOutOfRange);
    // The I/O context exists from before the connection was asked for.
    EXPECT_NE(manager.GetIOContext(), nullptr);
  }
  EXPECT_EQ(host.MessageCount(), 0u);
}

// Records the end of the link as well.
class EndRecordingPlugin : public RecordingPlugin {
 public:
  void HandleLinkClosed() override { Record({"HandleLinkClosed"}); }
};

// A termination signal tells the plugin once (so that it lets go of what it
// holds), says why in the host's log and closes the link; Run then returns.
TEST(ConnectionManagerTerminationRequests, SignalsEndTheLinkAfterThePluginLetGo) {
  const std::pair<int, const char*> signals[] = {
      {SIGTERM, "SIGTERM"},
      {SIGINT, "SIGINT"},
#ifdef SIGHUP
      {SIGHUP, "SIGHUP"},
#endif
  };
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(name);
    EndRecordingPlugin plugin;
    LinkedManager link(&plugin);
    link.manager.EndOnTerminationRequests();
    const ESDLog::ScopedAttachment logTo(&link.manager);
    ASSERT_TRUE(link.Start());

    std::raise(signal);
    EXPECT_TRUE(link.WaitForRunToReturn(kTimeout));
    EXPECT_TRUE(link.host.WaitForDisconnect(kTimeout));
    EXPECT_EQ(plugin.Calls(), std::vector<json>{Call({"HandleLinkClosed"})});
    const json logged = {
        {"event", "logMessage"},
        {"payload", {{"message", std::string("ESDConnectionManager.cpp: Ending on ") + name}}}};
    EXPECT_EQ(link.WaitForTexts(1), std::vector<std::string>{logged.dump()});
  }
}

// The signal watch does not keep the I/O loop alive once the link is gone.
TEST(ConnectionManagerTerminationRequests, RunStillReturnsWhenTheHostCloses) {
  EndRecordingPlugin plugin;
  LinkedManager link(&plugin);
  link.manager.EndOnTerminationRequests();
  ASSERT_TRUE(link.Start());
  link.host.CloseConnection();
  EXPECT_TRUE(link.WaitForRunToReturn(kTimeout));
  EXPECT_EQ(plugin.Calls(), std::vector<json>{Call({"HandleLinkClosed"})});
}

// ---- Handshakes that never end, on a manual clock -------------------------

#ifndef _WIN32  // the stalling host (RawHost) speaks POSIX sockets
// How a host leaves a handshake unfinished, and the bound after which the
// link gives up on it.
struct HandshakeStall {
  const char* name;
  bool endOnTerminationRequests;
  std::chrono::milliseconds bound;
  void (*stall)(RawHost& host);
};

void PrintTo(const HandshakeStall& stall, std::ostream* out) { *out << stall.name; }

const HandshakeStall kHandshakeStalls[] = {
    {"UpgradeNeverAnswered", false, std::chrono::milliseconds(500),
     [](RawHost& host) { ASSERT_TRUE(host.Accept(kTimeout)); }},
    {"CloseFrameWithoutTcpClose", false, std::chrono::milliseconds(500),
     [](RawHost& host) {
       ASSERT_TRUE(host.AcceptAndUpgrade(kTimeout));
       ASSERT_TRUE(host.ReadText(kTimeout));
       host.SendCloseFrame();
     }},
    // The process is about to go either way, so it waits far less.
    {"TerminationRequestsCloseUnanswered", true, std::chrono::milliseconds(50),
     [](RawHost& host) {
       ASSERT_TRUE(host.AcceptAndUpgrade(kTimeout));
       ASSERT_TRUE(host.ReadText(kTimeout));
       std::raise(SIGTERM);
     }},
};

class ConnectionManagerHandshakeBound : public ::testing::TestWithParam<HandshakeStall> {
 protected:
  void SetUp() override { ESDClock::Install(&clock); }
  void TearDown() override {
    if (runner.joinable()) {
      clock.Advance(std::chrono::hours(1));  // a run left behind by a failure ends
      runner.join();
    }
    ESDClock::Install(nullptr);
  }

  void StartRun() {
    std::packaged_task<ESDConnectionManager::RunResult()> task([this] { return manager.Run(); });
    result = task.get_future();
    runner = std::thread(std::move(task));
  }

  // Whether Run has returned once the I/O thread has run what the clock
  // posted to it so far.
  bool RunReturnedAfterDueTasks() {
    if (const auto io = manager.GetIOContext()) {
      auto reached = std::make_shared<std::promise<void>>();
      asio::post(*io, [reached] { reached->set_value(); });
      // A loop that has ended runs nothing more.
      reached->get_future().wait_for(std::chrono::milliseconds(200));
    }
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  ManualClock clock;
  RawHost host;
  EndRecordingPlugin plugin;
  ESDConnectionManager manager{host.Port(), "uuid1", "registerPlugin", &plugin};
  std::future<ESDConnectionManager::RunResult> result;
  std::thread runner;
};

// The bound is the clock's: nothing ends the link before it has passed,
// however long the test takes, and the link ends as soon as it has.
TEST_P(ConnectionManagerHandshakeBound, EndsTheLinkWhenTheClockPassesIt) {
  const HandshakeStall& stall = GetParam();
  if (stall.endOnTerminationRequests) {
    manager.EndOnTerminationRequests();
  }
  StartRun();
  stall.stall(host);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(clock.WaitForPendingTasks(1, kTimeout)) << "no bound on the clock";

  clock.Advance(stall.bound - std::chrono::milliseconds(1));
  EXPECT_FALSE(RunReturnedAfterDueTasks()) << "ended before the bound";
  EXPECT_EQ(clock.PendingTasks(), 1u);

  clock.Advance(std::chrono::milliseconds(1));
  ASSERT_EQ(result.wait_for(kTimeout), std::future_status::ready) << "still running";
  runner.join();
  EXPECT_EQ(plugin.Calls(), std::vector<json>{Call({"HandleLinkClosed"})});
}

INSTANTIATE_TEST_SUITE_P(Stalls, ConnectionManagerHandshakeBound,
                         ::testing::ValuesIn(kHandshakeStalls),
                         [](const ::testing::TestParamInfo<HandshakeStall>& info) {
                           return std::string(info.param.name);
                         });

#endif  // _WIN32

}  // namespace
