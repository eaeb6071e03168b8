// The outbound commands as the host receives them, and sending from several
// threads while the link ends.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "LinkedManager.h"
#include "RecordingPlugin.h"
#include "sdk/ESDLog.h"
#ifndef _WIN32
#include "tools/fakehost/RawHost.h"
#endif

namespace {

using nlohmann::json;

// The command runs later, on the manager of the test's link. The expected text is compared
// exactly, including the alphabetical order of the members.
struct OutboundCase {
  const char* name;
  std::function<void(ESDConnectionManager&)> command;
  const char* expected;  // nullptr: nothing is sent
};

std::vector<OutboundCase> OutboundCases() {
  // Captured by value below, because the commands run after this function has returned.
  const json settings = {{"deviceID", "{0.0.1}"}, {"feedbackSounds", false}};
  // A state of -1 leaves the member out, while 0 is sent. An image is passed on unchanged if it is
  // empty or begins with exactly "data:image/png;base64,"; anything else gets that prefix put in
  // front, even another data URL or the same prefix in capitals. An empty device sends nothing,
  // but an empty profile name only drops the payload.
  return {
      {"SetTitleWithoutState", [](ESDConnectionManager& m) { m.SetTitle("Hi", "c1", 0, -1); },
       R"({"context":"c1","event":"setTitle","payload":{"target":0,"title":"Hi"}})"},
      {"SetTitleWithStateZero", [](ESDConnectionManager& m) { m.SetTitle("Hi", "c1", 2, 0); },
       R"({"context":"c1","event":"setTitle","payload":{"state":0,"target":2,"title":"Hi"}})"},
      {"SetImageEmpty", [](ESDConnectionManager& m) { m.SetImage("", "c1", 0, -1); },
       R"({"context":"c1","event":"setImage","payload":{"image":"","target":0}})"},
      {"SetImageAlreadyPrefixed",
       [](ESDConnectionManager& m) { m.SetImage("data:image/png;base64,iVBORw0K", "c1", 1, 1); },
       R"({"context":"c1","event":"setImage","payload":{"image":"data:image/png;base64,iVBORw0K","state":1,"target":1}})"},
      {"SetImageBareBase64",
       [](ESDConnectionManager& m) { m.SetImage("iVBORw0KGgoAAAANSUhEUgAAAAE", "c1", 0, -1); },
       R"({"context":"c1","event":"setImage","payload":{"image":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAE","target":0}})"},
      {"SetImageOtherMediaType",
       [](ESDConnectionManager& m) { m.SetImage("data:image/svg+xml;base64,PHN2", "c1", 0, -1); },
       R"({"context":"c1","event":"setImage","payload":{"image":"data:image/png;base64,data:image/svg+xml;base64,PHN2","target":0}})"},
      {"SetImagePrefixInOtherCase",
       [](ESDConnectionManager& m) { m.SetImage("DATA:image/png;base64,x", "c1", 0, -1); },
       R"({"context":"c1","event":"setImage","payload":{"image":"data:image/png;base64,DATA:image/png;base64,x","target":0}})"},
      {"SetImageShorterThanPrefix",
       [](ESDConnectionManager& m) { m.SetImage("data:image", "c1", 0, -1); },
       R"({"context":"c1","event":"setImage","payload":{"image":"data:image/png;base64,data:image","target":0}})"},
      {"ShowAlert", [](ESDConnectionManager& m) { m.ShowAlert("c1"); },
       R"({"context":"c1","event":"showAlert"})"},
      {"ShowOk", [](ESDConnectionManager& m) { m.ShowOk("c1"); },
       R"({"context":"c1","event":"showOk"})"},
      {"SetSettings", [settings](ESDConnectionManager& m) { m.SetSettings(settings, "c1"); },
       R"({"context":"c1","event":"setSettings","payload":{"deviceID":"{0.0.1}","feedbackSounds":false}})"},
      {"SetSettingsArray",
       [](ESDConnectionManager& m) {
         // The settings need not be an object: an array becomes the payload as it is.
         m.SetSettings(json::array({"a", 1}), "c1");
       },
       R"({"context":"c1","event":"setSettings","payload":["a",1]})"},
      {"SetState", [](ESDConnectionManager& m) { m.SetState(1, "c1"); },
       R"({"context":"c1","event":"setState","payload":{"state":1}})"},
      {"SetStateContextToEscape",
       [](ESDConnectionManager& m) { m.SetState(-12, "k\"1\\ \t\x01 \xC3\xBC/"); },
       "{\"context\":\"k\\\"1\\\\ \\t\\u0001 \xC3\xBC/\",\"event\":\"setState\",\"payload\":{"
       "\"state\":-12}}"},
      {"SendToPropertyInspectorNull",
       [](ESDConnectionManager& m) {
         // nullptr becomes a JSON null, and the payload member is still sent.
         m.SendToPropertyInspector("com.velquist.hushkey.mute", "c1", nullptr);
       },
       R"({"action":"com.velquist.hushkey.mute","context":"c1","event":"sendToPropertyInspector","payload":null})"},
      {"SetFeedback",
       [](ESDConnectionManager& m) {
         // The indicator is given second but comes first in the expected text, because the members
         // of a JSON object are sorted by name.
         m.SetFeedback(json{{"value", "42 %"}, {"indicator", 42}}, "d1");
       },
       R"({"context":"d1","event":"setFeedback","payload":{"indicator":42,"value":"42 %"}})"},
      {"SetFeedbackLayout", [](ESDConnectionManager& m) { m.SetFeedbackLayout("$B1", "d1"); },
       R"({"context":"d1","event":"setFeedbackLayout","payload":{"layout":"$B1"}})"},
      {"SetTriggerDescription",
       [](ESDConnectionManager& m) {
         m.SetTriggerDescription("Mute", "Level", "Stumm \xC3\xBC", "d1");
       },
       "{\"context\":\"d1\",\"event\":\"setTriggerDescription\",\"payload\":{\"push\":\"Mute\","
       "\"rotate\":\"Level\",\"touch\":\"Stumm \xC3\xBC\"}}"},
      {"SetTriggerDescriptionLeavesOutEmptyTexts",
       [](ESDConnectionManager& m) { m.SetTriggerDescription("", "Level", "", "d1"); },
       R"({"context":"d1","event":"setTriggerDescription","payload":{"rotate":"Level"}})"},
      {"SetTriggerDescriptionAllEmpty",
       [](ESDConnectionManager& m) { m.SetTriggerDescription("", "", "", "d1"); },
       R"({"context":"d1","event":"setTriggerDescription","payload":{}})"},
      {"SwitchToProfileEmptyDevice", [](ESDConnectionManager& m) { m.SwitchToProfile("", "Work"); },
       nullptr},
      {"SwitchToProfileWithoutName", [](ESDConnectionManager& m) { m.SwitchToProfile("dev1", ""); },
       R"({"context":"uuid1","device":"dev1","event":"switchToProfile"})"},
      {"SwitchToProfile", [](ESDConnectionManager& m) { m.SwitchToProfile("dev1", "Work"); },
       R"({"context":"uuid1","device":"dev1","event":"switchToProfile","payload":{"profile":"Work"}})"},
      {"LogMessageEmpty", [](ESDConnectionManager& m) { m.LogMessage(""); }, nullptr},
      {"LogMessageNonAscii",
       [](ESDConnectionManager& m) { m.LogMessage("Mikrofon \xC3\xBC \"{}\""); },
       "{\"event\":\"logMessage\",\"payload\":{\"message\":\"Mikrofon \xC3\xBC \\\"{}\\\"\"}}"},
      {"GetGlobalSettings", [](ESDConnectionManager& m) { m.GetGlobalSettings(); },
       R"({"context":"uuid1","event":"getGlobalSettings"})"},
      {"SetGlobalSettings",
       [](ESDConnectionManager& m) {
         // The double braces make an object with the member "k". The context sent with it is the
         // plug-in's own uuid, not that of a key.
         m.SetGlobalSettings(json{{"k", 1}});
       },
       R"({"context":"uuid1","event":"setGlobalSettings","payload":{"k":1}})"},
  };
}

TEST(OutboundCommands, SendTheirExactTextInOrder) {
  RecordingPlugin plugin;
  // This uuid appears as the context of the commands that belong to no single key.
  LinkedManager link(&plugin, "uuid1");
  ASSERT_TRUE(link.Start());

  std::vector<std::string> expected;
  std::vector<std::string> names;
  for (const OutboundCase& c : OutboundCases()) {
    c.command(link.manager);
    if (c.expected != nullptr) {
      expected.push_back(c.expected);
      // Names are kept only for commands that send something, so that index i means the same case
      // in both lists.
      names.push_back(c.name);
    }
  }
  // A final command shows that the ones that send nothing did not send late.
  link.manager.ShowOk("end");
  expected.push_back(R"({"context":"end","event":"showOk"})");
  names.push_back("final ShowOk");

  const std::vector<std::string> received = link.WaitForTexts(expected.size());
  // Stops before the loop if a text is missing, because the loop indexes both lists by the
  // expected size.
  ASSERT_EQ(received.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(received[i], expected[i]) << names[i];
  }
}

TEST(OutboundCommands, InvalidUtf8RaisesToTheCallerAndSendsNothing) {
  RecordingPlugin plugin;
  LinkedManager link(&plugin);
  ASSERT_TRUE(link.Start());

  EXPECT_THROW(link.manager.SetTitle("bad \xFF", "c1", 0, -1), json::type_error);
  EXPECT_THROW(link.manager.SetSettings(json{{"deviceID", "\xC3"}}, "c1"), json::type_error);
  EXPECT_THROW(link.manager.SetState(0, "bad \xFF"), json::type_error);
  // Without an attached logger at start the line is held for the link, and
  // checked as the link would check it.
  EXPECT_THROW(ESDLog::Write("x.cpp", "bad \xFF"), json::type_error);
  link.manager.ShowOk("c1");
  EXPECT_EQ(link.WaitForTexts(1), std::vector<std::string>{R"({"context":"c1","event":"showOk"})"});
}

// Sends one "setState" from the I/O thread for every "keyDown".
class AnsweringPlugin : public RecordingPlugin {
 public:
  void HandleKeyDown(const std::string& /*action*/, const std::string& context,
                     const json& /*payload*/, const std::string& /*deviceId*/) override {
    connectionManager->SetState(1, context);
  }
};

// The handler runs on the I/O thread. A SetState that waited for that thread to do the sending
// would wait for itself, and the text would not arrive.
TEST(OutboundCommands, AreSentFromInsideAnEventHandler) {
  AnsweringPlugin plugin;
  LinkedManager link(&plugin);
  ASSERT_TRUE(link.Start());
  link.host.SendText(
      R"({"event":"keyDown","action":"a","context":"k1","payload":{"settings":{}}})");
  EXPECT_EQ(
      link.WaitForTexts(1),
      std::vector<std::string>{R"({"context":"k1","event":"setState","payload":{"state":1}})"});
}

// On "keyDown" starts several threads that each send numbered commands and
// log lines, as audio notification threads do. The threads start on the I/O
// thread, after the link is up, as they do in the plug-in.
class SendingThreadsPlugin : public RecordingPlugin {
 public:
  // Together the threads make 8000 calls, half of them log lines. That is far more than the 50
  // messages the test waits for, so that the close comes in the middle of the sending.
  static constexpr int kThreads = 4;
  static constexpr int kCommandsPerThread = 1000;

  // Destroying a std::thread that is still joinable ends the program. After an earlier Join this
  // finds an empty list and does nothing.
  ~SendingThreadsPlugin() override { Join(); }

  void HandleKeyDown(const std::string& /*action*/, const std::string& /*context*/,
                     const json& /*payload*/, const std::string& /*deviceId*/) override {
    ESDConnectionManager* manager = connectionManager;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([manager, t] {
        const std::string context = "thread" + std::to_string(t);
        for (int i = 0; i < kCommandsPerThread; ++i) {
          manager->SetState(i, context);
          ESDLog::Write(__FILE__, context);
        }
      });
    }
  }

  void Join() {
    for (std::thread& thread : threads) {
      thread.join();
    }
    threads.clear();
  }

 private:
  std::vector<std::thread> threads;  // started on the I/O thread, joined by the test
};

TEST(OutboundCommands, SeveralThreadsSendWhileTheHostClosesWithoutRaces) {
  SendingThreadsPlugin plugin;
  LinkedManager link(&plugin);
  const ESDLog::ScopedAttachment logTo(&link.manager);
  ASSERT_TRUE(link.Start());

  link.host.SendText(
      R"({"event":"keyDown","action":"a","context":"k1","payload":{"settings":{}}})");
  ASSERT_TRUE(link.host.WaitForMessageCount(50, kTimeout));
  link.host.CloseConnection();
  EXPECT_TRUE(link.WaitForRunToReturn(kTimeout));
  plugin.Join();

  // Whatever got through before the close kept each thread's order.
  std::map<std::string, int> lastState;
  const std::vector<FakeHost::Message> messages = link.host.Messages();
  for (size_t i = 1; i < messages.size(); ++i) {
    const json message = json::parse(messages[i].text);
    if (message["event"] != "setState") {
      EXPECT_EQ(message["event"], "logMessage");
      continue;
    }
    const std::string context = message["context"];
    const int state = message["payload"]["state"];
    auto last = lastState.find(context);
    if (last != lastState.end()) {
      EXPECT_EQ(state, last->second + 1) << context;
    }
    lastState[context] = state;
  }
  EXPECT_FALSE(lastState.empty());
}

#ifndef _WIN32  // the host that stops reading (RawHost) speaks POSIX sockets
// On "keyDown", in one task of the I/O thread (so that nothing is written to
// the socket meanwhile): more log lines than the outbound cap holds, then two
// copies of the global settings (longer than any of those lines' tail) and a
// key state that marks the end.
class FloodingPlugin : public RecordingPlugin {
 public:
  static constexpr std::size_t kLines = 100;  // 100 x 64 KB: past the 4 MB cap

  void HandleKeyDown(const std::string& /*action*/, const std::string& /*context*/,
                     const json& /*payload*/, const std::string& /*deviceId*/) override {
    const std::string line(64 * 1024, 'x');
    for (std::size_t i = 0; i < kLines; ++i) {
      connectionManager->LogMessage(line);
    }
    // Short lines fill what room the long ones left, up to the byte.
    for (std::size_t i = 0; i < 64 * 1024 / 40; ++i) {
      connectionManager->LogMessage("x");
    }
    connectionManager->SetGlobalSettings({{"hardMuteLevels", {{"{a}", 0.25}}}});
    connectionManager->SetGlobalSettings({{"hardMuteLevels", {{"{a}", 0.5}}}});
    connectionManager->SetState(1, "end");
  }
};

// The global settings carry the levels that a hard mute took: a host that
// stops reading must still get the newest of them, as it gets each key's
// newest state.
TEST(OutboundCommands, PastTheCapTheNewestGlobalSettingsAreKept) {
  FloodingPlugin plugin;
  RawHost host;
  ESDConnectionManager manager(host.Port(), "uuid1", "registerPlugin", &plugin);
  std::thread runner([&manager] { manager.Run(); });
  ASSERT_TRUE(host.AcceptAndUpgrade(kTimeout));
  ASSERT_TRUE(host.ReadText(kTimeout));  // the registration
  host.SendText(R"({"event":"keyDown","action":"a","context":"k1","payload":{"settings":{}}})");

  std::vector<json> globalSettings;
  std::size_t lines = 0;  // the long ones
  bool ended = false;
  while (const auto text = host.ReadText(kTimeout)) {
    const json message = json::parse(*text);
    if (message["event"] == "setState") {
      ended = true;
      break;
    }
    if (message["event"] == "setGlobalSettings") {
      globalSettings.push_back(message["payload"]);
    } else if (text->size() > 64 * 1024) {
      ++lines;
    }
  }
  ASSERT_TRUE(ended);
  EXPECT_LT(lines, FloodingPlugin::kLines) << "the cap was reached";
  EXPECT_EQ(globalSettings, (std::vector<json>{{{"hardMuteLevels", {{"{a}", 0.5}}}}}));
  host.SendCloseFrame();
  runner.join();
}
#endif

}  // namespace
