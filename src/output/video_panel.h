#pragma once
// VideoPanel: the borderless panel that carries the external program output
// over the second screen. It never becomes key or main (it takes no focus),
// does not hide when the application is inactive, sits above other windows
// (over the display capture's shield) and keeps the pointer hidden while it
// is over the output. Its content is the program view's own surface, shown
// as a top-level window on the output screen.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QScreen;
class QWindow;

namespace cdk {

class CDKVideoView;

class VideoPanel : public QObject {
  Q_OBJECT
 public:
  // "<program name> Program": the window a crew (and a test) finds the
  // program output by.
  static QString title();

  // The content rectangle before the panel is framed on its screen.
  explicit VideoPanel(const QRect& contentRect, QObject* parent = nullptr);
  ~VideoPanel() override;

  bool canBecomeMainWindow() const { return false; }
  bool canBecomeKeyWindow() const { return false; }
  bool acceptsFirstResponder() const { return false; }
  bool hidesOnDeactivate() const { return false; }

  // The view whose surface fills the panel; its surface is made on screen
  // when it has none yet.
  void setContentView(CDKVideoView* view, QScreen* screen);
  CDKVideoView* contentView() const { return view_.data(); }
  QWindow* window() const;

  // The panel's frame on its screen (each X screen has its own origin).
  void setFrame(const QRect& frame);
  QRect frame() const { return frame_; }
  // Above every ordinary window, as the display shield is.
  void setShieldingLevel();
  bool atShieldingLevel() const { return shielding_; }

  void orderBack();   // shown, behind the others of its level
  void orderFront();  // shown and brought to the front
  void orderOut();    // hidden
  bool isVisible() const { return visible_; }

  // The panel itself hides the pointer while it is over any part of it, at
  // whatever frame it has (the pointer's shape belongs to the panel's
  // window, so it covers the panel after every resize). Off by default: the
  // program view asks for it instead.
  void setShouldHideCursor(bool on);
  bool shouldHideCursor() const { return shouldHideCursor_; }

 private:
  void apply();
  QPointer<CDKVideoView> view_;
  QRect frame_;
  bool shielding_ = false;
  bool visible_ = false;
  bool shouldHideCursor_ = false;
};

}  // namespace cdk
