// Log lines as the host's log receives them.
#include "sdk/ESDLog.h"

#include <gtest/gtest.h>

#include "LinkedManager.h"
#include "RecordingPlugin.h"

namespace {

using nlohmann::json;

std::string LoggedText(const std::string& line) {
  return json{{"event", "logMessage"}, {"payload", {{"message", line}}}}.dump();
}

TEST(Log, LinesBeforeTheManagerIsAttachedAreDropped) {
  RecordingPlugin plugin;
  LinkedManager link(&plugin);
  ASSERT_TRUE(link.Start());

  ESDLog::Write("ESDMain.cpp", "before");
  ESDLog::AttachConnectionManager(&link.manager);
  ESDLog::Write("ESDMain.cpp", "after");
  EXPECT_EQ(link.WaitForTexts(1), std::vector<std::string>{LoggedText("ESDMain.cpp: after")});
}

TEST(Log, LineIsTheFileNameAColonASpaceAndTheMessage) {
  struct Case {
    const char* sourceFile;
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {R"(C:\build\Sources\BaseMuteAction.cpp)", "Special device change",
       "BaseMuteAction.cpp: Special device change"},
      {"/src/sdk/ESDPlugin.cpp", "No action", "ESDPlugin.cpp: No action"},
      {R"(C:\src/sdk\ESDMain.cpp)", "mixed, backslash last", "ESDMain.cpp: mixed, backslash last"},
      {R"(C:\src\sdk/ESDLog.cpp)", "mixed, slash last", "ESDLog.cpp: mixed, slash last"},
      {"ESDMain.cpp", "no separator", "ESDMain.cpp: no separator"},
      {"/src/sdk/", "ends in a separator", ": ends in a separator"},
      {"x.cpp", "braces {} and {0} stay", "x.cpp: braces {} and {0} stay"},
      {"x.cpp", "", "x.cpp: "},
  };

  RecordingPlugin plugin;
  LinkedManager link(&plugin);
  ESDLog::AttachConnectionManager(&link.manager);
  ASSERT_TRUE(link.Start());

  std::vector<std::string> expected;
  for (const Case& c : cases) {
    ESDLog::Write(c.sourceFile, c.message);
    expected.push_back(LoggedText(c.line));
  }
  EXPECT_EQ(link.WaitForTexts(expected.size()), expected);
}

TEST(Log, InvalidUtf8RaisesToTheWriter) {
  RecordingPlugin plugin;
  LinkedManager link(&plugin);
  ESDLog::AttachConnectionManager(&link.manager);
  EXPECT_THROW(ESDLog::Write("x.cpp", "\xFF"), json::type_error);
}

}  // namespace
