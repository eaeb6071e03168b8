// The entry, run in a helper executable as the host starts it: the command
// line table with its exit codes and what a person at a terminal reads, the
// language from the info JSON and the language file that Load reads from the
// plug-in folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/PluginProcess.h"

namespace {

using nlohmann::json;

constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(10);
constexpr const char* kPortPlaceholder = "<port>";

// Binding to port 0 lets the system pick a free port. The acceptor closes when the function
// returns, so the number then has no listener from this process.
int UnusedPort() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io,
                                   asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// The helper's command line: its path, then `arguments` with every "<port>"
// inside them replaced by `port`.
std::vector<std::string> CommandLine(std::vector<std::string> arguments, int port) {
  // `arguments` is a copy, so the case tables keep their placeholders. With port 50123, " +<port>"
  // becomes " +50123" and "<port>x" becomes "50123x"; text without the placeholder stays as it is.
  for (std::string& argument : arguments) {
    const auto at = argument.find(kPortPlaceholder);
    if (at != std::string::npos) {
      argument.replace(at, std::string(kPortPlaceholder).size(), std::to_string(port));
    }
  }
  // Put in after the loop, so the helper's own path is not searched for the placeholder.
  arguments.insert(arguments.begin(), HUSHKEY_RUNPLUGIN_HELPER);
  return arguments;
}

const std::string kInfo = DefaultInfoJson("en");

// A file for the helper's standard output and error, read back as text.
class CapturedOutput {
 public:
  // The process id keeps test programs that run at the same time apart, the counter the objects
  // within one of them, as in sdk-main-test-4711-0 and sdk-main-test-4711-1. Only the name is made
  // here, not the file.
  CapturedOutput()
      : path(std::filesystem::temp_directory_path() /
             ("sdk-main-test-" + std::to_string(::getpid()) + "-" + std::to_string(next++))) {}
  ~CapturedOutput() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  std::string Path() const { return path.string(); }
  // Reads the file afresh at each call, so the tests wait for the helper's exit first to get the
  // complete text. A file that cannot be opened gives an empty string.
  std::string Text() const {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // A newline at the end of the output adds no empty line, so a test can expect exactly one line.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream text(Text());
    for (std::string line; std::getline(text, line);) {
      lines.push_back(line);
    }
    return lines;
  }

 private:
  static inline int next = 0;
  std::filesystem::path path;
};

TEST(RunPluginCommandLine, RejectedCommandLinesExitWithOne) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  // A complete command line has nine entries: the program path and four pairs of key and value.
  // The last two cases have that number but lack -info: one has -infos in its place, the other a
  // second -port. Where the port is not what is wrong, the host's real port is given, so a helper
  // that connected by mistake would be seen there.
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
  // One host serves all the cases, since none may reach it; the checks after the loop cover them
  // together.
  FakeHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the process and so destroyed after it: the file is removed once the process
    // object is gone.
    CapturedOutput output;
    PluginProcess plugin(CommandLine(c.arguments, host.Port()), {}, output.Path());
    EXPECT_EQ(plugin.WaitForExit(kTimeout), std::optional<int>(1));
    // What is wrong, then the usage.
    const std::vector<std::string> lines = output.Lines();
    ASSERT_GE(lines.size(), 2u) << output.Text();
    EXPECT_EQ(lines[0].rfind("sdk-runplugin-helper: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1],
              "usage: sdk-runplugin-helper -port <port> -pluginUUID <uuid> -registerEvent "
              "<event> -info <json>");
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
  // Entries are read in pairs, so what stands at a value's place is a value even if it looks like
  // a key: after -registerEvent, the first "-info" is the event name and the second is the key.
  // The port may have a leading blank, a plus sign or trailing text: " +50123" and "50123x" both
  // mean 50123.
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
    // A new host for each case, so the first message it holds is this case's registration.
    FakeHost host;
    PluginProcess plugin(CommandLine(c.arguments, host.Port()));
    ASSERT_TRUE(host.WaitForMessageCount(1, kTimeout));
    EXPECT_EQ(host.Messages().front().text, c.registration);
    // Closing the link from the host's side is what leads the helper to exit with 0.
    host.CloseConnection();
    EXPECT_EQ(plugin.WaitForExit(kTimeout), std::optional<int>(0));
  }
}

// Each says so in one line on stderr. A port of 65536 + P once wrapped round
// to the host's port P and connected.
TEST(RunPluginCommandLine, ExitsWithZeroAndOneLineWhenTheLinkCannotBeMade) {
  FakeHost host;
  const int unused = UnusedPort();
  struct Case {
    std::string port;
    std::string line;
  };
  // Each line is compared as a prefix, so the first case leaves open what follows the parenthesis.
  // For the last case, a host on port 50000 gives 115536; cut to 16 bits that is 50000 again and
  // would reach the listening host, which the message count at the end guards against.
  const Case cases[] = {
      {std::to_string(unused), "sdk-runplugin-helper: could not reach the host at 127.0.0.1:" +
                                   std::to_string(unused) + " ("},
      {"65536", "sdk-runplugin-helper: the port 65536 is not in 1 to 65535; not connecting"},
      {"-1", "sdk-runplugin-helper: the port -1 is not in 1 to 65535; not connecting"},
      {"99999", "sdk-runplugin-helper: the port 99999 is not in 1 to 65535; not connecting"},
      {std::to_string(65536 + host.Port()), "sdk-runplugin-helper: the port " +
                                                std::to_string(65536 + host.Port()) +
                                                " is not in 1 to 65535; not connecting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    CapturedOutput output;
    PluginProcess plugin(CommandLine({"-port", c.port, "-pluginUUID", "u", "-registerEvent",
                                      "registerPlugin", "-info", kInfo},
                                     0),
                         {}, output.Path());
    EXPECT_EQ(plugin.WaitForExit(kTimeout), std::optional<int>(0));
    const std::vector<std::string> lines = output.Lines();
    // Exactly one line: the usage, which a rejected command line prints, must not appear here.
    ASSERT_EQ(lines.size(), 1u) << output.Text();
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
  }
  EXPECT_EQ(host.MessageCount(), 0u);
}

TEST(RunPluginLanguage, ComesFromTheInfoAndSelectsTheLanguageFile) {
  struct Case {
    const char* name;
    std::string info;
    std::vector<std::string> translations;  // of "Mute" and "Count"
  };
  // "Mute" has three outcomes: "Stumm" from the German file, "Mute it" from the English one, and
  // "Mute" unchanged. An info without a usable language and a language without a file both lead to
  // English, whereas a file that exists but cannot be used leaves the text as it is.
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
      {"no such file: English", DefaultInfoJson("fr"), {"Mute it", "Count"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    PluginProcess plugin(HostCommandLine(HUSHKEY_RUNPLUGIN_HELPER, host.Port(), "uuid1", c.info));
    ASSERT_TRUE(host.WaitForMessageCount(1, kTimeout));
    host.SendEvent(FakeHost::SendToPlugin("com.test", "c1", json{{"keys", {"Mute", "Count"}}}));
    // The helper's own lines; the start's (an info that is not JSON, a
    // broken file) may come before them.
    std::vector<std::string> translated;
    // The search starts at 1, past the registration, and goes on behind each match. If the start
    // logged a line at index 1 and the helper's lines are at 2 and 3, `from` goes 1, 3, 4. The
    // loop ends at the expected number and does not wait for more.
    for (size_t from = 1; translated.size() < c.translations.size();) {
      const auto at = host.WaitFor(
          [](const FakeHost::Message& m) {
            return m.text.find("RunPluginHelper.cpp: ") != std::string::npos;
          },
          kTimeout, from);
      ASSERT_TRUE(at.has_value()) << "the helper logged " << translated.size() << " translations";
      translated.push_back(json::parse(host.Messages()[*at].text)["payload"]["message"]);
      from = *at + 1;
    }
    std::vector<std::string> expected;
    for (const std::string& translation : c.translations) {
      expected.push_back("RunPluginHelper.cpp: " + translation);
    }
    EXPECT_EQ(translated, expected);
    host.CloseConnection();
    EXPECT_EQ(plugin.WaitForExit(kTimeout), std::optional<int>(0));
  }
}

// Files that the test puts into the helper's plug-in folder (and one beside
// it), removed again at the end.
class LanguageFolderFiles {
 public:
  // The helper sits one folder below the plug-in folder, so the second parent_path() of its path
  // is the plug-in folder itself.
  LanguageFolderFiles()
      : folder(std::filesystem::path(HUSHKEY_RUNPLUGIN_HELPER).parent_path().parent_path()) {}
  // Runs also when an ASSERT leaves the test early. remove_all takes the folder and the FIFO as
  // well as plain files, and with an error_code it reports a failure without throwing from the
  // destructor.
  ~LanguageFolderFiles() {
    for (const auto& path : made) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
  // `name` is relative to the plug-in folder; the file says "Mute" is `mute`.
  void Table(const std::string& name, const std::string& mute, std::size_t padding = 0) {
    // Blanks after a JSON document are still valid JSON, so padding changes only the size: a
    // padded table that is refused is refused for being too big.
    std::ofstream file(Fresh(name));
    file << R"({"Localization":{"Mute":")" << mute << R"("}})" << std::string(padding, ' ');
  }
  void Text(const std::string& name, const std::string& text) {
    std::ofstream(Fresh(name)) << text;
  }
  void Fifo(const std::string& name) { ASSERT_EQ(::mkfifo(Fresh(name).c_str(), 0600), 0); }
  void Folder(const std::string& name) { std::filesystem::create_directory(Fresh(name)); }

 private:
  // Clears what an interrupted run may have left; a leftover FIFO would make the ofstream wait for
  // a reader. The path is noted before anything is made, so the destructor also covers a creation
  // that fails halfway. Do not pass the name of a language file that other tests need, such as
  // de.json: it would be deleted.
  std::string Fresh(const std::string& name) {
    const std::filesystem::path path = folder / name;
    std::filesystem::remove_all(path);
    made.push_back(path);
    return path.string();
  }
  std::filesystem::path folder;
  std::vector<std::filesystem::path> made;
};

// A FIFO once held start-up for ever before connecting; "COM1" or "AUX" would
// open a device on Windows, "../x" a file outside the plug-in folder.
TEST(RunPluginLanguage, OnlyACodeAndASmallRegularFileAreUsedAndAnythingElseIsEnglish) {
  // Each file that must be ignored holds a word of its own, so a wrong answer tells which one was
  // read. The two long names have 17 and 16 letters, one on each side of the longest code
  // accepted.
  LanguageFolderFiles files;
  files.Table("pt-BR_x9.json", "Mudo");
  files.Table("../x.json", "Outside");
  files.Table("COM1.json", "Device");
  files.Table("AUX.json", "Device");
  files.Table("abcdefghijklmnopq.json", "Seventeen");
  files.Table("abcdefghijklmnop.json", "Sixteen");
  files.Table("big.json", "Big", 1024 * 1024);
  files.Fifo("fifo.json");
  files.Folder("folder.json");
  struct Case {
    const char* language;
    const char* mute;
  };
  // Used as a path, "de/../de" would lead to the German file and give "Stumm".
  const Case cases[] = {
      {"pt-BR_x9", "Mudo"},  {"abcdefghijklmnop", "Sixteen"},
      {"../x", "Mute it"},   {"COM1", "Mute it"},
      {"AUX", "Mute it"},    {"abcdefghijklmnopq", "Mute it"},
      {"big", "Mute it"},    {"fifo", "Mute it"},
      {"folder", "Mute it"}, {"de/../de", "Mute it"},
      {"", "Mute it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    FakeHost host;
    PluginProcess plugin(HostCommandLine(HUSHKEY_RUNPLUGIN_HELPER, host.Port(), "uuid1",
                                         DefaultInfoJson(c.language)));
    // Nothing writes to the FIFO, so a helper that opened it for a plain read would block and fail
    // here for want of a registration.
    ASSERT_TRUE(host.WaitForMessageCount(1, kTimeout)) << "no registration";
    host.SendEvent(FakeHost::SendToPlugin("com.test", "c1", json{{"keys", {"Mute"}}}));
    // Registration and answer make two messages. Index 1 is the answer only as long as a refused
    // language adds no log line of its own.
    ASSERT_TRUE(host.WaitForMessageCount(2, kTimeout));
    EXPECT_EQ(json::parse(host.Messages()[1].text)["payload"]["message"],
              std::string("RunPluginHelper.cpp: ") + c.mute);
    host.CloseConnection();
    EXPECT_EQ(plugin.WaitForExit(kTimeout), std::optional<int>(0));
  }
}

// Load runs before the link exists; its line still reaches the host's log.
TEST(RunPluginLanguage, ABrokenLanguageFileIsLoggedOnceTheLinkIsUp) {
  LanguageFolderFiles files;
  // The text breaks off inside the object: the file exists and can be opened, but is not JSON.
  files.Text("xx.json", R"({"Localization":{"Mute":)");
  FakeHost host;
  PluginProcess plugin(
      HostCommandLine(HUSHKEY_RUNPLUGIN_HELPER, host.Port(), "uuid1", DefaultInfoJson("xx")));
  // This test sends no event, so the second message has to come from the start itself.
  ASSERT_TRUE(host.WaitForMessageCount(2, kTimeout));
  EXPECT_EQ(json::parse(host.Messages()[1].text),
            (json{{"event", "logMessage"},
                  {"payload",
                   {{"message",
                     "ESDLocalizedStrings.cpp: The language file could not be read; "
                     "every text stays as it is"}}}}));
  host.CloseConnection();
  EXPECT_EQ(plugin.WaitForExit(kTimeout), std::optional<int>(0));
}

}  // namespace
