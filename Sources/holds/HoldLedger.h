// Which key holds keep which endpoints changed, so that holds of several
// keys that overlap on one endpoint give it back, when the last of them
// ends, the state it had before the first began.
//
// Holds on an endpoint stack up: each records the state it gave the
// endpoint. When one ends, the endpoint takes the state of the hold below it
// (none below: the state before the first), but only while it still shows
// the state of the top hold; a change from outside (another program, a key
// that is not holding) stands, and the holds below it then own nothing.
//
//   const auto hold = ledger.NewHold();
//   if (ledger.Took(hold, id, /*before=*/true, /*muted=*/false)) ...  // unmuted by the press
//   if (auto restore = ledger.Restoration(hold, id, ReadMuted(id))) SetMuted(id, *restore);
//   if (ledger.GivesLevelBack(hold, id, now)) GiveLevelBack(levels, id);  // a hard mute's
//   ledger.Ended(hold, id, /*now=*/the state read before the restoration);
//
// Used on the I/O thread only, like the actions that share it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class HoldLedger {
 public:
  using HoldId = uint64_t;

  // Hears when a hold comes to own `id` (an endpoint, or an app session's
  // ledger key), with what the holds must give back, and when no hold owns
  // it any more. Called on the I/O thread, inside the ledger's calls.
  class Observer {
   public:
    virtual ~Observer() = default;
    // `muted`: the flag to give back; `hard`: a hard key's hold, whose level
    // follows the flag.
    virtual void HoldBegan(const std::string& id, bool muted, bool hard) = 0;
    virtual void HoldsEnded(const std::string& id) = 0;
  };
  void SetObserver(Observer* heard) { observer = heard; }

  HoldId NewHold() { return ++holdsMade; }

  // `hold` found `id` in state `before` and left it `muted`; `tookLevel`:
  // it also took the level to 0 (a hard mute). Returns whether the hold owns
  // `id` now: when it changed it, or when other holds keep it as it is (it
  // joins them). A hold that found an endpoint changed from outside since the
  // top hold set it starts the stack afresh.
  // `hard`: the key is a hard-muting one (for the observer).
  bool Took(HoldId hold, const std::string& id, bool before, bool muted, bool tookLevel = false,
            bool hard = false);

  // The state that ending `hold` asks `id`, which reads `now`, to take, or
  // nothing to change. Does not end the hold.
  std::optional<bool> Restoration(HoldId hold, const std::string& id, bool now) const;

  // Whether ending `hold`, with `id` reading `now`, is to give `id` back the
  // level that a hold of its stack took: when the stack goes with it (it is
  // the last hold, or the flag was changed from outside). Call before Ended.
  bool GivesLevelBack(HoldId hold, const std::string& id, bool now) const;

  // `hold` no longer owns `id`; `now` is what `id` read before its
  // restoration was made.
  void Ended(HoldId hold, const std::string& id, bool now);

  // `hold` gives `id` up and keeps the change it made (a tap of a key that
  // toggles): the change stands like one made from outside.
  void Forget(HoldId hold, const std::string& id);

  // Whether any hold owns `id`.
  bool IsHeld(const std::string& id) const { return stacks.count(id) > 0; }

 private:
  // Oldest first, each with the state it set.
  using Holders = std::vector<std::pair<HoldId, bool>>;
  struct Stack {
    bool before = false;  // before the first hold
    Holders holders;
    bool levelTaken = false;  // a hold took the level to 0
    bool hard = false;        // a hold of a hard-muting key joined
  };

  static Holders::const_iterator Find(const Stack& stack, HoldId hold);
  // `hold` leaves `id`'s stack; the whole stack goes when `voids` says so.
  void Leave(HoldId hold, const std::string& id,
             const std::function<bool(const Stack&, Holders::const_iterator)>& voids);

  void Erase(std::map<std::string, Stack>::iterator stack);

  HoldId holdsMade = 0;
  std::map<std::string, Stack> stacks;
  Observer* observer = nullptr;
};
