#pragma once
// The show window's key handling: each key press is decided by the keyboard
// map (key_map.h) and carried out on a target, the document. Typed digits
// and letters collect in a TypedNumber that the target cues by number.
//
//   Return / Enter   the typed number is cued at once (if any), then, unless
//                    the key is a repeat, the take key
//   Delete           the typed number is forgotten
//   any other key    its text joins the typed number (keys without text
//                    change nothing)
//   mapped commands  performKeyCommand()
//   not ours         keyDown() answers false: the caller hands the event on

#include "engine/key_map.h"
#include "engine/typed_number.h"

namespace cdk {

class KeyCommandTarget {
 public:
  virtual ~KeyCommandTarget() = default;
  // Cue the first roll, in index order, whose number matches (the typed
  // number; never empty).
  virtual void cueRollWithNumber(const QString& number) = 0;
  // The take key (programStartKey:).
  virtual void programStartKey() = 0;
  // Every other command of the map.
  virtual void performKeyCommand(KeyCommand command) = 0;
};

class KeyHandler {
 public:
  explicit KeyHandler(KeyCommandTarget& target, Scheduler* scheduler = nullptr);

  // True when the key was the map's; false when it is to be passed on.
  bool keyDown(const KeyPress& key);
  bool keyDown(const QKeyEvent& event) { return keyDown(keyPressFromEvent(event)); }

  TypedNumber& typedNumber() { return typed_; }
  const TypedNumber& typedNumber() const { return typed_; }

 private:
  KeyCommandTarget& target_;
  TypedNumber typed_;
};

}  // namespace cdk
