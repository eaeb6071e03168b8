// Whether the host is still placing the keys that the plug-in started with.
// At start the host sends "willAppear" for each key of the current page; a
// page change, a profile switch or a folder opened begins with the keys of
// the page before leaving ("willDisappear"), so the first key to leave ends
// the start. Keys that first appear after that are not muted by "Mute at
// start".
//
//   StartPhase start;
//   start.IsOver();  // false
//   start.End();     // the first "willDisappear"
//
// Used on the I/O thread only, like the actions that share it.
#pragma once

class StartPhase {
 public:
  bool IsOver() const { return over; }
  void End() { over = true; }

 private:
  bool over = false;
};
