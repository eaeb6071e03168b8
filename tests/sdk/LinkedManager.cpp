/*
 * Runs a connection manager on its own thread against a fake host: the host's port feeds the
 * manager, Start() spawns the runner, and the destructor closes the connection first so that Run()
 * can return and be joined.
 */
#include "LinkedManager.h"

LinkedManager::LinkedManager(ESDBasePlugin* plugin, const std::string& pluginUUID,
                             const std::string& registerEvent)
    : manager(host.Port(), pluginUUID, registerEvent, plugin) {}

LinkedManager::~LinkedManager() {
  host.CloseConnection();
  if (runner_.joinable()) {
    runner_.join();
  }
}

bool LinkedManager::Start() {
  runner_ = std::thread([this] {
    manager.Run();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      returned_ = true;
    }
    changed_.notify_all();
  });
  return host.WaitForConnection(kTimeout) && host.WaitForMessageCount(1, kTimeout);
}

bool LinkedManager::WaitForRunToReturn(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return returned_; });
}

std::vector<std::string> LinkedManager::WaitForTexts(size_t count) {
  // The registration text is message 0, so count later texts need count + 1 messages and the loop
  // starts at 1.
  host.WaitForMessageCount(count + 1, kTimeout);
  std::vector<std::string> texts;
  const std::vector<FakeHost::Message> messages = host.Messages();
  for (size_t i = 1; i < messages.size(); ++i) {
    texts.push_back(messages[i].text);
  }
  return texts;
}
