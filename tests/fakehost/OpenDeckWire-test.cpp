// The link as OpenDeck speaks it: dotted contexts on the wire and the
// callers' names back, the key events' members, the key's state as the
// plug-in last set it, and the plug-in's messages that OpenDeck cannot decode.
#include "tools/fakehost/OpenDeckWire.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tools/fakehost/FakeHost.h"

namespace {

using nlohmann::json;

// One wire serves the whole test because it remembers what it has seen, so the order of calls
// matters: k1 is given Keypad.0.0 on first sight, and the later checks rely on that mapping and on
// the state set in between.
TEST(OpenDeckWire, GivesKeysDottedContextsAndTheirStateAndNamesThemBack) {
  OpenDeckWire wire;
  const json appear =
      json::parse(wire.ToPlugin(FakeHost::KeyEvent("willAppear", "a", "k1", {}).dump()));
  EXPECT_EQ(appear["context"], "dev1.Default.Keypad.0.0");
  EXPECT_EQ(appear["payload"]["controller"], "Keypad");
  EXPECT_EQ(appear["payload"]["state"], 0);
  // Dials are numbered apart from keys: d1 gets Encoder.0.0 although k1 already holds Keypad.0.0.
  const json dial =
      json::parse(wire.ToPlugin(FakeHost::DialEvent("dialRotate", "d", "d1", {}).dump()));
  EXPECT_EQ(dial["context"], "dev1.Default.Encoder.0.0");
  EXPECT_FALSE(dial["payload"].contains("state"));

  // The plug-in's texts name the callers' keys again, in log lines too.
  EXPECT_EQ(
      wire.FromPlugin(
          R"({"context":"dev1.Default.Keypad.0.0","event":"setState","payload":{"state":1}})"),
      R"({"context":"k1","event":"setState","payload":{"state":1}})");
  // With no context member here, the dotted name has to be found inside the message string itself.
  EXPECT_EQ(wire.FromPlugin(R"({"payload":{"message":"key dev1.Default.Encoder.0.0 turned"}})"),
            R"({"payload":{"message":"key d1 turned"}})");
  // This has to follow the setState above, which moved k1 from state 0 to 1; k1 also keeps its
  // first context.
  const json press = json::parse(wire.ToPlugin(FakeHost::KeyEvent("keyUp", "a", "k1", {}).dump()));
  EXPECT_EQ(press["context"], "dev1.Default.Keypad.0.0");
  EXPECT_EQ(press["payload"]["state"], 1) << "the state the plug-in set";
  // A second key under the same "a" takes the next free place, so 0.0 becomes 1.0.
  EXPECT_EQ(
      json::parse(wire.ToPlugin(FakeHost::KeyEvent("keyUp", "a", "k2", {}).dump()))["context"],
      "dev1.Default.Keypad.1.0");
  // Text that does not parse is passed on unchanged instead of throwing.
  EXPECT_EQ(wire.ToPlugin("not json"), "not json");
}

TEST(OpenDeckWire, NamesWhatOpenDeckWouldRefuseToDecode) {
  // Each pair holds a message and the expected reason, where "" means accepted. A null title
  // passes, while a missing state is refused.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"event":"setState","context":"c","payload":{"state":1}})", ""},
      {R"({"event":"setTitle","context":"c","payload":{"title":null}})", ""},
      {R"({"event":"logMessage","payload":{"message":"m"}})", ""},
      {R"({"event":"showOk","context":"c"})", ""},
      {"[1]", "not a JSON object"},
      {R"({"context":"c"})", "no event name"},
      {R"({"event":"setColour","context":"c","payload":{}})",
       "setColour: an event it does not know"},
      {R"({"event":"setState","payload":{"state":1}})", "setState: no context"},
      {R"({"event":"setState","context":"c"})", "setState: payload missing"},
      {R"({"event":"setState","context":"c","payload":{}})", "setState: payload.state missing"},
      {R"({"event":"setState","context":"c","payload":{"state":-1}})",
       "setState: payload.state is not an unsigned integer"},
      {R"({"event":"setTitle","context":"c","payload":{"title":3}})",
       "setTitle: payload.title is not a string"},
      {R"({"event":"setImage","context":"c","payload":[]})", "setImage: payload is not an object"},
  };
  for (const auto& [text, why] : cases) {
    // An accepted message yields no value, which value_or turns into "" to match the table.
    EXPECT_EQ(OpenDeckWire::Refusal(text).value_or(""), why) << text;
  }
}

}  // namespace
