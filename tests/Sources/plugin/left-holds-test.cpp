// The journal of holds, in-process under the fake host on the simulator: a
// hold's record is written at its start and goes at its end; a plug-in that
// starts with records of an earlier run gives each back before the first key
// shows; and a journal that cannot be one is logged once while the start
// goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/actions/ToggleMuteAction.h"
#include "Sources/holds/HoldJournal.h"
#include "support/Eventually.h"
#include "support/ProgramSession.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string kGone = "{0.0.1.00000000}.{gone}";
const std::string& kToggle = ActionUUIDs::kToggle;
const std::string& kUnmute = ActionUUIDs::kUnmute;
constexpr std::int64_t kTwoDays = 2 * 24 * 60 * 60;

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The plug-in starts in each test, once the test has laid out the journal.
class LeftHoldsTest : public PluginUnderHost {
 protected:
  void SetUp() override {
    file = HoldJournal::DefaultFile();
    ASSERT_FALSE(file.empty()) << "the test main sets the state folder";
    std::error_code error;
    fs::remove_all(file, error);
    fs::create_directories(file.parent_path());
  }
  void TearDown() override {
    if (manager) {
      PluginUnderHost::TearDown();
    }
  }
  void Start() { PluginUnderHost::SetUp(); }
  void SetUpAudio() override {
    // A program records from mic A, live: a push-to-talk hold of the app key's.
    SimAudio::System().StartCapture(kMicA, TestSupport::ProgramSession("chat-1", 40, "voicechat"));
  }

  void WriteJournal(const std::string& text) const {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }
  static json Record(const std::string& id, bool muted, std::int64_t since,
                     std::optional<float> level = std::nullopt) {
    json record = {{"id", id}, {"muted", muted}, {"since", since}};
    if (level) {
      record["level"] = *level;
    }
    return record;
  }
  // Whether the journal's writer comes to leave `records` on disk (nullopt: no file).
  bool JournalBecomes(const std::optional<json>& records) const {
    if (Eventually([&] { return Journal() == records; })) {
      return true;
    }
    ADD_FAILURE() << "the journal holds " << Journal().value_or("no file").dump() << ", not "
                  << records.value_or("no file").dump();
    return false;
  }
  // The journal's records as they are on disk; nullopt without a file.
  std::optional<json> Journal() const {
    if (!fs::exists(file)) {
      return std::nullopt;
    }
    std::ifstream in(file);
    // What the test wrote there stays until the writer replaces it.
    const json parsed = json::parse(in, nullptr, false);
    return parsed.is_object() ? parsed.value("holds", json()) : json();
  }

  // A key on `id` appears; what the plug-in sent from its start until then,
  // parsed, with the key's states.
  std::vector<json> AppearAfterStart(const std::string& action, const std::string& key,
                                     const json& settings) {
    Send("willAppear", action, key, settings);
    std::vector<json> sent;
    for (const std::string& text : Settle(action, key)) {
      sent.push_back(json::parse(text));
    }
    return sent;
  }
  static std::vector<std::string> LogLines(const std::vector<json>& sent) {
    std::vector<std::string> lines;
    for (const json& message : sent) {
      if (message.value("event", "") == "logMessage") {
        lines.push_back(message["payload"]["message"].get<std::string>());
      }
    }
    return lines;
  }
  static std::vector<int> States(const std::vector<json>& sent, const std::string& key) {
    std::vector<int> states;
    for (const json& message : sent) {
      if (message.value("event", "") == "setState" && message.value("context", "") == key) {
        states.push_back(message["payload"]["state"].get<int>());
      }
    }
    return states;
  }

  static float Level(const std::string& id) { return std::as_const(SimAudio::System()).Volume(id); }

  fs::path file;
};

TEST_F(LeftHoldsTest, EachRecordIsGivenBackBeforeTheFirstKeyShowsOrWaitsForItsDevice) {
  const std::int64_t recent = Now() - 60;
  WriteJournal(json{{"holds",
                     {Record(kMicA, true, recent),             // A is live: a push-to-talk hold's
                      Record(kMicB, false, Now() - kTwoDays),  // too old: B stays muted
                      Record(kGone, true, recent),             // not there: waits
                      Record("{0.0.1.00000000}.{gone-long}", true, Now() - kTwoDays)}}}
                   .dump());
  Start();
  const std::vector<json> sent = AppearAfterStart(kToggle, "key-a", {{"deviceID", kMicA}});

  EXPECT_TRUE(SimAudio::System().Muted(kMicA));
  EXPECT_TRUE(SimAudio::System().Muted(kMicB));
  const std::vector<int> states = States(sent, "key-a");
  EXPECT_FALSE(states.empty());
  EXPECT_EQ(std::count(states.begin(), states.end(), 1), 0) << "the key never showed A live";
  const std::vector<std::string> lines = LogLines(sent);
  const auto has = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  EXPECT_EQ(has("Device '" + kMicA + "' got back what a hold of an earlier run took: muted"), 1);
  EXPECT_EQ(has("'" + kMicB + "' of an earlier run is more than a day old"), 1);
  EXPECT_EQ(has("'" + kGone + "' is not there"), 1);
  EXPECT_EQ(has("{gone-long}' of an earlier run is more than a day old"), 1);
  EXPECT_TRUE(JournalBecomes(json::array({Record(kGone, true, recent)})))
      << "only the waiting record stays";
}

// An app key's hold is given back to the program's own session; one whose
// session has ended waits like a device that is not there.
TEST_F(LeftHoldsTest, AppSessionsRecordIsGivenBackToThatSession) {
  WriteJournal(json{{"holds",
                     {Record("app:" + kMicA + "/chat-1", true, Now()),
                      Record("app:" + kMicA + "/chat-0", true, Now())}}}
                   .dump());
  Start();
  const std::vector<json> sent =
      AppearAfterStart(ActionUUIDs::kApp, "app-key", {{"appName", "voicechat"}});
  EXPECT_TRUE(SimAudio::System().SessionMuted(kMicA, "chat-1"));
  EXPECT_FALSE(SimAudio::System().Muted(kMicA)) << "the microphone itself stays live";
  const std::vector<std::string> lines = LogLines(sent);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "LeftHolds.cpp: The recording of 'voicechat' on device '" + kMicA +
                           "' got back what a hold of an earlier run took: muted"),
            1)
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(Eventually([&] { return Journal().value_or(json()).size() == 1; }));
  EXPECT_EQ(Journal().value_or(json::array({{}}))[0].value("id", ""), "app:" + kMicA + "/chat-0")
      << "the ended session's record waits";
  const std::vector<int> states = States(sent, "app-key");
  EXPECT_FALSE(states.empty());
  EXPECT_EQ(std::count(states.begin(), states.end(), 1), 0) << "the key never showed it live";
}

// A hard hold's record: the endpoint ends muted at level 0, with its level
// remembered for the next unmute (in the global settings too).
TEST_F(LeftHoldsTest, HardHoldsRecordLeavesTheLevelAtZeroRememberedForTheNextUnmute) {
  WriteJournal(json{{"holds", {Record(kMicA, true, Now(), 0.7f)}}}.dump());
  Start();
  const json settings = {{"deviceID", kMicA}, {"hardMute", true}};
  const std::vector<json> sent = AppearAfterStart(kUnmute, "unmute-a", settings);
  EXPECT_TRUE(SimAudio::System().Muted(kMicA));
  EXPECT_EQ(Level(kMicA), 0.0f);
  EXPECT_EQ(host.Keys().GlobalSettings().value("hardMuteLevels", json()).value(kMicA, -1.0f), 0.7f);
  EXPECT_TRUE(JournalBecomes(std::nullopt));

  Send("keyDown", kUnmute, "unmute-a", settings);
  Send("keyUp", kUnmute, "unmute-a", settings);
  Settle(kUnmute, "unmute-a");
  EXPECT_FALSE(SimAudio::System().Muted(kMicA));
  EXPECT_FLOAT_EQ(Level(kMicA), 0.7f);
}

// While a hold runs the journal names what it must give back; when it ends
// the record goes, and with the last one the file.
TEST_F(LeftHoldsTest, HoldsRecordIsWrittenAtItsStartAndGoesAtItsEnd) {
  Start();
  SimAudio::System().SetVolume(kMicA, 0.6f);
  const json pushToTalk = {{"deviceID", kMicB}, {"pressMode", "pushToTalk"}};
  const json hardPushToMute = {
      {"deviceID", kMicA}, {"pressMode", "pushToMute"}, {"hardMute", true}};
  AppearAfterStart(kToggle, "ptt-b", pushToTalk);
  AppearAfterStart(kToggle, "ptm-a", hardPushToMute);

  Send("keyDown", kToggle, "ptt-b", pushToTalk);
  Send("keyDown", kToggle, "ptm-a", hardPushToMute);
  Settle(kToggle, "ptm-a");
  ASSERT_FALSE(SimAudio::System().Muted(kMicB));
  ASSERT_EQ(Level(kMicA), 0.0f);
  ASSERT_TRUE(Eventually([&] { return Journal().value_or(json()).size() == 2; }))
      << Journal().value_or("no file").dump();
  const std::optional<json> during = Journal();
  ASSERT_EQ(during->size(), 2u) << during->dump();
  for (const json& record : *during) {
    const bool isA = record["id"] == kMicA;
    EXPECT_EQ(record["id"], isA ? kMicA : kMicB);
    EXPECT_EQ(record["muted"], !isA);
    EXPECT_LE(Now() - record["since"].get<std::int64_t>(), 60);
    if (isA) {
      EXPECT_FLOAT_EQ(record.value("level", -1.0f), 0.6f);
    } else {
      EXPECT_FALSE(record.contains("level")) << "a key without hard mute keeps no level";
    }
  }

  Send("keyUp", kToggle, "ptm-a", hardPushToMute);
  Settle(kToggle, "ptm-a");
  ASSERT_TRUE(Eventually([&] { return Journal().value_or(json()).size() == 1; }))
      << "push-to-mute gives back at once";
  Send("keyUp", kToggle, "ptt-b", pushToTalk);
  Elapse(kToggle, "ptt-b", ToggleMuteAction::kReleaseDelay);
  Settle(kToggle, "ptt-b");
  EXPECT_TRUE(SimAudio::System().Muted(kMicB));
  EXPECT_TRUE(JournalBecomes(std::nullopt));
}

struct BrokenJournal {
  const char* name;
  std::function<void(const fs::path&)> make;
  const char* why;  // in the log line
};
void PrintTo(const BrokenJournal& journal, std::ostream* out) { *out << journal.name; }

class BrokenJournalTest : public LeftHoldsTest,
                          public ::testing::WithParamInterface<BrokenJournal> {
 protected:
  void SetUp() override { LeftHoldsTest::SetUp(); }
  void TearDown() override { LeftHoldsTest::TearDown(); }
};

// One log line, and the start goes on: keys show and holds still work.
TEST_P(BrokenJournalTest, IsLoggedOnceAndTheStartGoesOn) {
  GetParam().make(file);
  Start();
  const json pushToTalk = {{"deviceID", kMicB}, {"pressMode", "pushToTalk"}};
  const std::vector<json> sent = AppearAfterStart(kToggle, "ptt-b", pushToTalk);
  std::vector<std::string> lines = LogLines(sent);
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& line) {
                               return line.find("Creating action") != std::string::npos;
                             }),
              lines.end());
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("The journal of holds"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(GetParam().why), std::string::npos) << lines[0];
  EXPECT_EQ(States(sent, "ptt-b"), (std::vector<int>{0, 0}));

  Send("keyDown", kToggle, "ptt-b", pushToTalk);
  Settle(kToggle, "ptt-b");
  EXPECT_FALSE(SimAudio::System().Muted(kMicB));
  if (!fs::is_directory(file)) {
    // The next write replaces what was there.
    EXPECT_TRUE(Eventually([&] {
      const json records = Journal().value_or(json());
      return records.size() == 1 && records[0].value("id", "") == kMicB &&
             records[0].value("muted", false);
    })) << Journal().value_or("no file").dump();
  }
}

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

const BrokenJournal kBrokenJournals[] = {
    {"Corrupt", [](const fs::path& f) { Write(f, R"({"holds":[{"id":)"); },
     "not a journal of holds"},
    {"NotARecord",
     [](const fs::path& f) { Write(f, R"({"holds":[{"id":"{x}","muted":"yes","since":1}]})"); },
     "a record is not one of a hold"},
    {"Empty", [](const fs::path& f) { Write(f, ""); }, "it is empty"},
    {"Huge",
     [](const fs::path& f) {
       Write(f, R"({"holds":[],"pad":")" + std::string(HoldJournal::kMaxBytes, 'x') + "\"}");
     },
     "more than a journal can have"},
    {"Directory", [](const fs::path& f) { fs::create_directories(f / "inside"); },
     "it is not a file"},
};

INSTANTIATE_TEST_SUITE_P(Journals, BrokenJournalTest, ::testing::ValuesIn(kBrokenJournals),
                         [](const ::testing::TestParamInfo<BrokenJournal>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
