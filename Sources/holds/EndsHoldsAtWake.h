// A key whose holds end at a wake. The plug-in ends every key's holds before
// any key mutes for "muteOnStart", so that no hold's end undoes that mute,
// whatever order the keys are visited in. Called on the I/O thread.
#pragma once

class EndsHoldsAtWake {
 public:
  virtual void EndHoldsAtWake() = 0;

 protected:
  ~EndsHoldsAtWake() = default;
};
