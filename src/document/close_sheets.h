#pragma once
// The sheets of the close question. Each action sets the sheet's answer,
// orders the sheet out and ends its modal run; the document reads the answer
// once the run is over.

#include <QDialog>

class QLabel;
class QPushButton;

namespace cdk {

class SaveChangesWindow : public QDialog {
  Q_OBJECT
 public:
  enum Result { Save = 0, DontSave = 1, Cancel = 2 };
  explicit SaveChangesWindow(QWidget* parent = nullptr);
  int result() const { return result_; }
  void setResult(int r) { result_ = r; }

  void save();
  void dontSave();
  void cancelQuit();

  QPushButton* saveButton() const { return save_; }
  QPushButton* dontSaveButton() const { return dontSave_; }
  QPushButton* cancelButton() const { return cancel_; }

  // While a clip is on air (onAir; clip is its name, possibly empty) the
  // question says so and Cancel is its default button: Return, the Take key,
  // must never close the program output.
  void setOnAir(bool onAir, const QString& clip = {});
  QString alertText() const;

 protected:
  void reject() override { cancelQuit(); }

 private:
  void finish(int r);
  int result_ = Cancel;
  QLabel* text_ = nullptr;
  QPushButton *save_, *dontSave_, *cancel_;
};

class ConfirmClose : public QDialog {
  Q_OBJECT
 public:
  explicit ConfirmClose(QWidget* parent = nullptr);
  bool shouldClose() const { return shouldClose_; }
  void okay();
  void cancel();
  QPushButton* okayButton() const { return okay_; }
  QPushButton* cancelButton() const { return cancel_; }

  // As SaveChangesWindow::setOnAir.
  void setOnAir(bool onAir, const QString& clip = {});
  QString alertText() const;

 protected:
  void reject() override { cancel(); }

 private:
  void finish(bool yes);
  bool shouldClose_ = false;
  QLabel* text_ = nullptr;
  QPushButton *okay_, *cancel_;
};

// Kept with the other close sheets; nothing in the program shows it.
class ShouldCloseToOpen : public QDialog {
  Q_OBJECT
 public:
  explicit ShouldCloseToOpen(QWidget* parent = nullptr);
  void setName(const QString& name);
  QString alertText() const;
  bool shouldOpen() const { return shouldOpen_; }
  void okay();
  void cancel();

 protected:
  void reject() override { cancel(); }

 private:
  void finish(bool yes);
  QLabel* alertText_;
  bool shouldOpen_ = false;
};

}  // namespace cdk
