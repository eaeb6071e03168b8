// Log lines as the host's log receives them.
#include "sdk/ESDLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LinkedManager.h"
#include "RecordingPlugin.h"

namespace {

using nlohmann::json;

std::string LoggedText(const std::string& line) {
  return json{{"event", "logMessage"}, {"payload", {{"message", line}}}}.dump();
}

// What the start writes before the link is up (a broken language file, COM
// that cannot start) reaches the host right after the registration, in
// order, at most kHeldLines of it and a line for the rest.
TEST(Log, LinesBeforeTheLinkIsUpAreSentAfterTheRegistration) {
  ESDLog::Write("ESDMain.cpp", "before the attachment");
  RecordingPlugin plugin;
  LinkedManager link(&plugin);
  const ESDLog::ScopedAttachment logTo(&link.manager);
  for (std::size_t i = 1; i < ESDLog::kHeldLines + 2; ++i) {
    ESDLog::Write("x.cpp", std::to_string(i));
  }
  ASSERT_TRUE(link.Start());
  ESDLog::Write("x.cpp", "after");

  std::vector<std::string> expected{LoggedText("ESDMain.cpp: before the attachment")};
  for (std::size_t i = 1; i < ESDLog::kHeldLines; ++i) {
    expected.push_back(LoggedText("x.cpp: " + std::to_string(i)));
  }
  expected.push_back(
      LoggedText("ESDLog.cpp: 2 more lines written before the link was up were left out"));
  expected.push_back(LoggedText("x.cpp: after"));
  EXPECT_EQ(link.WaitForTexts(expected.size()), expected);
}

// Once a test's attachment has ended, the start is over: a line written
// while none is attached is dropped, not kept for the next link.
TEST(Log, LinesBetweenAttachmentsAreDropped) {
  RecordingPlugin plugin;
  LinkedManager link(&plugin);
  ASSERT_TRUE(link.Start());
  { const ESDLog::ScopedAttachment first(&link.manager); }
  ESDLog::Write("ESDMain.cpp", "between");
  const ESDLog::ScopedAttachment logTo(&link.manager);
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
  const ESDLog::ScopedAttachment logTo(&link.manager);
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
  const ESDLog::ScopedAttachment logTo(&link.manager);
  EXPECT_THROW(ESDLog::Write("x.cpp", "\xFF"), json::type_error);
}

// A test's attachment ends with its scope: the lines after it reach neither
// that manager nor the next test's.
TEST(Log, AScopedAttachmentDetachesAtTheEndOfItsScope) {
  RecordingPlugin plugin;
  LinkedManager link(&plugin);
  ASSERT_TRUE(link.Start());
  {
    const ESDLog::ScopedAttachment logTo(&link.manager);
    ESDLog::Write("x.cpp", "inside");
  }
  ESDLog::Write("x.cpp", "after");
  link.manager.SetState(1, "end");  // marks the end of what the link sent
  EXPECT_EQ(
      link.WaitForTexts(2),
      (std::vector<std::string>{LoggedText("x.cpp: inside"),
                                R"({"context":"end","event":"setState","payload":{"state":1}})"}));
}

// Another thread logs all along while attachments end and their managers
// go: the end of an attachment waits for the Writes that still use it. The
// address and thread builds are the check: they stop at a Write that reaches
// a manager already destroyed.
TEST(Log, AnAttachmentEndsOnlyAfterTheWritesThatUseIt) {
  std::atomic<bool> stop{false};
  std::atomic<long> writes{0};
  std::thread writer([&stop, &writes] {
    while (!stop.load()) {
      ESDLog::Write("x.cpp", "from another thread");
      ++writes;
    }
  });
  // Until the writer has overlapped many attachments, however busy the machine.
  const long before = writes.load();
  for (int i = 0; i < 200 || writes.load() - before < 200; ++i) {
    auto manager = std::make_unique<ESDConnectionManager>(1, "uuid", "registerPlugin", nullptr);
    auto logTo = std::make_unique<ESDLog::ScopedAttachment>(manager.get());
    std::this_thread::yield();
    logTo.reset();
    manager.reset();
  }
  stop = true;
  writer.join();
}

}  // namespace
