// The link as OpenDeck speaks it, laid over the fake host's own: the host's
// callers (tests, the tool's modes) name keys as they like ("k1"), and on
// the link each key has OpenDeck's dotted context instead,
// "<device>.<profile>.<controller>.<position>.<index>", e.g.
// "dev1.Default.Keypad.3.0". Key events get the members that OpenDeck sends
// ("controller" and the key's "state", the last one that the plug-in set),
// and what the plug-in sends is checked against what OpenDeck can decode.
// Not thread-safe: the fake host's I/O thread owns it.
//
//   OpenDeckWire wire;
//   ws.send(wire.ToPlugin(R"({"event":"keyUp","context":"k1",...})"));  //
//   "context":"dev1.Default.Keypad.0.0" std::string text = wire.FromPlugin(received);  // "k1"
//   again, for the callers if (auto why = OpenDeckWire::Refusal(received)) log(*why);
#pragma once

#include <map>
#include <optional>
#include <string>

class OpenDeckWire {
 public:
  // `text` as OpenDeck would send it. A text that is not a JSON object goes
  // as it is.
  std::string ToPlugin(const std::string& text);
  // The plug-in's `text` with each dotted context given back its caller's
  // name, wherever it appears (in a log line too); the rest of the text is
  // left byte for byte. A "setState" is
  // remembered as the key's state.
  std::string FromPlugin(const std::string& text);

  // Why OpenDeck would refuse to decode `text` from the plug-in (an event it
  // does not know, a member missing or of another type), e.g. "setTitle:
  // payload.title is not a string"; nothing when it decodes it.
  static std::optional<std::string> Refusal(const std::string& text);

 private:
  // The dotted context of `name`, made at its first use.
  const std::string& Dotted(const std::string& name, const std::string& device,
                            const std::string& controller);

  std::map<std::string, std::string> dotted;  // caller's name -> dotted context
  std::map<std::string, std::string> names;   // dotted context -> caller's name
  std::map<std::string, int> positions;       // "<device>.<controller>" -> next position
  std::map<std::string, unsigned> states;     // caller's name -> the key's state
};
