#include "Sources/holds/HoldJournal.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "sdk/ESDLog.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr const char* kFolder = "com.velquist.hushkey";
constexpr const char* kFileName = "holds.json";

json ToJson(const HoldRecord& record) {
  json entry = {{"id", record.id}, {"muted", record.muted}, {"since", record.since}};
  if (record.level) {
    entry["level"] = *record.level;
  }
  return entry;
}

}  // namespace

fs::path HoldJournal::DefaultFile() {
  const fs::path folder = HoldJournalFile::StateFolder();
  return folder.empty() ? fs::path() : folder / kFolder / kFileName;
}

HoldJournal::HoldJournal(fs::path file, LevelToKeep levelToKeep)
    : file(std::move(file)), levelToKeep(std::move(levelToKeep)) {}

HoldJournal::~HoldJournal() {
  {
    std::lock_guard<std::mutex> lock(handOver);
    stopping = true;
  }
  handedOver.notify_one();
  if (writer.joinable()) {
    writer.join();
  }
}

std::vector<HoldRecord> HoldJournal::Parse(const std::string& text, std::string& problem) {
  const json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  const auto holds = parsed.is_object() ? parsed.find("holds") : parsed.end();
  if (holds == parsed.end() || !holds->is_array() || holds->size() > kMaxRecords) {
    problem = "it is not a journal of holds";
    return {};
  }
  std::vector<HoldRecord> records;
  for (const json& entry : *holds) {
    const auto id = entry.is_object() ? entry.find("id") : entry.end();
    const auto muted = entry.is_object() ? entry.find("muted") : entry.end();
    const auto since = entry.is_object() ? entry.find("since") : entry.end();
    if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty() ||
        id->get_ref<const std::string&>().size() > kMaxIdLength || muted == entry.end() ||
        !muted->is_boolean() || since == entry.end() || !since->is_number_integer()) {
      problem = fmt::format("a record is not one of a hold: {}",
                            entry.dump(-1, ' ', false, json::error_handler_t::replace));
      return {};
    }
    HoldRecord record{id->get<std::string>(), muted->get<bool>(), std::nullopt,
                      since->get<std::int64_t>()};
    if (const auto level = entry.find("level"); level != entry.end()) {
      if (!level->is_number() || !std::isfinite(level->get<double>()) ||
          level->get<double>() <= 0.0 || level->get<double>() > 16.0) {
        problem = fmt::format("record '{}' has no level that a device can take", record.id);
        return {};
      }
      record.level = level->get<float>();
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<HoldRecord> HoldJournal::TakeLeftRecords() {
  if (leftTaken || file.empty()) {
    return {};
  }
  leftTaken = true;
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (!fs::exists(status)) {
    return {};  // no hold was running when the last run ended
  }
  std::string problem;
  std::vector<HoldRecord> records;
  if (!fs::is_regular_file(status)) {
    problem = "it is not a file";
  } else if (const auto size = fs::file_size(file, error); error) {
    problem = fmt::format("its size cannot be read ({})", error.message());
  } else if (size == 0) {
    problem = "it is empty";
  } else if (size > kMaxBytes) {
    problem = fmt::format("it has {} bytes, more than a journal can have ({})", size, kMaxBytes);
  } else {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in && !in.eof()) {
      problem = "it cannot be read";
    } else {
      records = Parse(text, problem);
    }
  }
  if (!problem.empty()) {
    ESDLog::Write(__FILE__, fmt::format("The journal of holds '{}' was left out: {}; no hold of "
                                        "an earlier run is given back",
                                        file.u8string(), problem));
  }
  return records;
}

void HoldJournal::KeepLeft(HoldRecord record) {
  if (left.size() + running.size() >= kMaxRecords) {
    ESDLog::Write(__FILE__,
                  fmt::format("The journal of holds is full: the record of '{}' goes", record.id));
    return;
  }
  std::string id = record.id;
  left[std::move(id)] = std::move(record);
}

void HoldJournal::HoldBegan(const std::string& id, bool muted, bool hard) {
  if (file.empty()) {
    return;
  }
  if (id.size() > kMaxIdLength ||
      (running.count(id) == 0 && left.size() + running.size() >= kMaxRecords)) {
    ESDLog::Write(__FILE__,
                  fmt::format("The hold on '{}' is not journaled: the journal is full", id));
    return;
  }
  HoldRecord record{id, muted, std::nullopt, static_cast<std::int64_t>(std::time(nullptr))};
  if (hard && levelToKeep) {
    record.level = levelToKeep(id, muted);
  }
  running[id] = std::move(record);
  Write();
}

void HoldJournal::HoldsEnded(const std::string& id) {
  if (running.erase(id) > 0) {
    Write();
  }
}

void HoldJournal::Write() {
  if (file.empty()) {
    return;
  }
  std::string text;  // empty: nothing to give back, no file
  if (!running.empty() || !left.empty()) {
    json holds = json::array();
    for (const auto* records : {&left, &running}) {
      for (const auto& entry : *records) {
        holds.push_back(ToJson(entry.second));
      }
    }
    text = json{{"holds", holds}}.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  {
    std::lock_guard<std::mutex> lock(handOver);
    handed = std::move(text);
  }
  handedOver.notify_one();
  if (!writer.joinable()) {
    writer = std::thread([this] { WriteWhatIsHanded(); });
  }
}

// Runs on the writer thread until the journal goes, after its last write.
void HoldJournal::WriteWhatIsHanded() {
  std::unique_lock<std::mutex> lock(handOver);
  for (;;) {
    handedOver.wait(lock, [this] { return handed.has_value() || stopping; });
    if (!handed) {
      return;  // stopping, with everything written
    }
    const std::string text = std::move(*handed);
    handed.reset();
    lock.unlock();
    Store(text);
    lock.lock();
  }
}

void HoldJournal::Store(const std::string& text) {
  std::error_code error;
  std::string why;
  if (text.empty()) {
    // Nothing to give back: no file (a folder in its place is left alone).
    // (No file at all is no failure: its hold may have ended before it was written.)
    std::error_code absent;
    if (fs::is_regular_file(file, absent) && !fs::remove(file, error) && error) {
      why = fmt::format("it cannot be removed ({})", error.message());
    }
  } else if (text.size() > kMaxBytes) {
    why = "the records are too large";
  } else {
    fs::create_directories(file.parent_path(), error);
    fs::path temporary = file;
    temporary += ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << text;
      out.close();
      if (!out) {
        why = "the temporary file cannot be written";
      }
    }
    if (why.empty() && !HoldJournalFile::Replace(temporary, file, why)) {
      fs::remove(temporary, error);
    }
  }
  if (why.empty()) {
    writeFailed = false;
  } else if (!writeFailed) {
    writeFailed = true;
    ESDLog::Write(__FILE__, fmt::format("The journal of holds '{}' was not written: {}; a hold "
                                        "that a crash interrupts is not given back",
                                        file.u8string(), why));
  }
}
