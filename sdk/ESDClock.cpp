#include "sdk/ESDClock.h"

#include <utility>

#include "sdk/ESDWebSocket.h"

namespace {

class SteadyClock final : public ESDClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }

  std::unique_ptr<Timer> RunAfter(asio::io_context& io, Duration delay,
                                  std::function<void()> task) override {
    return std::make_unique<AsioTimer>(io, delay, std::move(task));
  }

 private:
  class AsioTimer final : public Timer {
   public:
    AsioTimer(asio::io_context& io, Duration delay, std::function<void()> task)
        : timer_(io, delay), live_(std::make_shared<bool>(true)) {
      // Runs on the I/O thread. A wait that has completed cannot be cancelled
      // any more, so the handler also checks that its timer still lives.
      timer_.async_wait([live = std::weak_ptr<bool>(live_),
                         task = std::move(task)](const asio::error_code& error) {
        if (!error && !live.expired()) {
          task();
        }
      });
    }

   private:
    asio::steady_timer timer_;
    std::shared_ptr<bool> live_;
  };
};

SteadyClock& Steady() {
  static auto* clock = new SteadyClock();  // outlives static destruction
  return *clock;
}

ESDClock* installed = nullptr;

}  // namespace

ESDClock& ESDClock::Current() { return installed != nullptr ? *installed : Steady(); }

void ESDClock::Install(ESDClock* clock) { installed = clock; }
