#pragma once
// The command field of the show window: a text field whose editing keys
// drive the show. Return takes, Escape ends all, the up and down arrows cue
// the previous or next clip and the left arrow clears the preview. The text
// typed so far is committed first; the command then goes to the frontmost
// document. Every key but Return also gets the field's normal handling.

#include <QLineEdit>

namespace cdk {

class InputField : public QLineEdit {
  Q_OBJECT
 public:
  explicit InputField(QWidget* parent = nullptr);

  // The document command of an editing key ("programStartKey:", ...), or an
  // empty text; handled says whether the field stops there.
  struct Command {
    QString action;
    bool handled = false;
  };
  static Command commandForKey(int key);

 signals:
  // The pending text, committed before a command is sent.
  void textCommitted(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace cdk
