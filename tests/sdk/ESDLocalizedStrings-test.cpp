// Localization in-process. This program sits in a plug-in folder of the
// build tree (sdk-test.sdPlugin/bin), which holds the test language files.
#include "sdk/ESDLocalizedStrings.h"

#include <gtest/gtest.h>

#include "sdk/ESDPaths.h"

namespace {

// One test: the table is loaded once per process.
TEST(LocalizedStrings, LoadsOnceFromThePluginFolder) {
  EXPECT_EQ(ESDLocalizedStrings::Translate("Mute"), "Mute") << "nothing loaded yet";

  EXPECT_EQ(ESDPaths::LastComponent(ESDPaths::PluginFolder()), "sdk-test.sdPlugin");

  ESDLocalizedStrings::Load("de");
  EXPECT_EQ(ESDLocalizedStrings::Translate("Mute"), "Stumm");
  EXPECT_EQ(ESDLocalizedStrings::Translate("Unmute"), "Unmute");

  ESDLocalizedStrings::Load("en");
  EXPECT_EQ(ESDLocalizedStrings::Translate("Mute"), "Stumm") << "a second Load changes nothing";
}

}  // namespace
