/*
 * Sends each decided key either to the typed-number buffer or to the command target, and reports
 * whether it was consumed. The buffer calls back into the target to cue.
 */
#include "engine/key_handler.h"

namespace cdk {

KeyHandler::KeyHandler(KeyCommandTarget& target, Scheduler* scheduler)
    : target_(target), typed_([this](const QString& number) { target_.cueRollWithNumber(number); }, scheduler) {}

bool KeyHandler::keyDown(const KeyPress& key) {
  const KeyCommand command = decideKey(key);
  switch (command) {
    case KeyCommand::PassOn: return false;
    case KeyCommand::CueTypedNumber: typed_.cueNow(); return true;
    case KeyCommand::CueTypedNumberAndTake:
      // The number is cued before the take key is sent, never after it.
      typed_.cueNow();
      target_.programStartKey();
      return true;
    case KeyCommand::ClearTypedNumber: typed_.clear(); return true;
    case KeyCommand::AppendTypedCharacters: typed_.keyTyped(key.text); return true;
    default: target_.performKeyCommand(command); return true;
  }
}

}  // namespace cdk
