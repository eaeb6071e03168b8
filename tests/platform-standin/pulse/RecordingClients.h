// Recording clients on a test's own server, and their streams as pactl lists
// them: a copy of parec under a binary name of the test's choosing, and the
// index and mute of each source output by its application.process.binary.
//   auto chat = StartRecording(daemon, folder, "voicechat", "hushkey_mic");
//   StreamMutes(daemon).at("voicechat");  // "no"
//   StreamIndex(daemon, "voicechat");     // "3", as set-source-output-mute takes it
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/childprocess/ChildProcess.h"
#include "tools/pulsedaemon/PulseDaemon.h"

// One source output of `pactl list source-outputs`.
struct ListedStream {
  std::string index;   // e.g. "3"
  std::string binary;  // application.process.binary, e.g. "voicechat"
  std::string mute;    // "yes" or "no"
};

// Every source output that pactl lists, in its order; empty when pactl failed.
inline std::vector<ListedStream> ListedStreams(const PulseDaemon& daemon) {
  std::vector<ListedStream> streams;
  const auto listing = daemon.Pactl({"list", "source-outputs"});
  if (!listing) {
    return streams;
  }
  std::istringstream lines(*listing);
  const std::string header = "Source Output #";
  const std::string mute = "Mute: ";
  const std::string binary = "application.process.binary = \"";
  for (std::string line; std::getline(lines, line);) {
    const auto text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    if (text.rfind(header, 0) == 0) {
      streams.push_back({text.substr(header.size()), "", ""});
    } else if (streams.empty()) {
      continue;
    } else if (text.rfind(mute, 0) == 0) {
      streams.back().mute = text.substr(mute.size());
    } else if (text.rfind(binary, 0) == 0) {
      streams.back().binary = text.substr(binary.size(), text.size() - binary.size() - 1);
    }
  }
  return streams;
}

// The "Mute:" of each stream by its binary name, e.g. {"voicechat": "yes"}.
inline std::map<std::string, std::string> StreamMutes(const PulseDaemon& daemon) {
  std::map<std::string, std::string> mutes;
  for (const auto& stream : ListedStreams(daemon)) {
    mutes[stream.binary] = stream.mute;
  }
  return mutes;
}

// The server's index of the binary's stream, as `pactl set-source-output-mute`
// takes it; nullopt while it has none.
inline std::optional<std::string> StreamIndex(const PulseDaemon& daemon,
                                              const std::string& binary) {
  for (const auto& stream : ListedStreams(daemon)) {
    if (stream.binary == binary) {
      return stream.index;
    }
  }
  return std::nullopt;
}

// A copy of parec under `name` in `folder`, recording from `source`: the
// server reads the binary name from the executable itself, so a symbolic
// link would still be "parec". The tool picks its direction from its own
// name unless told ("voicechat" would play), hence --record. Its
// application.name is `clientName`, or `name` when that is empty; its
// application.process.id is `processId` when one is given. Its output
// goes to <folder>/<name>.log; the client is killed when the pointer goes.
inline std::unique_ptr<ChildProcess> StartRecording(const PulseDaemon& daemon,
                                                    const std::string& folder,
                                                    const std::string& name,
                                                    const std::string& source,
                                                    const std::string& clientName = "",
                                                    const std::string& processId = "") {
  const std::filesystem::path program = folder + "/" + name;
  std::filesystem::copy_file("/usr/bin/parec", program,
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> argv{program.string(), "--record", "--device=" + source, "/dev/null"};
  if (!clientName.empty()) {
    argv.push_back("--client-name=" + clientName);
  }
  std::map<std::string, std::string> environment{{"PULSE_SERVER", daemon.Server()}};
  if (!processId.empty()) {
    // As a sandbox's client reports it: the id inside its own namespace.
    environment["PULSE_PROP"] = "application.process.id=" + processId;
  }
  return std::make_unique<ChildProcess>(argv, environment, folder + "/" + name + ".log");
}
