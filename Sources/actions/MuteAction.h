// "com.velquist.hushkey.mute": mutes the bound endpoint on release.
// Key state 0: muted, 1: live.
#pragma once

#include "Sources/actions/BaseMuteAction.h"

class MuteAction : public BaseMuteAction {
 public:
  using BaseMuteAction::BaseMuteAction;

  void MuteStateDidChange(bool isMuted) override;
  void DoAction() override;
};
