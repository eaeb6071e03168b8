// Every place that names the plug-in's actions agrees with the identifiers in
// Sources/actions/ActionUUIDs.h, read from the header's text so that a new action
// there shows up here without touching the test: both manifests (the Linux
// one as the host lays it over the main one), both language files, the
// settings page, the fake host's kinds, the plug-in's factory and the art
// script that renders each action's icon.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "Sources/actions/ActionUUIDs.h"
#include "Sources/plugin/QuellonStreamDeckPlugin.h"
#include "tools/fakehost/ActionKinds.h"

namespace {

using json = nlohmann::json;
using UuidSet = std::set<std::string>;

const std::filesystem::path kRoot = HUSHKEY_SOURCE_ROOT;
const std::string kPluginUuid = "com.velquist.hushkey";

std::string ReadText(const std::filesystem::path& relative) {
  std::ifstream file(kRoot / relative, std::ios::binary);
  EXPECT_TRUE(file) << "cannot read " << relative;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

json ReadJson(const std::filesystem::path& relative) { return json::parse(ReadText(relative)); }

// The constants of the header: name -> UUID, e.g. "kDial" -> "com.velquist.hushkey.dial",
// from its lines `inline const std::string kDial = "com.velquist.hushkey.dial";`.
std::map<std::string, std::string> HeaderUuids() {
  std::istringstream header(ReadText("Sources/actions/ActionUUIDs.h"));
  const std::string prefix = "inline const std::string ";
  std::map<std::string, std::string> uuids;
  for (std::string line; std::getline(header, line);) {
    if (line.rfind(prefix, 0) != 0) {
      continue;
    }
    const size_t nameEnd = line.find(" = \"", prefix.size());
    const size_t valueEnd = line.rfind("\";");
    EXPECT_TRUE(nameEnd != std::string::npos && valueEnd > nameEnd) << "unread: " << line;
    if (nameEnd == std::string::npos || valueEnd <= nameEnd) {
      continue;
    }
    uuids[line.substr(prefix.size(), nameEnd - prefix.size())] =
        line.substr(nameEnd + 4, valueEnd - nameEnd - 4);
  }
  return uuids;
}

// Every "com.velquist.hushkey.<kind>" in `text`.
UuidSet NamedActions(const std::string& text, const std::string& pluginUuid) {
  const std::string prefix = pluginUuid + ".";
  UuidSet named;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    size_t end = at + prefix.size();
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                 text[end] == '_' || text[end] == '-' || text[end] == '.')) {
      ++end;
    }
    named.insert(text.substr(at, end - at));
  }
  return named;
}

UuidSet Values(const std::map<std::string, std::string>& uuids) {
  UuidSet values;
  for (const auto& [name, uuid] : uuids) {
    values.insert(uuid);
  }
  return values;
}

UuidSet ManifestActions(const json& manifest) {
  UuidSet uuids;
  for (const auto& action : manifest.at("Actions")) {
    uuids.insert(action.at("UUID").get<std::string>());
  }
  return uuids;
}

// "toggle" for "com.velquist.hushkey.toggle".
std::string KindOf(const std::string& uuid) { return uuid.substr(uuid.rfind('.') + 1); }

class ActionUuidsTest : public ::testing::Test {
 protected:
  const std::map<std::string, std::string> header = HeaderUuids();
  const UuidSet uuids = Values(header);
};

// The reading of the header itself: it finds the constants that the code compiles.
TEST_F(ActionUuidsTest, HeaderIsReadAsTheCodeSeesIt) {
  const std::map<std::string, std::string> compiled = {{"kToggle", ActionUUIDs::kToggle},
                                                       {"kMute", ActionUUIDs::kMute},
                                                       {"kUnmute", ActionUUIDs::kUnmute},
                                                       {"kDial", ActionUUIDs::kDial}};
  for (const auto& [name, uuid] : compiled) {
    EXPECT_EQ(header.count(name) ? header.at(name) : "(not found)", uuid) << name;
  }
  for (const auto& uuid : uuids) {
    EXPECT_EQ(uuid.rfind(kPluginUuid + ".", 0), 0u) << uuid;
  }
}

TEST_F(ActionUuidsTest, ManifestsDeclareEveryActionAndNoOther) {
  const json manifest = ReadJson("bundle/manifest.json");
  EXPECT_EQ(ManifestActions(manifest), uuids) << "bundle/manifest.json";
  // A host on Linux merges manifest.linux.json into manifest.json (a JSON merge
  // patch): an "Actions" there would replace the whole list.
  json onLinux = manifest;
  onLinux.merge_patch(ReadJson("bundle/manifest.linux.json"));
  EXPECT_EQ(ManifestActions(onLinux), uuids)
      << "manifest.json with manifest.linux.json laid over it";
}

TEST_F(ActionUuidsTest, LanguageFilesNameEveryActionAndNoOther) {
  for (const char* file : {"bundle/en.json", "bundle/de.json"}) {
    const json strings = ReadJson(file);
    UuidSet named;
    for (const auto& [key, value] : strings.items()) {
      if (key.rfind(kPluginUuid + ".", 0) == 0) {
        named.insert(key);
        EXPECT_TRUE(value.contains("Name")) << file << ": " << key << " has no \"Name\"";
      }
    }
    EXPECT_EQ(named, uuids) << file;
  }
}

// The page names only the actions whose settings differ (the toggle's press
// modes, the dial's step); each one it names must exist.
TEST_F(ActionUuidsTest, SettingsPageNamesOnlyKnownActions) {
  UuidSet onPage;
  for (const auto& entry : std::filesystem::directory_iterator(kRoot / "bundle/ui")) {
    const UuidSet named =
        NamedActions(ReadText(std::filesystem::relative(entry.path(), kRoot)), kPluginUuid);
    onPage.insert(named.begin(), named.end());
  }
  EXPECT_FALSE(onPage.empty()) << "the page names no action: is bundle/ui still the page?";
  for (const auto& uuid : onPage) {
    EXPECT_EQ(uuids.count(uuid), 1u) << "bundle/ui names " << uuid;
  }
}

TEST_F(ActionUuidsTest, FakeHostHasAKindForEveryAction) {
  for (const auto& uuid : uuids) {
    EXPECT_EQ(ActionUuidFor(KindOf(uuid)), uuid) << KindOf(uuid);
  }
}

TEST_F(ActionUuidsTest, FactoryCreatesEveryActionAndRefusesOthers) {
  QuellonStreamDeckPlugin plugin;
  for (const auto& uuid : uuids) {
    EXPECT_NE(plugin.ActionForContext(uuid, "context-" + KindOf(uuid)), nullptr) << uuid;
  }
  EXPECT_EQ(plugin.ActionForContext(kPluginUuid + ".unknown", "context-unknown"), nullptr);
}

// Every icon that a manifest names is rendered by the art script.
TEST_F(ActionUuidsTest, ArtScriptRendersEveryActionIcon) {
  const std::string script = ReadText("scripts/make-bundle-assets.sh");
  const json manifest = ReadJson("bundle/manifest.json");
  ASSERT_FALSE(manifest.at("Actions").empty());
  for (const auto& action : manifest.at("Actions")) {
    std::set<std::string> icons = {action.at("Icon").get<std::string>()};
    if (action.contains("Encoder")) {
      icons.insert(action.at("Encoder").at("Icon").get<std::string>());
    }
    for (const auto& state : action.at("States")) {
      icons.insert(state.at("Image").get<std::string>());
    }
    for (const auto& icon : icons) {
      EXPECT_NE(script.find(" " + icon + " "), std::string::npos)
          << action.at("UUID") << ": scripts/make-bundle-assets.sh renders no " << icon;
    }
  }
}

}  // namespace
