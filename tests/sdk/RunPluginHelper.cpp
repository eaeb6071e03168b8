// A plug-in executable for the entry's tests: the real RunPlugin and link,
// with a plugin that answers "sendToPlugin" by logging the translation of
// each key in the payload's "keys", so a test can see which language loaded.
#include "sdk/ESDBasePlugin.h"
#include "sdk/ESDLocalizedStrings.h"
#include "sdk/ESDLog.h"
#include "sdk/ESDMain.h"

namespace {

class TranslatingPlugin : public ESDBasePlugin {
 public:
  // Runs on the I/O thread.
  void HandleSendToPlugin(const std::string& /*action*/, const std::string& /*context*/,
                          const nlohmann::json& payload, const std::string& /*deviceId*/) override {
    for (const nlohmann::json& key : payload.at("keys")) {
      ESDLog::Write(__FILE__, ESDLocalizedStrings::Translate(key.get<std::string>()));
    }
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  auto* plugin = new TranslatingPlugin();  // lives until the process ends, like the link
  return RunPlugin(argc, argv, plugin);
}
