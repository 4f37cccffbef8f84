#pragma once
// The start panel shown while no show is open: new show, open show, open the
// last show. Closing it asks the application to quit.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace cdk {

class StartPanel : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> newDocument, openDocument, openLastPath, close;
  };
  StartPanel(const QString& appDisplayName, Actions actions, QWidget* parent = nullptr);

  // Shows the last show's file (or that there is none) and enables its button.
  void setLastURL(const QString& path);
  void redraw();
  void centerOnScreen();

  QPushButton* newButton() const { return newButton_; }
  QPushButton* openButton() const { return openButton_; }
  QPushButton* openLastButton() const { return openLastButton_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  Actions actions_;
  QLabel* lastLabel_;
  QPushButton* newButton_;
  QPushButton* openButton_;
  QPushButton* openLastButton_;
};

class AboutPanel : public QWidget {
  Q_OBJECT
 public:
  explicit AboutPanel(const QString& appDisplayName, QWidget* parent = nullptr);
  void centerOnScreen();
};

}  // namespace cdk
