// Every debt that key holds keep on what they changed, endpoints and app
// sessions alike: the flag each hold set, the flag from before the first,
// and whether a hard-muting key is among them, so that its levels follow
// the flag. Holds of several keys that overlap on one endpoint give it back,
// when the last of them ends, the state it had before the first began.
//
// Holds on an endpoint stack up: each records the state it gave the
// endpoint. When one ends, the endpoint takes the state of the hold below it
// (none below: the state before the first). A change that no hold made
// (another key's press, a mute at start or at a wake, a notification from
// outside) is heard through Heard() and stands: the holds then own nothing
// there. Where no one told the ledger, an endpoint that reads otherwise than
// the holds left it counts as changed from outside too.
//
// Levels: while a stack with a hard-muting hold keeps an endpoint live, its
// level is up; when such a stack leaves it muted, its level is 0 with the
// level remembered for the next unmute (HardMute.h does both).
//
//   const auto hold = ledger.NewHold();
//   if (ledger.Took(hold, id, /*before=*/true, /*muted=*/false, /*hard=*/true)) ...
//   const HoldLedger::Step step = ledger.Restoration(hold, id, ReadMuted(id));
//   if (step.flag) { SetMuted(id, *step.flag); ledger.Set(hold, id, *step.flag); }
//   if (step.level == HoldLedger::Level::Take) TakeLevel(levels, id);
//   ledger.Ended(hold, id);
//
// Used on the I/O thread only, like the actions that share it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class HoldLedger {
 public:
  using HoldId = uint64_t;

  // What a hard mute's level is to do beside a flag.
  enum class Level { Keep, Take, GiveBack };
  // What ending a hold asks of an endpoint: the flag to set (none: as it
  // is), and the level.
  struct Step {
    std::optional<bool> flag;
    Level level = Level::Keep;
  };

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

  // `hold` found `id` in state `before` and left it `muted`; `hard`: its key
  // hard-mutes, so that the level follows the flag. Returns whether the hold
  // owns `id` now: when it changed it, when its key hard-mutes, or when other
  // holds keep it as it is (it joins them). A hold that finds an endpoint
  // changed from outside since the holds set it starts the stack afresh.
  bool Took(HoldId hold, const std::string& id, bool before, bool muted, bool hard = false);

  // What ending `hold` asks of `id`, which reads `now`. Does not end the
  // hold; an endpoint found otherwise than the holds left it is heard as
  // changed from outside, and the holds own nothing of it any more.
  Step Restoration(HoldId hold, const std::string& id, bool now);
  // `hold`'s restoration set `id` to `muted`: a retry of it finds its own change.
  void Set(HoldId hold, const std::string& id, bool muted);

  // The first hold of `id`'s stack found it live at level 0 and gave a
  // level back: the last end takes it to 0 again, as it was.
  void FoundLiveAtZero(const std::string& id);

  // `hold` no longer owns `id`, its restoration made (a top that ends has
  // left `id` in the state of the hold below it).
  void Ended(HoldId hold, const std::string& id);
  // The same; `now` was what `id` read (kept for callers that pass it).
  void Ended(HoldId hold, const std::string& id, bool /*now*/) { Ended(hold, id); }

  // `hold` gives `id` up and keeps the change it made (a tap of a key that
  // toggles): the change stands like one made from outside.
  void Forget(HoldId hold, const std::string& id);

  // A change of `id` to `muted` that no hold made: a press of a key, a mute at
  // start or at a wake. It stands: the holds own nothing of `id` any more.
  // Returns what the level is to do now: a hold's level 0 under a flag that
  // is live now is given back.
  Level Heard(const std::string& id, bool muted);
  // A notification that `id` reads `muted`. One that says what the holds
  // left it is their own change; any other is heard as a change.
  Level Notified(const std::string& id, bool muted);

  // What the holds ask of `id`'s level as they leave it now: it follows their
  // flag while a hard-muting hold is among them.
  Level LevelNow(const std::string& id) const;

  // Whether any hold owns `id`.
  bool IsHeld(const std::string& id) const { return stacks.count(id) > 0; }

 private:
  // Oldest first, each with the state it set.
  using Holders = std::vector<std::pair<HoldId, bool>>;
  struct Stack {
    bool before = false;  // before the first hold
    Holders holders;
    // The flag that the holds last gave the endpoint.
    bool left = false;
    // A hold of a hard-muting key is or was among them: the level follows.
    bool hard = false;
    // Live at level 0 before the first hold (see FoundLiveAtZero).
    bool liveAtZero = false;
  };

  using Stacks = std::map<std::string, Stack>;

  static Holders::const_iterator Find(const Stack& stack, HoldId hold);
  // A hold begins owning `id`, with `stack` saying what it is to give back;
  // and a hold no longer owns `id`. Every change of ownership goes through
  // these two.
  // `becameHard`: this hold is the first of a hard-muting key on `id`.
  void BeginsOwning(HoldId hold, const std::string& id, Stack& stack, bool muted,
                    bool becameHard = false);
  void StopsOwning(Stacks::iterator stack, Holders::const_iterator holder);
  // Every hold of `stack` stops owning its endpoint, and the stack goes.
  void Drop(Stacks::iterator stack);

  HoldId holdsMade = 0;
  Stacks stacks;
  Observer* observer = nullptr;
};
