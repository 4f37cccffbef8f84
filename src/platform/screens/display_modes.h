#pragma once
// The modes of a display and switching between them.
//
// A display is told by its display id (the XRandR output of a screen, see
// ScreenInfo::displayId). Its modes are the ones its output lists, in
// XRandR's order; a switch sets the output's CRTC to one of them and is kept
// by the X server after the program quits. Main thread only.

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace cdk {

// One mode of a display, as the display configuration lists it.
struct DisplayModeInfo {
  quint32 mode = 0;         // the mode's number (its XRandR id)
  QString name;
  int width = 0;            // pixels
  int height = 0;
  int bitsPerPixel = 0;     // of the screen's root depth: 24-bit colour is 32
  double refreshRate = 0;   // Hz; 0 when the timings do not tell
  bool interlaced = false;
  bool doubleScan = false;
  bool stretched = false;   // never set by XRandR; kept for the records
  bool television = false;  // never set by XRandR; kept for the records
};

// Refresh rate of a mode from its timings: dot clock / (htotal * vtotal),
// twice that for an interlaced mode (each refresh draws half the lines), half
// for a double-scanned one (each line is drawn twice). 0 when a total is 0.
double modeRefreshRate(double dotClockHz, unsigned hTotal, unsigned vTotal, bool interlaced, bool doubleScan);

// The mode a request for width x height at refreshRate Hz and at least
// bitsPerPixel gets, the way a display's "best mode for these parameters"
// is chosen: a mode of exactly that size first; else the smallest mode
// (by area) that covers it; else the largest mode there is. Among modes of
// that size, the one whose refresh is nearest refreshRate, then the deepest.
// Modes shallower than bitsPerPixel are passed over while deeper ones exist.
// Nothing for an empty list or a size that is not positive.
std::optional<DisplayModeInfo> bestModeFor(const QList<DisplayModeInfo>& modes, int width, int height,
                                           double refreshRate, int bitsPerPixel);

class DisplayModeSource {
 public:
  virtual ~DisplayModeSource() = default;

  // The display's modes (empty for an unknown display).
  virtual QList<DisplayModeInfo> modes(quint32 displayId) const = 0;
  // The mode the display shows now, if it shows one.
  virtual std::optional<DisplayModeInfo> currentMode(quint32 displayId) const = 0;
  // The display's size in pixels now (empty when unknown or off).
  virtual QSize pixelSize(quint32 displayId) const = 0;
  // The display's vendor number (from its EDID), 0 when it has none.
  virtual quint32 vendorNumber(quint32 displayId) const = 0;
  // Switches the display to one of its own modes; false when the display or
  // the mode is unknown or the server refused. The display keeps the mode
  // after the program quits.
  virtual bool switchToMode(quint32 displayId, quint32 mode) = 0;

  // The process's source (XRandR on the program's own X connection unless a
  // test installed another). Main thread only.
  static DisplayModeSource& main();
  // Installs s (not owned); null goes back to the default.
  static void setMain(DisplayModeSource* s);
  static void clearMain(DisplayModeSource* s);
};

// XRandR, on the X connection Qt uses, or on a connection of its own to a
// named server (tests that switch a server nobody else uses).
class RandrModeSource : public DisplayModeSource {
 public:
  RandrModeSource();
  // Opens its own connection to that display (":5"); valid() says whether
  // it could.
  explicit RandrModeSource(const QString& displayName);
  ~RandrModeSource() override;
  RandrModeSource(const RandrModeSource&) = delete;
  RandrModeSource& operator=(const RandrModeSource&) = delete;

  bool valid() const;
  // Every connected output that drives a CRTC, screen by screen.
  QList<quint32> connectedOutputs() const;

  QList<DisplayModeInfo> modes(quint32 displayId) const override;
  std::optional<DisplayModeInfo> currentMode(quint32 displayId) const override;
  QSize pixelSize(quint32 displayId) const override;
  quint32 vendorNumber(quint32 displayId) const override;
  bool switchToMode(quint32 displayId, quint32 mode) override;

  // Makes a mode of that size and refresh (simple timings) and adds it to
  // the display's list; 0 when that failed. Under Xvfb the only modes are
  // the screen's own and the ones a client adds.
  quint32 addMode(quint32 displayId, int width, int height, double refreshRate, const QString& name);
  // Takes a mode added here off the display's list and destroys it.
  void removeMode(quint32 displayId, quint32 mode);

 private:
  void* display() const;
  void* own_ = nullptr;
  bool named_ = false;  // a connection of its own was asked for
};

}  // namespace cdk
