// The ledger's stacking rules on their own, without any endpoint.
#include "Sources/holds/HoldLedger.h"

#include <gtest/gtest.h>

namespace {

const std::string kMic = "mic";

TEST(HoldLedgerTest, LastHoldToEndGivesBackTheStateFromBeforeTheFirst) {
  HoldLedger ledger;
  const auto talk = ledger.NewHold();
  const auto cough = ledger.NewHold();
  ASSERT_TRUE(ledger.Took(talk, kMic, /*before=*/true, /*muted=*/false));
  ASSERT_TRUE(ledger.Took(cough, kMic, false, true));
  // The top ends: the hold below gets its state back.
  EXPECT_EQ(ledger.Restoration(cough, kMic, true).flag, std::optional<bool>(false));
  ledger.Ended(cough, kMic, true);
  EXPECT_EQ(ledger.Restoration(talk, kMic, false).flag, std::optional<bool>(true));
  ledger.Ended(talk, kMic, false);
  EXPECT_FALSE(ledger.IsHeld(kMic));
}

TEST(HoldLedgerTest, HoldBelowTheTopEndsWithoutChangingTheEndpoint) {
  HoldLedger ledger;
  const auto talk = ledger.NewHold();
  const auto cough = ledger.NewHold();
  ledger.Took(talk, kMic, true, false);
  ledger.Took(cough, kMic, false, true);
  EXPECT_EQ(ledger.Restoration(talk, kMic, true).flag, std::nullopt);
  ledger.Ended(talk, kMic, true);
  EXPECT_EQ(ledger.Restoration(cough, kMic, true).flag, std::nullopt) << "muted before the first";
}

TEST(HoldLedgerTest, HoldThatChangedNothingJoinsOnlyAHeldEndpoint) {
  HoldLedger ledger;
  const auto first = ledger.NewHold();
  const auto second = ledger.NewHold();
  EXPECT_FALSE(ledger.Took(first, kMic, false, false)) << "owns nothing";
  ledger.Took(first, kMic, true, false);
  EXPECT_TRUE(ledger.Took(second, kMic, false, false)) << "keeps it live with the first";
  ledger.Ended(first, kMic, false);
  EXPECT_EQ(ledger.Restoration(second, kMic, false).flag, std::optional<bool>(true));
}

TEST(HoldLedgerTest, ChangeFromOutsideVoidsTheOlderClaims) {
  HoldLedger ledger;
  const auto first = ledger.NewHold();
  const auto second = ledger.NewHold();
  ledger.Took(first, kMic, true, false);
  // Muted from outside, then a second hold unmutes it again.
  ASSERT_TRUE(ledger.Took(second, kMic, true, false));
  ledger.Ended(first, kMic, false);
  EXPECT_EQ(ledger.Restoration(second, kMic, false).flag, std::optional<bool>(true));
  // Found changed at its end: the change stands and the entry goes.
  const auto third = ledger.NewHold();
  ledger.Took(third, kMic, true, false);
  EXPECT_EQ(ledger.Restoration(third, kMic, true).flag, std::nullopt);
  ledger.Ended(third, kMic, true);
  EXPECT_FALSE(ledger.IsHeld(kMic));
}

TEST(HoldLedgerTest, ForgottenTopKeepsItsChangeForEveryone) {
  HoldLedger ledger;
  const auto talk = ledger.NewHold();
  const auto tap = ledger.NewHold();
  ledger.Took(talk, kMic, true, false);
  ledger.Took(tap, kMic, false, true);
  ledger.Forget(tap, kMic);
  EXPECT_EQ(ledger.Restoration(talk, kMic, true).flag, std::nullopt);
  EXPECT_FALSE(ledger.IsHeld(kMic));
}

// The level of a stack with a hard-muting hold follows the flag that each
// end leaves: up while a hold keeps it live, 0 when the stack leaves it muted.
TEST(HoldLedgerTest, AHardStacksLevelFollowsTheFlagEachEndLeaves) {
  using Level = HoldLedger::Level;
  const struct {
    const char* name;
    bool before, firstMuted, firstHard, secondMuted, secondHard;
    bool firstEndsFirst;
    Level atFirstEnd, atLastEnd;
  } cases[] = {
      {"two hard talks", true, false, true, false, true, true, Level::GiveBack, Level::Take},
      {"hard talk under plain talk", true, false, true, false, false, true, Level::GiveBack,
       Level::Take},
      {"hard mute over hard talk ends first", true, false, true, true, true, false, Level::GiveBack,
       Level::Take},
      {"hard talk under hard mute ends first", true, false, true, true, true, true, Level::Take,
       Level::Take},
      {"hard talk on a flag-muted endpoint", true, false, true, false, false, false,
       Level::GiveBack, Level::Take},
      {"plain holds only", true, false, false, true, false, false, Level::Keep, Level::Keep},
      {"hard mute on a live endpoint", false, true, true, true, false, false, Level::Take,
       Level::GiveBack},
  };
  for (const auto& c : cases) {
    HoldLedger ledger;
    const auto first = ledger.NewHold();
    const auto second = ledger.NewHold();
    ASSERT_TRUE(ledger.Took(first, kMic, c.before, c.firstMuted, c.firstHard)) << c.name;
    bool now = c.firstMuted;
    if (ledger.Took(second, kMic, now, c.secondMuted, c.secondHard)) {
      now = c.secondMuted;
    }
    for (const auto hold : c.firstEndsFirst ? std::vector<HoldLedger::HoldId>{first, second}
                                            : std::vector<HoldLedger::HoldId>{second, first}) {
      const HoldLedger::Step step = ledger.Restoration(hold, kMic, now);
      const bool last = ledger.IsHeld(kMic) && hold == (c.firstEndsFirst ? second : first);
      EXPECT_EQ(step.level, last ? c.atLastEnd : c.atFirstEnd) << c.name;
      if (step.flag) {
        now = *step.flag;
        ledger.Set(hold, kMic, now);
      }
      ledger.Ended(hold, kMic);
    }
    EXPECT_EQ(now, c.before) << c.name;
    EXPECT_FALSE(ledger.IsHeld(kMic)) << c.name;
  }
}

// A hard talk hold that found the endpoint live at 0 gave a level back; its
// end leaves it at 0 again, as it found it.
TEST(HoldLedgerTest, AStackThatFoundTheEndpointLiveAtZeroLeavesItSo) {
  HoldLedger ledger;
  const auto talk = ledger.NewHold();
  ledger.Took(talk, kMic, /*before=*/false, /*muted=*/false, /*hard=*/true);
  EXPECT_EQ(ledger.LevelNow(kMic), HoldLedger::Level::GiveBack);
  ledger.FoundLiveAtZero(kMic);
  const HoldLedger::Step step = ledger.Restoration(talk, kMic, false);
  EXPECT_EQ(step.flag, std::nullopt);
  EXPECT_EQ(step.level, HoldLedger::Level::Take);
}

// A retry after a failed level step finds the flag its first try set, and
// still owes the level.
TEST(HoldLedgerTest, ARetryFindsItsOwnFlagAndStillTakesTheLevel) {
  HoldLedger ledger;
  const auto talk = ledger.NewHold();
  ledger.Took(talk, kMic, /*before=*/true, /*muted=*/false, /*hard=*/true);
  const HoldLedger::Step first = ledger.Restoration(talk, kMic, false);
  ASSERT_EQ(first.flag, std::optional<bool>(true));
  ledger.Set(talk, kMic, true);
  // The level step failed: no Ended.
  const HoldLedger::Step retry = ledger.Restoration(talk, kMic, true);
  EXPECT_EQ(retry.flag, std::nullopt);
  EXPECT_EQ(retry.level, HoldLedger::Level::Take);
}

// A change heard during the holds stands, also one back to the held value;
// a live flag under a hard hold's level 0 gets its level back.
TEST(HoldLedgerTest, AHeardChangeStandsAlsoWhenItComesBackToTheHeldValue) {
  HoldLedger ledger;
  const auto cough = ledger.NewHold();
  ledger.Took(cough, kMic, /*before=*/false, /*muted=*/true, /*hard=*/true);
  EXPECT_EQ(ledger.Notified(kMic, true), HoldLedger::Level::Keep) << "the hold's own change";
  EXPECT_TRUE(ledger.IsHeld(kMic));
  EXPECT_EQ(ledger.Heard(kMic, true), HoldLedger::Level::Keep);
  EXPECT_FALSE(ledger.IsHeld(kMic));
  EXPECT_EQ(ledger.Restoration(cough, kMic, true).flag, std::nullopt);

  const auto again = ledger.NewHold();
  ledger.Took(again, kMic, false, true, true);
  EXPECT_EQ(ledger.Notified(kMic, false), HoldLedger::Level::GiveBack);
  EXPECT_EQ(ledger.Restoration(again, kMic, false).flag, std::nullopt);
}

}  // namespace
