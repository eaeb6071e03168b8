// The dispatcher that reads key presses in place and holds their payloads,
// against the bounded parse of every message: the same handler calls, in
// the same order, for runs of messages that change what a held payload
// must show, and for shapes that only the bounded parse may read.
#include "sdk/ESDInboundDispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingPlugin.h"
#include "sdk/ESDKeyEventScan.h"

namespace {

using nlohmann::json;

// A key event of the host's shape with the given event and payload text.
std::string Press(const std::string& event, const std::string& payload,
                  const std::string& context = "0f3c9a1d") {
  // The payload text goes in unchecked, so a case can pass malformed JSON; event and context are
  // not escaped either. Calls without a third argument share one context, so they count as presses
  // of the same key.
  return R"({"event":")" + event + R"(","action":"com.velquist.hushkey.toggle","context":")" +
         context + R"(","device":"7B0E11","payload":)" + payload + "}";
}

// The handler calls that `texts` make, one after the other, as text: dump()
// tells an unsigned number from a signed or a floating one.
template <typename Dispatch>
std::string CallsOf(const std::vector<std::string>& texts, Dispatch dispatch) {
  // One recorder takes the calls of the whole run, so a call that is missing, doubled or out of
  // order shows in the text.
  RecordingPlugin plugin;
  for (const std::string& text : texts) {
    dispatch(text, plugin);
  }
  // With the default error handler, dump() would throw on a string that is not valid UTF-8; here
  // such bytes become U+FFFD, so the two sides can still be compared.
  return json(plugin.Calls()).dump(-1, ' ', false, json::error_handler_t::replace);
}

// A settings object nested so that its key event nests `depth` levels.
std::string SettingsNestedTo(std::size_t depth) {
  // Three levels are there before the first array: the event, its payload and the settings. A
  // depth of 64 thus takes 61 arrays. `depth` must be at least 3, as the unsigned subtraction
  // would wrap below that.
  const std::size_t arrays = depth - 3;
  return R"({"settings":{"deep":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}}";
}

// Messages for a single dispatcher, in the order they arrive; what one text leaves behind may
// affect the next. `name` only labels a failure.
struct MessageRun {
  const char* name;
  std::vector<std::string> texts;
};

// The order inside a run matters. In settingsChangeBetweenPresses the fourth press has no settings
// after three that had them, so settings held from before must not show. The nesting run puts 65
// levels between two presses of 64, and settingsThatAreNotJson has a readable press after five
// broken ones: a refused text must not spoil what follows.
std::vector<MessageRun> MessageRuns() {
  // The text ends in a comma, so each use has to add at least one member and the closing brace.
  const std::string plain = R"({"coordinates":{"column":1,"row":2},"isInMultiAction":false,)";
  // Several numbers below sit at an edge: 18446744073709551615 is the largest unsigned 64-bit
  // value, 123456789012345678901 no longer fits in 64 bits, 1e400 is beyond the range of a double,
  // and 01 is not a JSON number.
  return {
      {"stateComesAndGoes",
       {Press("keyDown", plain + R"("settings":{"deviceID":"m1"},"state":0})"),
        Press("keyUp", plain + R"("settings":{"deviceID":"m1"},"state":0})"),
        Press("keyUp", plain + R"("settings":{"deviceID":"m1"},"state":1})"),
        Press("keyUp", R"({"settings":{"deviceID":"m1"},"isInMultiAction":false})"),
        Press("keyUp", R"({"settings":{"deviceID":"m1"},"coordinates":{"row":0,"column":4}})")}},
      {"settingsChangeBetweenPresses",
       {Press("keyUp", R"({"settings":{"deviceID":"a"}})"),
        Press("keyUp", R"({"settings":{"deviceID":"b"}})"),
        Press("keyUp", R"({"settings":{"deviceID":"b","hardMute":true}})"),
        Press("keyUp", R"({"coordinates":{"column":0,"row":0}})"),
        Press("keyUp", R"({"settings":{}})"), Press("keyUp", R"({})"),
        Press("keyUp", R"({"settings":{"deviceID":"a"}})")}},
      {"keysHoldTheirOwnSettings",
       {Press("keyUp", R"({"settings":{"deviceID":"a"}})", "k1"),
        Press("keyUp", R"({"settings":{"deviceID":"b"}})", "k2"),
        Press("keyDown", R"({"settings":{"deviceID":"a"}})", "k1"),
        R"({"event":"keyUp","payload":{"settings":{"deviceID":"c"}}})",
        Press("keyUp", R"({"settings":{"deviceID":"b"}})", "k2")}},
      {"multiAction",
       {Press("keyDown", R"({"settings":{},"isInMultiAction":true,"userDesiredState":1})"),
        Press("keyUp", R"({"settings":{},"isInMultiAction":true,"userDesiredState":0})"),
        Press("keyUp", R"({"settings":{},"isInMultiAction":false})"),
        Press("keyUp", R"({"settings":{},"userDesiredState":7})")}},
      // OpenDeck names the controller; the other host may send resources.
      {"controllerAndResources",
       {Press("keyDown", plain + R"("controller":"Keypad","settings":{},"state":0})"),
        Press("keyUp", plain + R"("controller":"Keypad","settings":{},"state":1})"),
        Press("keyUp", plain + R"("controller":"Encoder","settings":{},"state":1})"),
        Press("keyUp", R"({"settings":{},"state":1})"),
        Press("keyUp", R"({"settings":{"deviceID":"a"},"resources":{"sound":"a.wav"}})"),
        Press("keyUp", R"({"settings":{"deviceID":"a"},"resources":{"sound":"a.wav"}})"),
        Press("keyUp", R"({"settings":{"deviceID":"b"},"resources":{"sound":"a.wav"}})"),
        Press("keyUp", R"({"settings":{"deviceID":"b"},"resources":{}})"),
        Press("keyUp", R"({"settings":{"deviceID":"b"}})"),
        Press("keyUp", R"({"resources":{"a":}})"),
        Press("keyUp", R"({"resources":{"sound":"a.wav"},"settings":{"deviceID":"b"}})")}},
      {"settingsOfEveryKind",
       {Press("keyUp", R"({"settings":{"name":"Mic \"Nr. 1\"\n\u00e9\ud83c\udfa4"}})"),
        Press("keyUp", R"({"settings":{"a":1.5,"b":-3,"c":1e3,"d":null,"e":[1,{"f":"}"}]}})"),
        Press("keyUp", R"({"settings":{"a":1,"a":2},"state":18446744073709551615})"),
        Press("keyUp",
              " { \"payload\" : { \"settings\" : { \"a\" : [ ] } , \"state\" : 0 } ,"
              " \"event\" : \"keyUp\" , \"context\" : \"0f3c9a1d\" }\r\n")}},
      {"settingsThatAreNotJson",
       {Press("keyUp", R"({"settings":{"a":}})"), Press("keyUp", R"({"settings":{"a":1e400}})"),
        Press("keyUp", "{\"settings\":{\"a\":\"\xff\"}}"),
        Press("keyUp", R"({"settings":{"a":"}})"), Press("keyUp", R"({"settings":{"a":]})"),
        Press("keyUp", R"({"settings":{"a":1}})"), Press("keyUp", R"({"settings":{"a":1})")}},
      {"nestingAtTheBound",
       {Press("keyUp", SettingsNestedTo(64)), Press("keyUp", SettingsNestedTo(65)),
        Press("keyUp", SettingsNestedTo(64))}},
      // Shapes outside the plain subset: the bounded parse reads them all.
      {"otherShapes",
       {R"({"event":"keyUp","action":"com\/a","context":"c","payload":{"settings":{}}})",
        R"({"event":"keyUp","context":"c","context":"d","payload":{"settings":{}}})",
        R"({"event":"keyUp","context":"c","extra":1,"payload":{"settings":{}}})",
        R"({"event":"keyUp","context":"c","payload":{"settings":{},"ticks":1}})",
        R"({"event":"keyUp","context":"c","payload":{"settings":[]}})",
        R"({"event":"keyUp","context":"c","payload":[1]})",
        R"({"event":"keyUp","context":"c"})",
        R"({"event":"keyUp","context":"c","payload":{"state":-1}})",
        R"({"event":"keyUp","context":"c","payload":{"state":01}})",
        R"({"event":"keyUp","context":"c","payload":{"state":1.0}})",
        R"({"event":"keyUp","context":"c","payload":{"state":2e0}})",
        R"({"event":"keyUp","context":"c","payload":{"state":1234567890123456789}})",
        R"({"event":"keyUp","context":"c","payload":{"state":123456789012345678901}})",
        R"({"event":"keyUp","context":"c","payload":{"isInMultiAction":"yes"}})",
        R"({"event":"keyUp","context":"c","payload":{"controller":1}})",
        R"({"event":"keyUp","context":"c","payload":{"controller":"Keypad","controller":"Keypad"}})",
        R"({"event":"keyUp","context":"c","payload":{"resources":[]}})",
        R"({"event":"keyUp","context":"c","payload":{"coordinates":{"column":1}}})",
        R"({"event":"keyUp","context":"c","payload":{"coordinates":{"column":1,"row":2,"x":3}}})",
        R"({"event":"keyUp","context":"c","payload":{}} x)",
        "\xEF\xBB\xBF"
        R"({"event":"keyUp","context":"c","payload":{}})",
        R"({"event":"keyUp","context":"c\u0041","payload":{}})",
        R"({"event":"keyUp","context":"ca)"
        "\xc3\xa9"
        R"(","payload":{}})",
        R"({"event":"dialUp","context":"c","payload":{"settings":{}}})",
        R"({"event":"keyUp","context":"c","payload":{}})"}},
  };
}

TEST(InboundDispatcher, CallsTheHandlersThatTheBoundedParseCalls) {
  for (const MessageRun& run : MessageRuns()) {
    SCOPED_TRACE(run.name);
    // New for each run: one dispatcher shared by the runs would carry what it holds for the key
    // 0f3c9a1d from one run into the next.
    ESDInboundDispatcher dispatcher;
    const std::string held = CallsOf(run.texts, [&](const std::string& text, ESDBasePlugin& to) {
      dispatcher.Dispatch(text, to);
    });
    // The same texts through the free function, with a recorder of its own. Its calls are the
    // expected result, so the table needs no hand-written ones.
    const std::string bounded = CallsOf(run.texts, DispatchInboundMessage);
    // A difference does not end the loop; the remaining runs are still compared.
    EXPECT_EQ(held, bounded);
  }
}

// The host's presses take the way without a document: its members are read,
// the settings as their text.
TEST(KeyEventScan, ReadsTheHostsPressAndNothingElse) {
  // The settings contain a closing bracket inside a string. A scan that counted brackets without
  // regard to strings would end the array there and cut the settings short.
  const std::string text = Press(
      "keyUp",
      R"({"coordinates":{"column":3,"row":1},"isInMultiAction":false,"settings":{"a":[1,"]"]},"state":1})");
  const auto press = ESDKeyEventScan::Scan(text, 64);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->event, "keyUp");
  EXPECT_EQ(press->action, "com.velquist.hushkey.toggle");
  EXPECT_EQ(press->context, "0f3c9a1d");
  EXPECT_EQ(press->device, "7B0E11");
  EXPECT_EQ(press->settings, R"({"a":[1,"]"]})");
  ASSERT_TRUE(press->coordinates.has_value());
  EXPECT_EQ(press->coordinates->column, 3u);
  EXPECT_EQ(press->coordinates->row, 1u);
  // An optional equals a value only if it holds one, so a state that was not read fails here as
  // well. In the same way the next check tells a false that was sent from a missing member.
  EXPECT_EQ(press->state, 1u);
  EXPECT_EQ(press->isInMultiAction, false);
  EXPECT_FALSE(press->userDesiredState.has_value());
  EXPECT_FALSE(press->controller.has_value());
  // Absent resources show as empty text, not as an optional without a value.
  EXPECT_TRUE(press->resources.empty());

  // OpenDeck's press: a dotted context and the controller.
  const std::string openDeck = Press(
      "keyDown",
      R"({"controller":"Keypad","coordinates":{"column":0,"row":2},"isInMultiAction":false,"resources":{"a":{}},"settings":{},"state":0})",
      "sd-7B0E11.Default.Keypad.10.0");
  const auto opened = ESDKeyEventScan::Scan(openDeck, 64);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->context, "sd-7B0E11.Default.Keypad.10.0");
  EXPECT_EQ(opened->controller, "Keypad");
  // The text has to run to the brace that matches the first one, not to the first closing brace.
  EXPECT_EQ(opened->resources, R"({"a":{}})");
  EXPECT_EQ(opened->settings, "{}");

  // The payload is the one accepted below, so the event name alone makes Scan refuse this text.
  EXPECT_FALSE(ESDKeyEventScan::Scan(Press("willAppear", R"({"settings":{}})"), 64));
  // Event, payload and settings make three levels, and the bound is inclusive: 2 is too little for
  // this text and 3 is just enough.
  EXPECT_FALSE(ESDKeyEventScan::Scan(Press("keyUp", R"({"settings":{}})"), 2));
  EXPECT_TRUE(ESDKeyEventScan::Scan(Press("keyUp", R"({"settings":{}})"), 3));
  // Escapes in the settings are for the settings' own parse.
  EXPECT_TRUE(ESDKeyEventScan::Scan(Press("keyUp", R"({"settings":{"a":"\""}})"), 64));
}

}  // namespace
