// What the running holds must give back, kept in a small file of the
// plug-in's own, so that a plug-in that is killed during a hold (SIGKILL, a
// crash) leaves it to the next start instead of leaving a microphone live.
// One record per endpoint or app session that a hold owns, written when a
// hold comes to own it and gone when no hold does:
//   {"holds":[{"id":"{0.0.1.00000000}.{a}","muted":true,"level":0.7,"since":1767500000}]}
// "muted" is the flag to give back; "level", for a hard key's hold, the level
// that the endpoint had live (at 0 with it remembered when it ends muted,
// given back when it ends live); "since" the record's time in seconds since
// the epoch.
//
//   HoldJournal journal(HoldJournal::DefaultFile(), levelToKeep);
//   ledger.SetObserver(&journal);
//   for (auto& left : journal.TakeLeftRecords()) { ...; journal.KeepLeft(left); }
//
// The file is replaced whole (a temporary file, then a rename) and never
// synced, on a writer thread of the journal's own: the press only hands it
// the new text (the newest text wins; the destructor waits for the last
// write). Its path comes from the user's own folders, never from the host.
// Used on the I/O thread only, like the ledger.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Sources/holds/HoldLedger.h"

struct HoldRecord {
  std::string id;  // an endpoint id, or an app session's ledger key ("app:<endpoint>/<session>")
  bool muted = false;
  std::optional<float> level;
  std::int64_t since = 0;
};

class HoldJournal : public HoldLedger::Observer {
 public:
  // A file larger than this is not read; one that would be is not written.
  static constexpr std::size_t kMaxBytes = 64 * 1024;
  // An id longer than this is not journaled.
  static constexpr std::size_t kMaxIdLength = 1024;
  static constexpr std::size_t kMaxRecords = 48;

  // For a hard key's hold on `id`: the level that the endpoint has live,
  // found when the hold begins with `id` `mutedBefore`; nothing when unknown.
  // Must not raise.
  using LevelToKeep = std::function<std::optional<float>(const std::string& id, bool mutedBefore)>;

  // Linux: $XDG_STATE_HOME (else ~/.local/state)/com.velquist.hushkey/holds.json;
  // Windows: %LOCALAPPDATA%\com.velquist.hushkey\holds.json. Empty when the
  // folder is not known: nothing is then journaled.
  static std::filesystem::path DefaultFile();

  HoldJournal(std::filesystem::path file, LevelToKeep levelToKeep);
  // Waits for the last write.
  ~HoldJournal() override;
  HoldJournal(const HoldJournal&) = delete;
  HoldJournal& operator=(const HoldJournal&) = delete;

  // What an earlier run left, once, at the start. A file that is not a
  // journal (corrupt, empty, too large, a folder) gets one log line and
  // counts as none; it is replaced at the next write.
  std::vector<HoldRecord> TakeLeftRecords();
  // A left record that could not be given back yet stays in the file.
  void KeepLeft(HoldRecord record);
  // Hands the records to the writer (after the left ones have been handled).
  void Write();

  void HoldBegan(const std::string& id, bool muted, bool hard) override;
  void HoldsEnded(const std::string& id) override;

  const std::filesystem::path& File() const { return file; }

 private:
  static std::vector<HoldRecord> Parse(const std::string& text, std::string& problem);
  // The writer thread's loop, and one replacement of the file ("" removes it).
  void WriteWhatIsHanded();
  void Store(const std::string& text);

  const std::filesystem::path file;
  const LevelToKeep levelToKeep;
  // This run's holds and the earlier runs' records that wait, by id.
  std::map<std::string, HoldRecord> running;
  std::map<std::string, HoldRecord> left;
  bool leftTaken = false;

  // Guards handed and stopping, between the I/O thread and the writer.
  std::mutex handOver;
  std::condition_variable handedOver;
  std::optional<std::string> handed;
  bool stopping = false;
  // The writer thread's own: a failed write is logged once until one works.
  bool writeFailed = false;
  std::thread writer;  // started at the first write
};

// The platform's part (HoldJournalFile_*.cpp).
namespace HoldJournalFile {
// The folder that holds the plug-in's own state; empty when unknown.
std::filesystem::path StateFolder();
// Replaces `target` with `source` in one step; false with `error` set on failure.
bool Replace(const std::filesystem::path& source, const std::filesystem::path& target,
             std::string& error);
}  // namespace HoldJournalFile
