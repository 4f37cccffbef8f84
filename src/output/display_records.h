#pragma once
// The records the display configuration lists: one Display per screen and
// one DisplayMode per mode a display offers.

#include "output/program_displays.h"
#include "platform/screens/display_modes.h"

#include <QColor>
#include <QList>
#include <QString>

#include <memory>

class QScreen;

namespace cdk {

class DisplayMode {
 public:
  static constexpr const char* kColorDepthTooLow = "Color Depth Too Low";

  // Fills every field from the platform's description of the mode.
  void setModeDictionary(const DisplayModeInfo& m);
  const DisplayModeInfo& modeDictionary() const { return dictionary_; }

  int width() const { return dictionary_.width; }
  int height() const { return dictionary_.height; }
  quint32 mode() const { return dictionary_.mode; }
  int depth() const { return dictionary_.bitsPerPixel; }
  double refreshRate() const { return dictionary_.refreshRate; }
  bool interlaced() const { return dictionary_.interlaced; }
  bool stretched() const { return dictionary_.stretched; }
  bool television() const { return dictionary_.television; }
  // "1920 x 1080".
  QString resolution() const { return resolution_; }
  // Width / height to three places ("1.778"); the show keeps the inverse.
  // Empty for a mode without height.
  QString aspectRatio() const { return aspectRatio_; }
  // Modes of fewer than 16 bits per pixel are listed, greyed, with an error.
  bool isValid() const { return isValid_; }
  QString error() const { return error_; }
  QColor textColor() const { return textColor_; }
  bool colorDepthIsMillions() const { return colorDepthIsMillions_; }

 private:
  DisplayModeInfo dictionary_;
  QString resolution_, aspectRatio_, error_;
  bool isValid_ = false, colorDepthIsMillions_ = false;
  QColor textColor_;
};

using DisplayModePtr = std::shared_ptr<DisplayMode>;

class Display {
 public:
  // Fills the record from the screen: its display id, whether it runs GL,
  // its vendor and unit numbers and one DisplayMode per mode its output
  // lists, in the output's order.
  void setScreen(const ScreenRecord& screen);

  int number() const { return number_; }
  void setNumber(int n) { number_ = n; }
  QScreen* screen() const { return screen_; }
  const ScreenInfo& info() const { return info_; }
  const QList<DisplayModePtr>& modes() const { return modes_; }
  bool quartzExtreme() const { return quartzExtreme_; }
  quint32 vendorNumber() const { return vendorNumber_; }
  quint32 displayUnitNumber() const { return displayUnitNumber_; }
  quint32 displayID() const { return displayID_; }

 private:
  int number_ = 0;
  QScreen* screen_ = nullptr;
  ScreenInfo info_;
  QList<DisplayModePtr> modes_;
  bool quartzExtreme_ = false;
  quint32 vendorNumber_ = 0, displayUnitNumber_ = 0, displayID_ = 0;
};

using DisplayPtr = std::shared_ptr<Display>;

}  // namespace cdk
