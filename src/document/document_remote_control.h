#pragma once
// The remote control of a show window, as the document sees it.
//
// The remote side builds on the document, so the document holds it through
// this interface; the program installs the factory that makes one for each
// show window as it loads. Without a factory (tests of the document alone) a
// show has no remote control.

#include <functional>
#include <memory>

class QWidget;

namespace cdk {

class MyDocument;

class DocumentRemoteControl {
 public:
  virtual ~DocumentRemoteControl() = default;
  // 0.01 s after the show window loaded: the remembered mode comes back and
  // the set-up sheet shows it on sheetParent.
  virtual void restoreNetworkMode(QWidget* sheetParent) = 0;
  // The set-up sheet, from the menu.
  virtual void openSetupRemoteWindow(QWidget* sheetParent) = 0;
  // The document's clean-up: listeners closed, pending remote takes dropped.
  virtual void cleanUp() = 0;
  // The status line for the show's main window (the window takes it over).
  virtual QWidget* statusField() const = 0;
  // A show-sync server drives the show.
  virtual bool remoteActive() const { return false; }

  using Factory = std::function<std::unique_ptr<DocumentRemoteControl>(MyDocument& document)>;
  static void setFactory(Factory factory);
  // The installed factory's remote control for document, or null.
  static std::unique_ptr<DocumentRemoteControl> make(MyDocument& document);
};

}  // namespace cdk
