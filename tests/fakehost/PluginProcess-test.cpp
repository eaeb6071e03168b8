/*
 * Starts real child processes and checks how their end is reported, then checks the argument list
 * a host gives a plugin. It needs a POSIX system with /bin/sh and /bin/sleep.
 */
#include "tools/fakehost/PluginProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <system_error>

using namespace std::chrono_literals;

namespace {

TEST(PluginProcess, ReportsTheExitCodeAndPassesExtraEnvironment) {
  // The shell exits with 3 only if the variable arrived, otherwise with 9.
  PluginProcess child({"/bin/sh", "-c", "test \"$FAKEHOST_TEST_VAR\" = yes && exit 3; exit 9"},
                      {{"FAKEHOST_TEST_VAR", "yes"}});
  EXPECT_EQ(child.WaitForExit(30s), 3);
  EXPECT_EQ(child.WaitForExit(0ms), 3);  // stays known after the child is reaped
}

TEST(PluginProcess, TimesOutOnARunningChildAndKillsIt) {
  PluginProcess child({"/bin/sleep", "60"});
  EXPECT_EQ(child.WaitForExit(20ms), std::nullopt);
  child.Kill();
  // Death by a signal is told as 128 plus its number, so 128 + 9 = 137 here.
  EXPECT_EQ(child.WaitForExit(30s), 128 + SIGKILL);
}

TEST(PluginProcess, ThrowsWhenTheExecutableCannotBeStarted) {
  EXPECT_THROW(PluginProcess({"/nonexistent/hushkey"}), std::system_error);
}

TEST(HostCommandLine, HasTheHostsNineEntries) {
  auto argv = HostCommandLine("hushkey", 28196, "uuid1", DefaultInfoJson("de"));
  ASSERT_EQ(argv.size(), 9u);
  // The last entry is left out here and parsed below, so its formatting does not matter.
  EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end() - 1),
            (std::vector<std::string>{"hushkey", "-port", "28196", "-pluginUUID", "uuid1",
                                      "-registerEvent", "registerPlugin", "-info"}));
  auto info = nlohmann::json::parse(argv[8]);
  EXPECT_EQ(info["application"]["language"], "de");
  EXPECT_EQ(info["devices"][0]["id"], "dev1");
}

}  // namespace
