// "com.velquist.hushkey.unmute": unmutes the bound endpoint on release.
// Key state 0: live, 1: muted.
#pragma once

#include "Sources/actions/BaseMuteAction.h"

class UnmuteAction : public BaseMuteAction {
 public:
  using BaseMuteAction::BaseMuteAction;

  void MuteStateDidChange(bool isMuted) override;
  void DoAction() override;
};
