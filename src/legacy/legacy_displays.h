#pragma once
// The legacy program's screens at the application level. It keeps no list
// of screens to compare: every screen notice with two or more screens
// captures the second display again and goes on to every open show, which
// filters the change itself (by screen 1's frame and depth). One screen:
// nothing is captured or released. Three or more: the operator is told in
// the program's tinted alert and the program ends.

#include <QObject>

namespace cdk {

class Application;
class DisplayCapture;
class DocumentController;
class ScreenProvider;

namespace legacy {

inline constexpr const char* kMoreThanTwoScreensMessage = "More than two outputs detected.";
inline constexpr const char* kMoreThanTwoScreensInfo =
    "Cuedeck is designed for use with two outputs, one for the interface and one for the Program Output Video.  "
    "Please remove (or disable) unused output and restart Cuedeck.";

// The user defaults a first start finds: the full-screen interface on, the
// show log off (values already there are kept).
void registerLegacyDefaults();

// The legacy capture: one screen (or none) leaves a capture made earlier;
// two capture the second display; more tell the operator in the tinted
// alert and end the program.
void captureLegacyDisplay(ScreenProvider& screens, DisplayCapture& capture, Application& application);

class LegacyDisplayRule : public QObject {
  Q_OBJECT
 public:
  // Null members: the process's own. Captures at once and then follows the
  // screen notices.
  struct Services {
    ScreenProvider* screens = nullptr;
    DisplayCapture* capture = nullptr;
    DocumentController* documents = nullptr;
    Application* application = nullptr;
  };
  explicit LegacyDisplayRule(Services services, QObject* parent = nullptr);

  void captureDisplay();
  void displaysChangedNotification();

 private:
  ScreenProvider& screens() const;
  DisplayCapture& capture() const;
  DocumentController& documents() const;
  Application& application() const;
  Services services_;
};

}  // namespace legacy
}  // namespace cdk
