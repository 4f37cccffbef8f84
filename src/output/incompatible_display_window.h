#pragma once
// The window that tells the operator the second display cannot carry the
// program output; its one action ends its modal run.

#include <QDialog>

namespace cdk {

class IncompatibleDisplayWindow : public QDialog {
  Q_OBJECT
 public:
  explicit IncompatibleDisplayWindow(QWidget* parent = nullptr);
  // The Quit button: ends the modal run (the caller then terminates).
  void quit();
};

}  // namespace cdk
