// The host's routing between the plug-in and its property inspectors, without
// any networking: each call takes one received text and returns the messages
// that the host sends because of it.
//
//   KeyRegistry keys;
//   HostRouter router(keys);
//   for (auto& out : router.FromInspector(R"({"event":"getSettings","context":"k1"})"))
//     send(out.to, out.text);   // "didReceiveSettings" to the inspector
#pragma once

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/fakehost/KeyRegistry.h"

class HostRouter {
 public:
  enum class Target { Plugin, Inspectors };
  struct Outgoing {
    Target to;
    std::string text;  // compact JSON
  };

  explicit HostRouter(KeyRegistry& keys);

  // A text from a property-inspector connection:
  //  "sendToPlugin" -> the plug-in gets "sendToPlugin" with action, context, payload;
  //  "setSettings"  -> settings stored, the plug-in gets "didReceiveSettings";
  //  "getSettings"  -> the inspector gets "didReceiveSettings";
  //  "registerPropertyInspector", anything else and non-JSON -> nothing.
  std::vector<Outgoing> FromInspector(const std::string& text) const;

  // A text from the plug-in: "sendToPropertyInspector" goes on to the
  // inspectors, "setSettings" updates the stored settings, "setGlobalSettings"
  // the global ones, and "getGlobalSettings" is answered with
  // {"event":"didReceiveGlobalSettings","payload":{"settings":{...}}};
  // nothing else is routed.
  std::vector<Outgoing> FromPlugin(const std::string& text) const;

  // Whether "getGlobalSettings" is answered (the default). A test that wants
  // the answer late withholds it and sends "didReceiveGlobalSettings" itself.
  // Callable from any thread.
  void AnswerGlobalSettings(bool answer) { answersGlobalSettings = answer; }

  // {"action","context","device","event":"didReceiveSettings","payload":{coordinates,isInMultiAction,settings}}
  static nlohmann::json DidReceiveSettings(const std::string& context, const KeyRegistry::Key& key);

 private:
  KeyRegistry& keys;
  std::atomic<bool> answersGlobalSettings{true};
};
