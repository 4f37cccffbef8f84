/*
 * Copies what the platform reports about a screen and its modes into records, working out the
 * texts, colour and flags once so that the getters only return stored values. Display::setScreen
 * makes a DisplayMode for each reported mode and has it fill itself through setModeDictionary.
 */
#include "output/display_records.h"

namespace cdk {

void DisplayMode::setModeDictionary(const DisplayModeInfo& m) {
  dictionary_ = m;
  resolution_ = QStringLiteral("%1 x %2").arg(m.width).arg(m.height);
  // In single precision, as the list has always shown it.
  aspectRatio_ = m.height > 0 ? QString::asprintf("%0.3f", double(float(m.width) / float(m.height))) : QString();
  isValid_ = m.bitsPerPixel >= 16;
  textColor_ = isValid_ ? QColor(Qt::black) : QColor(Qt::gray);
  error_ = isValid_ ? QString() : QString::fromLatin1(kColorDepthTooLow);
  colorDepthIsMillions_ = m.bitsPerPixel == 32;
}

void Display::setScreen(const ScreenRecord& s) {
  number_ = s.number;
  screen_ = s.screen;
  info_ = s.info;
  displayID_ = s.displayID();
  quartzExtreme_ = ScreenProvider::main().openGLAccelerated(s.number);
  DisplayModeSource& source = DisplayModeSource::main();
  vendorNumber_ = source.vendorNumber(displayID_);
  // The logical unit: the screen's place in the list.
  displayUnitNumber_ = quint32(s.number);
  // Emptied first, so setting a screen again replaces the modes instead of adding to them.
  modes_.clear();
  for (const DisplayModeInfo& m : source.modes(displayID_)) {
    auto mode = std::make_shared<DisplayMode>();
    mode->setModeDictionary(m);
    modes_.append(mode);
  }
}

}  // namespace cdk
