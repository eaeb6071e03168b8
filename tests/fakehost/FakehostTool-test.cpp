// The fakehost tool as a developer meets it: `fakehost interactive` with the
// real plug-in, commands on its standard input, its output read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Outcome of one tool process. The fixture's RunTool fills both members; the demo test starts its
// process itself and fills only the lines, so the code means nothing there.
struct ToolRun {
  // Stays -1 if the process never ran or did not exit normally, so it can't be mistaken for a real
  // exit code, which is 0 to 255.
  int code = -1;
  std::vector<std::string> lines;  // standard output and error, in order

  // Plain substring search within single lines. Text that the tool spreads over two lines is never
  // found, because the line breaks are gone by then.
  bool Has(const std::string& text) const {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  // The conversation's lines from the host to the plug-in that name `event`.
  std::vector<std::string> Sent(const std::string& event) const {
    // Keeps the order of the output, so a test can take element 2 as the third event sent.
    std::vector<std::string> sent;
    for (const std::string& line : lines) {
      // The space in front and the " {" behind make the name match as a whole word before the
      // message body: "dialDown" as a value inside some JSON does not count. One space is enough
      // however far the tool pads its columns.
      if (line.find("host -> plugin") != std::string::npos &&
          line.find(" " + event + " {") != std::string::npos) {
        sent.push_back(line);
      }
    }
    return sent;
  }
  // Joins the output again for failure messages, so that a failed check shows the whole
  // conversation.
  std::string All() const {
    std::string all;
    for (const std::string& line : lines) {
      all += line + "\n";
    }
    return all;
  }
};

// Gives each test a folder of its own for input, output, scenario files and copied plug-in
// bundles. Tests call Run when the plug-in under test should be started in the usual way, and
// RunTool when they need the whole command line to themselves.
class FakehostTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart, the counter keeps the
    // tests within one process apart.
    static std::atomic<int> counter{0};
    folder = fs::temp_directory_path() /
             ("fakehost-tool-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Runs `fakehost interactive --plugin <hushkey> <arguments>` under `environment`
  // (shell assignments or "env -u NAME"), with `input` on its standard input.
  ToolRun Run(const std::string& arguments, const std::string& input,
              const std::string& environment = "env -u HUSHKEY_AUDIO_SCENARIO") {
    // The arguments go in unquoted so that the shell splits them into several options; a path with
    // spaces has to bring its own quotes. The default environment removes a scenario variable
    // inherited from the developer's shell, which would otherwise change what the tool picks.
    return RunTool("interactive --plugin '" + std::string(HUSHKEY_EXECUTABLE) + "' " + arguments,
                   input, environment);
  }

  // Runs `fakehost <arguments>`, ended after 60 s (code 124) if it is still running.
  ToolRun RunTool(const std::string& arguments, const std::string& input,
                  const std::string& environment = "env -u HUSHKEY_AUDIO_SCENARIO") {
    // Both file names are the same for every run of a test. A second run overwrites them, which is
    // harmless because the output is already in the returned ToolRun.
    const fs::path in = folder / "input.txt";
    const fs::path out = folder / "output.txt";
    // The temporary stream is closed at the end of this statement, so the input is completely on
    // disk before the shell opens it.
    std::ofstream(in) << input;
    // The environment text stands first so that it works both as a shell assignment and as an
    // "env" command that starts timeout. The order of the redirections matters: 2>&1 after the
    // output file sends errors to that same file, in sequence with the rest.
    const std::string command = environment + " timeout 60 '" + FAKEHOST_EXECUTABLE + "' " +
                                arguments + " <'" + in.string() + "' >'" + out.string() + "' 2>&1";
    ToolRun run;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code; it has to be unpacked before a test can
    // compare it with 0, 64 or 124.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream output(out);
    for (std::string line; std::getline(output, line);) {
      run.lines.push_back(line);
    }
    return run;
  }

  // Writes a scenario with a single microphone whose name is not among those expected from the
  // built-in devices, so finding the name in the output proves that this file was used.
  fs::path WriteScenario() {
    const fs::path path = folder / "one-microphone.json";
    std::ofstream(path) << R"({"endpoints": [{"id": "{0.0.1.00000000}.{tool-mic}",)"
                           R"( "flow": "capture", "friendlyName": "Tool Test Microphone"}]})";
    return path;
  }

  fs::path folder;
};

// Places a key and asks for the device list, which shows which audio system
// the plug-in really uses.
constexpr const char* kAskForDevices = "appear mute k1\npi k1\nwait 1000\nquit\n";

TEST_F(FakehostTool, FirstLineNamesTheAudioSystemThePluginUses) {
  // One path serves both as the --audio option and as the environment variable, so the cases
  // differ only in where the setting comes from.
  const std::string scenario = WriteScenario().string();
  // The first line is what the tool claims, the device is what the plug-in then reports. Checking
  // both catches a tool that announces one audio system and hands over another.
  struct Case {
    std::string arguments, environment, firstLine, device;
  } cases[] = {
      {"", "env -u HUSHKEY_AUDIO_SCENARIO",
       "the plug-in will use the simulated audio system's built-in devices "
       "(HUSHKEY_AUDIO_SCENARIO=builtin; the default, --audio pulse for the PulseAudio server)",
       "Headset Microphone (Wireless Headset)"},
      {"--audio " + scenario, "env -u HUSHKEY_AUDIO_SCENARIO",
       "the plug-in will use the simulated audio system with the scenario file " + scenario +
           " (HUSHKEY_AUDIO_SCENARIO=" + scenario +
           "; --audio, --audio pulse for the PulseAudio server)",
       "Tool Test Microphone"},
      {"", "HUSHKEY_AUDIO_SCENARIO=" + scenario,
       "the plug-in will use the simulated audio system with the scenario file " + scenario +
           " (HUSHKEY_AUDIO_SCENARIO=" + scenario +
           "; HUSHKEY_AUDIO_SCENARIO of this shell, --audio pulse for the PulseAudio server)",
       "Tool Test Microphone"},
      // The option wins over the shell's variable.
      {"--audio builtin", "HUSHKEY_AUDIO_SCENARIO=" + scenario,
       "the plug-in will use the simulated audio system's built-in devices "
       "(HUSHKEY_AUDIO_SCENARIO=builtin; --audio, --audio pulse for the PulseAudio server)",
       "Headset Microphone (Wireless Headset)"},
      // No server listens there: the plug-in lists no device at all.
      {"--audio pulse", "env -u HUSHKEY_AUDIO_SCENARIO PULSE_SERVER=unix:/nonexistent/pulse",
       "the plug-in will use the PulseAudio server at unix:/nonexistent/pulse, from PULSE_SERVER, "
       "(HUSHKEY_AUDIO_SCENARIO=; --audio, --audio builtin for the simulated devices)",
       "\"inputDevices\":{}"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Run(c.arguments, kAskForDevices, c.environment);
    // Asserted, not expected, because the next step reads element 0.
    ASSERT_FALSE(run.lines.empty()) << c.arguments;
    // The time stamp in front aside: "+0.000s -- ...".
    const std::string& first = run.lines[0];
    ASSERT_NE(first.find("s -- "), std::string::npos) << run.All();
    // Skips the five characters of "s -- " from where they start: in "+0.000s -- the plug-in" they
    // are found at 6, so the comparison starts at 11. The time stamp may have any length.
    EXPECT_EQ(first.substr(first.find("s -- ") + 5), c.firstLine) << run.All();
    // Exactly one request goes out, from the "pi" command, even where the answer is an empty
    // device list.
    EXPECT_EQ(run.Sent("sendToPlugin").size(), 1u) << run.All();
    EXPECT_TRUE(run.Has(c.device)) << c.arguments << "\n" << run.All();
  }
}

TEST_F(FakehostTool, BadOptionsAreRefusedBeforeThePluginStarts) {
  // SetUp has just created the folder empty, so this path is certain not to exist.
  const std::string missing = (folder / "missing.json").string();
  // 65536 is the first number past the valid range; "abc" covers text that is no number at all.
  const std::pair<std::string, std::string> cases[] = {
      {"--audio " + missing, "fakehost: --audio " + missing +
                                 ": no such scenario file (expected builtin, pulse or a scenario "
                                 "file)"},
      {"--port abc", "fakehost: --port abc: not a port number (0 to 65535; 0 picks a free one)"},
      {"--port 65536",
       "fakehost: --port 65536: not a port number (0 to 65535; 0 picks a free one)"},
  };
  for (const auto& [arguments, error] : cases) {
    const ToolRun run = Run(arguments, "quit\n");
    EXPECT_EQ(run.code, 64) << arguments;
    // A single line means that neither the audio announcement nor any message of a conversation
    // was printed: the tool stopped at the option.
    ASSERT_EQ(run.lines.size(), 1u) << run.All();
    EXPECT_EQ(run.lines[0], error);
  }
}

TEST_F(FakehostTool, HelpIsNoErrorAndAMisuseNamesWhatIsWrong) {
  const ToolRun help = RunTool("--help", "");
  EXPECT_EQ(help.code, 0);
  ASSERT_FALSE(help.lines.empty());
  // rfind with position 0 can match only at the very start, which makes it a prefix test.
  EXPECT_EQ(help.lines[0].rfind("usage: fakehost demo", 0), 0u) << help.All();
  EXPECT_EQ(RunTool("interactive --help", "").code, 0);

  // These go through RunTool because the mode itself is part of what is tested, and no plug-in is
  // given.
  const std::pair<std::string, std::string> cases[] = {
      {"interactive --plugins x", "fakehost: unknown option '--plugins' for interactive"},
      {"interactive --record x", "fakehost: unknown option '--record' for interactive"},
      {"interactive --port", "fakehost: option --port needs a value"},
      {"interactive plugin", "fakehost: unexpected argument 'plugin' (options start with --)"},
      {"play", "fakehost: unknown mode 'play' (demo or interactive)"},
      {"interactive --host elsewhere",
       "fakehost: --host elsewhere: unknown host (streamdeck or "
       "opendeck)"},
  };
  for (const auto& [arguments, error] : cases) {
    const ToolRun run = RunTool(arguments, "quit\n");
    EXPECT_EQ(run.code, 64) << arguments;
    // Mistakes in the form of the command line get a second line pointing to the help, unlike the
    // bad option values in the test above, which get the error alone.
    ASSERT_EQ(run.lines.size(), 2u) << run.All();
    EXPECT_EQ(run.lines[0], error);
    EXPECT_EQ(run.lines[1], "run 'fakehost --help' for the usage");
  }
}

// Without --plugin the tool waits for one; "quit" ends the wait.
TEST_F(FakehostTool, QuitEndsTheWaitForAPlugin) {
  const ToolRun run = RunTool("interactive", "quit\n");
  // If "quit" did not end the wait, timeout would stop the tool and the code would be 124.
  EXPECT_EQ(run.code, 0) << run.All();
  EXPECT_TRUE(run.Has("waiting for a plug-in to register")) << run.All();
}

// Like OpenDeck: the folder's name for the plug-in's id, its dotted contexts
// and key members on the link, SIGKILL on a reload (the keys appear again)
// and SIGTERM on quit; the plug-in says nothing that OpenDeck cannot decode.
TEST_F(FakehostTool, SpeaksLikeOpenDeckAndEndsThePluginAsItDoes) {
  // The folder name is part of the test: it must come back as the uuid in the plug-in's
  // registration message.
  const fs::path bin = folder / "com.velquist.hushkey.sdPlugin" / "bin";
  fs::create_directories(bin);
  fs::copy_file(HUSHKEY_EXECUTABLE, bin / "hushkey");
  // The language files belong in the bundle's top folder, one level above the executable.
  for (const char* file : {"en.json", "de.json"}) {
    fs::copy_file(fs::path(BUNDLE_SOURCE) / file, bin.parent_path() / file);
  }
  // Starts the copy in the bundle through RunTool, as Run would insist on the executable from the
  // build.
  const ToolRun run =
      RunTool("interactive --host opendeck --plugin '" + (bin / "hushkey").string() + "'",
              "appear mute k1\nwait 300\nreload\nwait 300\nquit\n");
  EXPECT_EQ(run.code, 0) << run.All();
  EXPECT_TRUE(run.Has(R"({"event":"registerPlugin","uuid":"com.velquist.hushkey.sdPlugin"})"))
      << run.All();
  const std::vector<std::string> appeared = run.Sent("willAppear");
  // One from the "appear" command and one after the reload, when the restarted plug-in is told
  // about the key again.
  ASSERT_EQ(appeared.size(), 2u) << run.All();
  for (const std::string& line : appeared) {
    // The name k1 is only for the commands; on the link the key goes by the host's own dotted
    // context.
    EXPECT_NE(line.find(R"("context":"dev1.Default.Keypad.0.0")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("controller":"Keypad")"), std::string::npos) << line;
  }
  EXPECT_TRUE(run.Has("host ends the plug-in with SIGKILL")) << run.All();
  // 137 is 128 + 9, the usual way to report a process ended by SIGKILL.
  EXPECT_TRUE(run.Has("plug-in exited with code 137")) << run.All();
  EXPECT_TRUE(run.Has("host ends the plug-in with SIGTERM")) << run.All();
  // A process killed by SIGTERM would show as 143 (128 + 15). Code 0 shows that the plug-in caught
  // the signal and left by itself.
  EXPECT_TRUE(run.Has("plug-in exited with code 0")) << run.All();
  EXPECT_FALSE(run.Has("would refuse to decode")) << run.All();
}

TEST_F(FakehostTool, RefusesWhatTheHostWouldNeverSendAndSaysWhy) {
  // Mixes refused and valid commands in one session, so it also shows that an error does not end
  // the session. The last "appear" uses an action that isn't in the list of kinds and is accepted
  // for its prefix alone.
  const ToolRun run = Run("",
                          "appear mute k1\n"
                          "appear dial d1\n"
                          "appear toogle k3\n"
                          "appear com.example.other k4\n"
                          "wait abc\n"
                          "wait 10s\n"
                          "wait 99999999\n"
                          "rotate k1 3\n"
                          "dialdown k1\n"
                          "dialup k1\n"
                          "touch k1\n"
                          "rotate d1 x\n"
                          "rotate d1 -1\n"
                          "appear com.velquist.hushkey.future k5\n"
                          "wait 300\n"
                          "quit\n");
  const std::string kinds =
      "the kinds: toggle, mute, unmute, dial, app, or a UUID that starts with "
      "com.velquist.hushkey.";
  // The literals are wrapped in std::string because the loop needs all elements of the braced list
  // to have one type, and the first two are strings already.
  for (const std::string& error : {
           "error: unknown action kind 'toogle'; " + kinds,
           "error: unknown action kind 'com.example.other'; " + kinds,
           std::string("error: 'abc' is not a whole number of milliseconds"),
           std::string("error: '10s' is not a whole number of milliseconds"),
           std::string("error: 99999999 milliseconds is out of range (from 0 to 600000)"),
           std::string("error: 'rotate' is a dial's event and k1 is a key "
                       "(com.velquist.hushkey.mute); place a dial with 'appear dial'"),
           std::string("error: 'dialdown' is a dial's event and k1 is a key"),
           std::string("error: 'dialup' is a dial's event and k1 is a key"),
           std::string("error: 'touch' is a dial's event and k1 is a key"),
           std::string("error: 'x' is not a whole number of ticks"),
       }) {
    // The leading " -- " ties the text to the start of the message after the time stamp. Only the
    // beginning has to match, so the shorter entries leave out the rest of their message.
    EXPECT_TRUE(run.Has(" -- " + error)) << error << "\n" << run.All();
  }

  // Only the commands that make sense reached the plug-in.
  const auto appeared = run.Sent("willAppear");
  // k1, d1 and k5; the two unknown kinds for k3 and k4 sent nothing. The order is that of the
  // commands, which makes element 2 the future action.
  ASSERT_EQ(appeared.size(), 3u) << run.All();
  EXPECT_NE(appeared[2].find(R"("action":"com.velquist.hushkey.future","context":"k5")"),
            std::string::npos);
  const auto rotated = run.Sent("dialRotate");
  // Of the three "rotate" commands one names a key and one has no number. Only "-1" is left, which
  // also shows that negative ticks are valid.
  ASSERT_EQ(rotated.size(), 1u) << run.All();
  EXPECT_NE(rotated[0].find(R"("context":"d1")"), std::string::npos);
  EXPECT_NE(rotated[0].find(R"("ticks":-1)"), std::string::npos);
  EXPECT_TRUE(run.Sent("dialDown").empty());
  EXPECT_TRUE(run.Sent("dialUp").empty());
  EXPECT_TRUE(run.Sent("touchTap").empty());
  // Refused commands do not affect the exit code. This also proves that the wait of 99999999 ms,
  // almost 28 hours, was not started: timeout would have ended it with 124.
  EXPECT_EQ(run.code, 0) << run.All();
}

TEST_F(FakehostTool, ShortensImagesUnlessFull) {
  const std::string input = "appear dial d1\nwait 1000\nquit\n";
  // Returns the first feedback line that carries a PNG image, or an empty string if there is none.
  // Feedback without an image is passed over, since it has nothing to shorten.
  auto feedback = [](const ToolRun& run) {
    for (const std::string& line : run.lines) {
      if (line.find("plugin -> host") != std::string::npos &&
          line.find(" setFeedback ") != std::string::npos &&
          line.find("data:image/png;base64,") != std::string::npos) {
        return line;
      }
    }
    return std::string();
  };
  const ToolRun shortened = Run("", input);
  const std::string shortLine = feedback(shortened);
  ASSERT_FALSE(shortLine.empty()) << shortened.All();
  EXPECT_NE(shortLine.find("...["), std::string::npos) << shortLine;
  // The limits, under 600 here and over 1000 for the full line, lie well apart, so neither depends
  // on the exact size of the image.
  EXPECT_LT(shortLine.size(), 600u) << shortLine;

  const ToolRun full = Run("--full", input);
  const std::string fullLine = feedback(full);
  ASSERT_FALSE(fullLine.empty()) << full.All();
  EXPECT_EQ(fullLine.find("...["), std::string::npos);
  EXPECT_GT(fullLine.size(), 1000u);
}

TEST_F(FakehostTool, HelpNamesEverySettingAndPressMode) {
  const ToolRun run = Run("", "help\nquit\n");
  // Each at the start of a line of its own, after the indentation.
  for (const char* name :
       {"deviceID ", "deviceIDs ", "feedbackSounds ", "feedbackVolume ", "muteSound, unmuteSound ",
        "pressMode ", "appName ", "step ", "hardMute ", "muteOnStart ", "toggle ", "holdToTalk ",
        "pushToTalk ", "pushToMute "}) {
    // The space after each name keeps "deviceID" from being satisfied by the "deviceIDs" line. The
    // match is at position 0, so help lines are expected with their two-space indentation and no
    // time stamp.
    bool found = false;
    for (const std::string& line : run.lines) {
      found = found || line.rfind(std::string("  ") + name, 0) == 0;
    }
    EXPECT_TRUE(found) << name << "\n" << run.All();
  }
}

// The demo as scripts/demo.sh runs it: the plug-in in a bundle's layout (its
// language files beside bin/), the demo's scenario file.
TEST_F(FakehostTool, DemoMarksTheScenarioHoldsPushToTalkOnAMutedMicrophoneAndSpeaksGerman) {
  // Only the German file is copied, as the demo is started with --language de.
  const fs::path plugin = folder / "com.velquist.hushkey.sdPlugin";
  fs::create_directories(plugin / "bin");
  fs::copy_file(HUSHKEY_EXECUTABLE, plugin / "bin" / "hushkey");
  fs::copy_file(fs::path(BUNDLE_SOURCE) / "de.json", plugin / "de.json");
  const fs::path out = folder / "demo.txt";
  // Built by hand rather than through RunTool: the demo reads no commands and may take its time,
  // so it gets neither an input file nor the 60 s limit.
  const std::string command = std::string("'") + FAKEHOST_EXECUTABLE + "' demo --plugin '" +
                              (plugin / "bin" / "hushkey").string() + "' --audio '" +
                              DEMO_SCENARIO + "' --language de >'" + out.string() + "' 2>&1";
  // The raw status is 0 only for a normal exit with code 0, so it needs no unpacking here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  ToolRun run;
  std::ifstream output(out);
  for (std::string line; std::getline(output, line);) {
    run.lines.push_back(line);
  }

  // Finds the first line that holds both texts, or -1. Line numbers stand for time in this test.
  // As -1 is smaller than any real line, a missing message also fails the "later than" checks,
  // provided that the earlier line was asserted to exist.
  auto index = [&run](const std::string& a, const std::string& b = "") {
    for (size_t i = 0; i < run.lines.size(); ++i) {
      if (run.lines[i].find(a) != std::string::npos && run.lines[i].find(b) != std::string::npos) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  // The unplug is marked before the keys show the unavailable face (other
  // messages may come in between on a busy machine).
  const int unplugged = index(
      "-- the scenario, 6.0 s after the registration: the microphone \"Microphone (USB Audio "
      "Device)\" is unplugged");
  // Takes the first PNG image for this key in the whole run, so one sent before the unplug would
  // fail the test too.
  const int unavailableFace =
      index(R"("context":"mute-key","event":"setImage")", "data:image/png;base64,");
  ASSERT_GE(unplugged, 0) << run.All();
  EXPECT_GT(unavailableFace, unplugged) << run.All();
  EXPECT_GT(index("the microphone \"Microphone (USB Audio Device)\" is plugged back in"),
            unplugged);

  // The toggle key is a push-to-talk key, pressed while the microphone is
  // muted: live (1) after the press, muted (0) again after the release.
  const int down = index("host -> plugin     keyDown", R"("context":"toggle-key")");
  const int up = index("host -> plugin     keyUp", R"("context":"toggle-key")");
  ASSERT_GE(down, 0) << run.All();
  EXPECT_NE(run.lines[down].find(R"("pressMode":"pushToTalk")"), std::string::npos);
  // Gives the state the key was showing just before a line: the last setState wins, and the digit
  // is read 8 characters on, past "state": with its quotes. With -1 as the limit the loop does not
  // run, and the empty result fails the comparison.
  auto lastToggleState = [&run](int before) {
    std::string state;
    for (int i = 0; i < before; ++i) {
      if (run.lines[i].find(R"("context":"toggle-key","event":"setState")") != std::string::npos) {
        state = run.lines[i].substr(run.lines[i].find(R"("state":)") + 8, 1);
      }
    }
    return state;
  };
  EXPECT_EQ(lastToggleState(down), "0") << run.All();
  EXPECT_EQ(lastToggleState(up), "1") << run.All();
  EXPECT_EQ(lastToggleState(index("-- the host places a dial")), "0") << run.All();

  // Hard mute: the dial's level goes to 0 at the hard Mute key's press and
  // comes back at the hard Unmute key's, and the plug-in stores it meanwhile.
  auto dialLevelBetween = [&run](int from, int to) {
    // Returns the last level shown from one line up to, but not including, another; -1 if there
    // was none. Feedback without an indicator leaves the level as it was.
    int level = -1;
    // Both ends are bounded because index may have returned -1: a missing start means the
    // beginning of the run, a missing end gives an empty range.
    for (int i = std::max(from, 0); i < to && i < static_cast<int>(run.lines.size()); ++i) {
      const std::string& line = run.lines[i];
      const size_t at = line.find(R"("indicator":)");
      if (line.find(R"("context":"dial","event":"setFeedback")") != std::string::npos &&
          at != std::string::npos) {
        // Skips the 12 characters of "indicator": with its quotes and colon; stoi then stops at
        // the first character that is no digit, so "indicator":62} gives 62.
        level = std::stoi(line.substr(at + 12));
      }
    }
    return level;
  };
  const int hardMute = index("-- the hard Mute key is pressed");
  const int hardUnmute = index("-- the hard Unmute key is pressed");
  ASSERT_GE(hardMute, 0) << run.All();
  ASSERT_GT(hardUnmute, hardMute) << run.All();
  const int levelBefore = dialLevelBetween(0, hardMute);
  // Must be above 0, or the checks for silence and for the return to this level would prove
  // nothing.
  EXPECT_GT(levelBefore, 0) << run.All();
  EXPECT_EQ(dialLevelBetween(hardMute, hardUnmute), 0) << run.All();
  // If the line about the settings page is missing, the range is empty and the result is -1, which
  // can't equal the level before.
  EXPECT_EQ(dialLevelBetween(hardUnmute, index("-- the settings page asks")), levelBefore)
      << run.All();
  // The quote after the brace demands at least one stored entry; an empty object written earlier
  // does not count.
  EXPECT_GT(index("setGlobalSettings", R"("hardMuteLevels":{")"), hardMute) << run.All();

  // The App microphone key mutes "voicechat" alone (the list of recording
  // programs still has the recorder), and the stream that it restarts later
  // is muted at once: the key never shows the program live again.
  const int appPress = index("-- the App microphone key is pressed");
  ASSERT_GE(appPress, 0) << run.All();
  // Collects every state the key is given from a line on, one digit each, so "00" means that it
  // was set twice and was muted both times.
  auto appStatesAfter = [&run](int from) {
    std::string states;
    for (int i = from; i < static_cast<int>(run.lines.size()); ++i) {
      if (run.lines[i].find(R"("context":"app-key","event":"setState")") != std::string::npos) {
        states += run.lines[i].substr(run.lines[i].find(R"("state":)") + 8, 1);
      }
    }
    return states;
  };
  const std::string states = appStatesAfter(appPress);
  ASSERT_FALSE(states.empty()) << run.All();
  // Looks at all states up to the end of the run, so even a brief flash of the live state after
  // the restart is caught.
  EXPECT_EQ(states.find('1'), std::string::npos) << run.All();
  // The first list that names the recorder must come after the press, so the line can't be left
  // over from before the program was muted.
  EXPECT_GT(index(R"("event":"getAppList")", R"("executable":"recorder")"), appPress) << run.All();
  const int restart = index("starts recording from", "voicechat#2");
  ASSERT_GT(restart, appPress) << run.All();
  EXPECT_GT(index("muted a new session of voicechat", "voicechat#2"), restart) << run.All();
  // Exactly "0" allows one update after the restart and no more, and it has to be the muted state.
  EXPECT_EQ(appStatesAfter(restart), "0") << "the key shows it muted again" << run.All();

  // The dial's strip in the language asked for.
  EXPECT_GE(index(R"("value":"Stumm")"), 0) << run.All();
  EXPECT_GE(index(R"("rotate":"Pegel")"), 0) << run.All();
}

}  // namespace
