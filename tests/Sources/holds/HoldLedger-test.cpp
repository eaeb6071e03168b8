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
  EXPECT_EQ(ledger.Restoration(cough, kMic, true), std::optional<bool>(false));
  ledger.Ended(cough, kMic, true);
  EXPECT_EQ(ledger.Restoration(talk, kMic, false), std::optional<bool>(true));
  ledger.Ended(talk, kMic, false);
  EXPECT_FALSE(ledger.IsHeld(kMic));
}

TEST(HoldLedgerTest, HoldBelowTheTopEndsWithoutChangingTheEndpoint) {
  HoldLedger ledger;
  const auto talk = ledger.NewHold();
  const auto cough = ledger.NewHold();
  ledger.Took(talk, kMic, true, false);
  ledger.Took(cough, kMic, false, true);
  EXPECT_EQ(ledger.Restoration(talk, kMic, true), std::nullopt);
  ledger.Ended(talk, kMic, true);
  EXPECT_EQ(ledger.Restoration(cough, kMic, true), std::nullopt) << "muted before the first";
}

TEST(HoldLedgerTest, HoldThatChangedNothingJoinsOnlyAHeldEndpoint) {
  HoldLedger ledger;
  const auto first = ledger.NewHold();
  const auto second = ledger.NewHold();
  EXPECT_FALSE(ledger.Took(first, kMic, false, false)) << "owns nothing";
  ledger.Took(first, kMic, true, false);
  EXPECT_TRUE(ledger.Took(second, kMic, false, false)) << "keeps it live with the first";
  ledger.Ended(first, kMic, false);
  EXPECT_EQ(ledger.Restoration(second, kMic, false), std::optional<bool>(true));
}

TEST(HoldLedgerTest, ChangeFromOutsideVoidsTheOlderClaims) {
  HoldLedger ledger;
  const auto first = ledger.NewHold();
  const auto second = ledger.NewHold();
  ledger.Took(first, kMic, true, false);
  // Muted from outside, then a second hold unmutes it again.
  ASSERT_TRUE(ledger.Took(second, kMic, true, false));
  ledger.Ended(first, kMic, false);
  EXPECT_EQ(ledger.Restoration(second, kMic, false), std::optional<bool>(true));
  // Found changed at its end: the change stands and the entry goes.
  const auto third = ledger.NewHold();
  ledger.Took(third, kMic, true, false);
  EXPECT_EQ(ledger.Restoration(third, kMic, true), std::nullopt);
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
  EXPECT_EQ(ledger.Restoration(talk, kMic, true), std::nullopt);
  EXPECT_FALSE(ledger.IsHeld(kMic));
}

}  // namespace

namespace {

// A hard mute's level goes back with the last hold of the stack, whichever
// hold took it, and never while another hold still keeps the endpoint.
TEST(HoldLedgerTest, TheTakenLevelGoesBackWhenTheStackEnds) {
  HoldLedger ledger;
  const auto hard = ledger.NewHold();
  const auto plain = ledger.NewHold();
  ASSERT_TRUE(ledger.Took(hard, kMic, /*before=*/false, /*muted=*/true, /*tookLevel=*/true));
  ASSERT_TRUE(ledger.Took(plain, kMic, true, true));
  EXPECT_FALSE(ledger.GivesLevelBack(hard, kMic, true)) << "the plain hold still keeps it";
  ledger.Ended(hard, kMic, true);
  EXPECT_TRUE(ledger.GivesLevelBack(plain, kMic, true));
  ledger.Ended(plain, kMic, true);
  EXPECT_FALSE(ledger.IsHeld(kMic));
}

TEST(HoldLedgerTest, AHoldThatOnlyTookTheLevelOwnsTheEndpoint) {
  HoldLedger ledger;
  const auto hard = ledger.NewHold();
  // Muted already, but at a level: the hard mute took the level alone.
  ASSERT_TRUE(ledger.Took(hard, kMic, true, true, /*tookLevel=*/true));
  EXPECT_EQ(ledger.Restoration(hard, kMic, true), std::nullopt) << "the flag stays";
  EXPECT_TRUE(ledger.GivesLevelBack(hard, kMic, true));
}

TEST(HoldLedgerTest, ALevelGoesBackAlsoWhenTheFlagWasChangedFromOutside) {
  HoldLedger ledger;
  const auto hard = ledger.NewHold();
  const auto plain = ledger.NewHold();
  ledger.Took(hard, kMic, false, true, true);
  ledger.Took(plain, kMic, true, true);
  // Another program unmuted it: the flag stands, the level was still taken.
  EXPECT_EQ(ledger.Restoration(hard, kMic, false), std::nullopt);
  EXPECT_TRUE(ledger.GivesLevelBack(hard, kMic, false));
  // No hold of the stack took a level: nothing to give back.
  const auto other = ledger.NewHold();
  ledger.Took(other, "speaker", false, true);
  EXPECT_FALSE(ledger.GivesLevelBack(other, "speaker", true));
}

}  // namespace
