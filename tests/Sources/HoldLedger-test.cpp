// The ledger's stacking rules on their own, without any endpoint.
#include "Sources/HoldLedger.h"

#include <gtest/gtest.h>

namespace {

// Plays overlapping holds on one endpoint through the ledger and checks what each end would
// restore. A hold reports the state it found and the state it left through Took; at its end
// Restoration is asked first, with the state found now, and Ended then drops the claim. An empty
// Restoration means that the endpoint stays as it is.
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
  // With cough gone, talk is on top again and gives back the true that it found.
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
  // Cough inherits talk's earlier state, true; the endpoint is already muted, so nothing is left
  // to set.
  EXPECT_EQ(ledger.Restoration(cough, kMic, true), std::nullopt) << "muted before the first";
}

TEST(HoldLedgerTest, HoldThatChangedNothingJoinsOnlyAHeldEndpoint) {
  HoldLedger ledger;
  const auto first = ledger.NewHold();
  const auto second = ledger.NewHold();
  EXPECT_FALSE(ledger.Took(first, kMic, false, false)) << "owns nothing";
  ledger.Took(first, kMic, true, false);
  // The same false-to-false report was refused above, when nobody held the endpoint.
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
  // The second hold never ended. It left false but true is found here, which voids its claim, so
  // IsHeld is false once the third ends.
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
  // Talk never ended, yet forgetting the top dropped its claim too.
  EXPECT_FALSE(ledger.IsHeld(kMic));
}

}  // namespace
