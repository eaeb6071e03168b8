/*
 * Pins down the exact line that ConversationPrinter::Format builds from a start time and one
 * recorded message: elapsed seconds, direction, event name, then the text. The first test varies
 * direction and content and leaves the detail level at its default. The other two send the same
 * text through several Detail levels and compare the results. Whole lines are compared, so a
 * change to padding, wording or escaping in the printer shows up here.
 */
#include "tools/fakehost/ConversationPrinter.h"

#include <gtest/gtest.h>

namespace {

using Direction = FakeHost::Direction;

TEST(ConversationPrinter, FormatsOneReadableLinePerMessage) {
  // Both time points come from one clock reading, so the stamp doesn't depend on how fast the test
  // runs: 1234 ms after the start is printed as +1.234s.
  const auto start = std::chrono::steady_clock::now();
  const auto at = start + std::chrono::milliseconds(1234);
  struct Case {
    Direction direction;
    bool binary;
    // The binary case passes its length of 3, because building a string from the bare literal
    // would stop at the NUL and keep only "a".
    std::string text;
    // A "?" stands in for the event name when the JSON has no string there, as with an array or a
    // numeric event. A newline in text is escaped to keep one line per message, while the UTF-8
    // bytes of the text case stay as they are.
    std::string expected;
  } cases[] = {
      {Direction::PluginToHost, false,
       R"({"context":"k1","event":"setState","payload":{"state":1}})",
       R"(+1.234s plugin -> host     setState {"context":"k1","event":"setState","payload":{"state":1}})"},
      {Direction::HostToPlugin, false, "[1,2]", "+1.234s host -> plugin     ? [1,2]"},
      {Direction::HostToInspector, false, "{\"event\":\n1}",
       "+1.234s host -> inspector  ? {\"event\":\\x0a1}"},
      {Direction::InspectorToHost, false, "junk \xc3\xa4",
       "+1.234s inspector -> host  (not JSON) junk \xc3\xa4"},
      {Direction::HostToPlugin, true, std::string("a\0\xff", 3),
       "+1.234s host -> plugin     (binary, 3 bytes) a\\x00\\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConversationPrinter::Format(start, {c.direction, {c.binary, c.text, at}}), c.expected)
        << c.text;
  }
}

TEST(ConversationPrinter, SummaryShortensOnlyTheDeviceList) {
  const auto start = std::chrono::steady_clock::now();
  const std::string deviceList =
      R"({"action":"a","context":"k1","event":"sendToPropertyInspector","payload":{)"
      R"("defaultDevices":{"d1":"m1","d2":"s1"},"event":"getDeviceList",)"
      R"("inputDevices":{"m1":{"displayName":"Mic"},"m2":{"displayName":"Headset"}},)"
      R"("outputDevices":{"s1":{"displayName":"Speakers"}}}})";
  const std::string setState = R"({"context":"k1","event":"setState","payload":{"state":1}})";
  // The message time equals the start, so each line begins with +0.000s.
  auto format = [&](const std::string& text, ConversationPrinter::Detail detail) {
    return ConversationPrinter::Format(start, {Direction::PluginToHost, {false, text, start}},
                                       detail);
  };

  // The counts follow from the payload above: m1 and m2 give 2 inputs, s1 gives 1 output, d1 and
  // d2 give 2 defaults. The bracketed number is the length of the whole original text, so it is
  // computed here and stays right if the sample is edited.
  EXPECT_EQ(format(deviceList, ConversationPrinter::Detail::Summary),
            "+0.000s plugin -> host     sendToPropertyInspector getDeviceList for k1: 2 inputs "
            "(Mic, Headset), 1 outputs (Speakers), 2 defaults [" +
                std::to_string(deviceList.size()) + " characters]");
  EXPECT_EQ(format(deviceList, ConversationPrinter::Detail::Full),
            "+0.000s plugin -> host     sendToPropertyInspector " + deviceList);
  EXPECT_EQ(format(setState, ConversationPrinter::Detail::Summary),
            format(setState, ConversationPrinter::Detail::Full));
  // Short images alone keep the device list as sent, for tools that read it.
  EXPECT_EQ(format(deviceList, ConversationPrinter::Detail::ShortImages),
            format(deviceList, ConversationPrinter::Detail::Full));
}

TEST(ConversationPrinter, SummaryAndShortImagesShortenImageData) {
  const auto start = std::chrono::steady_clock::now();
  // The icon has 22 characters after "base64,", so its first 8 are kept and followed by the count.
  // The other image has only 3 and must come through whole.
  const std::string strip =
      R"({"context":"d","event":"setFeedback","payload":{"icon":"data:image/png;base64,)"
      R"(iVBORw0KGgoAAAANSUhEUg","indicator":42,"other":"data:image/png;base64,abc"}})";
  auto format = [&](const std::string& text, ConversationPrinter::Detail detail) {
    return ConversationPrinter::Format(start, {Direction::PluginToHost, {false, text, start}},
                                       detail);
  };
  const std::string shortened =
      "+0.000s plugin -> host     setFeedback "
      R"({"context":"d","event":"setFeedback","payload":{"icon":"data:image/png;base64,)"
      R"(iVBORw0K...[22 characters]","indicator":42,"other":"data:image/png;base64,abc"}})";
  EXPECT_EQ(format(strip, ConversationPrinter::Detail::Summary), shortened);
  EXPECT_EQ(format(strip, ConversationPrinter::Detail::ShortImages), shortened);
  EXPECT_EQ(format(strip, ConversationPrinter::Detail::Full),
            "+0.000s plugin -> host     setFeedback " + strip);
}

}  // namespace
