// The entry, run in a helper executable as the host starts it: the command
// line table with its exit codes, the language from the info JSON and the
// language file that Load reads from the plug-in folder.
#include <gtest/gtest.h>

#include <asio.hpp>

#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/PluginProcess.h"

namespace {

using nlohmann::json;

constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(10);
constexpr const char* kPortPlaceholder = "<port>";

int UnusedPort() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io,
                                   asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// The helper's command line: its path, then `arguments` with every "<port>"
// inside them replaced by `port`.
std::vector<std::string> CommandLine(std::vector<std::string> arguments, int port) {
  for (std::string& argument : arguments) {
    const auto at = argument.find(kPortPlaceholder);
    if (at != std::string::npos) {
      argument.replace(at, std::string(kPortPlaceholder).size(), std::to_string(port));
    }
  }
  arguments.insert(arguments.begin(), HUSHKEY_RUNPLUGIN_HELPER);
  return arguments;
}

const std::string kInfo = DefaultInfoJson("en");

TEST(RunPluginCommandLine, RejectedCommandLinesExitWithOne) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"only the program path", {}},
      {"one extra entry",
       {"-port", "<port>", "-pluginUUID", "u", "-registerEvent", "registerPlugin", "-info", kInfo,
        "extra"}},
      {"seven entries",
       {"-port", "<port>", "-pluginUUID", "u", "-registerEvent", "registerPlugin"}},
      {"port not numeric",
       {"-port", "abc", "-pluginUUID", "u", "-registerEvent", "registerPlugin", "-info", kInfo}},
      {"port zero",
       {"-port", "0", "-pluginUUID", "u", "-registerEvent", "registerPlugin", "-info", kInfo}},
      {"key in other case",
       {"-Port", "<port>", "-pluginUUID", "u", "-registerEvent", "registerPlugin", "-info", kInfo}},
      {"empty plugin UUID",
       {"-port", "<port>", "-pluginUUID", "", "-registerEvent", "registerPlugin", "-info", kInfo}},
      {"empty register event",
       {"-port", "<port>", "-pluginUUID", "u", "-registerEvent", "", "-info", kInfo}},
      {"empty info",
       {"-port", "<port>", "-pluginUUID", "u", "-registerEvent", "registerPlugin", "-info", ""}},
      {"unknown key skipped with its value",
       {"-port", "<port>", "-pluginUUID", "u", "-registerEvent", "registerPlugin", "-infos",
        kInfo}},
      {"port given twice leaves info missing",
       {"-port", "1", "-pluginUUID", "u", "-registerEvent", "registerPlugin", "-port", "<port>"}},
  };
  FakeHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginProcess plugin(CommandLine(c.arguments, host.Port()));
    EXPECT_EQ(plugin.WaitForExit(kTimeout), std::optional<int>(1));
  }
  EXPECT_EQ(host.MessageCount(), 0u);
  EXPECT_FALSE(host.Connected());
}

TEST(RunPluginCommandLine, AcceptedCommandLinesRegisterAndExitWithZeroWhenTheHostCloses) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* registration;
  };
  const Case cases[] = {
      {"the host's order",
       {"-port", "<port>", "-pluginUUID", "uuid1", "-registerEvent", "registerPlugin", "-info",
        kInfo},
       R"({"event":"registerPlugin","uuid":"uuid1"})"},
      {"reversed order",
       {"-info", kInfo, "-registerEvent", "registerPlugin", "-pluginUUID", "uuid2", "-port",
        "<port>"},
       R"({"event":"registerPlugin","uuid":"uuid2"})"},
      {"digits then other text",
       {"-port", "<port>x", "-pluginUUID", "u", "-registerEvent", "reg", "-info", kInfo},
       R"({"event":"reg","uuid":"u"})"},
      {"leading blank and sign",
       {"-port", " +<port>", "-pluginUUID", "u", "-registerEvent", "reg", "-info", kInfo},
       R"({"event":"reg","uuid":"u"})"},
      {"values that begin with a hyphen",
       {"-port", "<port>", "-pluginUUID", "-u", "-registerEvent", "-info", "-info", kInfo},
       R"({"event":"-info","uuid":"-u"})"},
      {"info that is not JSON",
       {"-port", "<port>", "-pluginUUID", "u", "-registerEvent", "reg", "-info", "{oops"},
       R"({"event":"reg","uuid":"u"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    PluginProcess plugin(CommandLine(c.arguments, host.Port()));
    ASSERT_TRUE(host.WaitForMessageCount(1, kTimeout));
    EXPECT_EQ(host.Messages().front().text, c.registration);
    host.CloseConnection();
    EXPECT_EQ(plugin.WaitForExit(kTimeout), std::optional<int>(0));
  }
}

TEST(RunPluginCommandLine, ExitsWithZeroWhenTheLinkCannotBeMade) {
  for (const std::string& port :
       {std::to_string(UnusedPort()), std::string("65536"), std::string("-5")}) {
    SCOPED_TRACE(port);
    PluginProcess plugin(CommandLine(
        {"-port", port, "-pluginUUID", "u", "-registerEvent", "registerPlugin", "-info", kInfo},
        0));
    EXPECT_EQ(plugin.WaitForExit(kTimeout), std::optional<int>(0));
  }
}

TEST(RunPluginLanguage, ComesFromTheInfoAndSelectsTheLanguageFile) {
  struct Case {
    const char* name;
    std::string info;
    std::vector<std::string> translations;  // of "Mute" and "Count"
  };
  const Case cases[] = {
      {"de", DefaultInfoJson("de"), {"Stumm", "Count"}},
      {"en; a number is no text", DefaultInfoJson("en"), {"Mute it", "Count"}},
      {"info not JSON", "not json", {"Mute it", "Count"}},
      {"application a string", R"({"application":"de"})", {"Mute it", "Count"}},
      {"language a number", R"({"application":{"language":7}})", {"Mute it", "Count"}},
      {"language at the top level", R"({"language":"de"})", {"Mute it", "Count"}},
      {"Localization an array", DefaultInfoJson("array"), {"Mute", "Count"}},
      {"text after the document", DefaultInfoJson("trailing"), {"Mute", "Count"}},
      {"malformed file", DefaultInfoJson("broken"), {"Mute", "Count"}},
      {"top level an array", DefaultInfoJson("toplevelarray"), {"Mute", "Count"}},
      {"no such file", DefaultInfoJson("fr"), {"Mute", "Count"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    PluginProcess plugin(HostCommandLine(HUSHKEY_RUNPLUGIN_HELPER, host.Port(), "uuid1", c.info));
    ASSERT_TRUE(host.WaitForMessageCount(1, kTimeout));
    host.SendEvent(FakeHost::SendToPlugin("com.test", "c1", json{{"keys", {"Mute", "Count"}}}));
    ASSERT_TRUE(host.WaitForMessageCount(1 + c.translations.size(), kTimeout));

    const std::vector<FakeHost::Message> messages = host.Messages();
    for (size_t i = 0; i < c.translations.size(); ++i) {
      const json logged = json::parse(messages[1 + i].text);
      EXPECT_EQ(logged["payload"]["message"], "RunPluginHelper.cpp: " + c.translations[i]);
    }
    host.CloseConnection();
    EXPECT_EQ(plugin.WaitForExit(kTimeout), std::optional<int>(0));
  }
}

}  // namespace
