#pragma once
// The local program monitor: in the show window's monitor box, the picture
// the program output puts on the second screen, so the operator sees what is
// on air from the interface screen.
//
// The monitor renders nothing itself. Once it follows a program view (its
// master), the program's render thread posts it a copy of every frame it
// draws, read back at the monitor's size (contexts on two X screens cannot
// share a texture), and the monitor's own render thread draws the latest
// copy into its window. Without a master the monitor shows the
// "LocalProgramDisabled" picture stretched over it. It letterboxes itself in
// its box by the output's height / width.
//
// The monitor belongs to the GUI thread; the master swaps its pointer to the
// monitor under the lock its render thread holds while it posts, so once the
// monitor is detached (setMasterView, or its destructor) the program's
// thread touches it no more.

#include "platform/gl/display_link.h"
#include "platform/gl/monitor_renderer.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace cdk {

class CDKVideoView;


class LocalProgramMonitor : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    // No window of its own (tests of the display set-up without GL).
    bool headless = false;
  };

  // initWithFrame: inside parent (the monitor box), in its coordinates.
  LocalProgramMonitor(const QRect& frame, Options options, QWidget* parent = nullptr);
  explicit LocalProgramMonitor(const QRect& frame, QWidget* parent = nullptr)
      : LocalProgramMonitor(frame, Options{}, parent) {}
  ~LocalProgramMonitor() override;  // detached from its master first

  // The program view followed, or null. The view's render thread draws each
  // of its frames into the monitor from now on (and one at once); without a
  // master the disabled picture shows. A master that goes or takes another
  // monitor leaves this one without a master.
  void setMasterView(CDKVideoView* view);
  CDKVideoView* masterView() const { return master_.data(); }

  // Whether the monitor's swaps wait for the vertical refresh. A new monitor
  // does not: the program's render thread, which draws it, must never wait
  // for the interface screen.
  void setEnableVSync(bool on);
  int swapInterval() const { return target_.swapInterval.load(); }

  // The letterbox by the output's height / width inside the box.
  void setHeightFactor(float factor);
  float heightFactor() const { return heightFactor_; }
  bool forceHeight() const { return forceHeight_; }
  void setHeight();
  // The box changed size: the letterbox again (or the whole box before a
  // height factor was set), and the last picture drawn again.
  void globalFrameDidChange();

  // Frames the program's render thread has shown in the monitor (any
  // thread).
  quint64 framesShown() const { return target_.framesShown.load(); }
  // The window the frames are drawn into (null for a headless monitor).
  gl::RenderSurface* surface() const { return surface_; }
  const gl::MonitorTarget& target() const { return target_; }
  // Whether the disabled picture is what shows.
  bool showsDisabledPicture() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void detach();
  void showFrames(bool on);
  // The monitor's render thread: the latest copy posted, when it is new or
  // the window asked for it again.
  bool drawLatest(const gl::FrameTiming& t);

  Options options_;
  gl::MonitorTarget target_;
  gl::RenderSurface* surface_ = nullptr;  // owned by container_
  QPointer<QWidget> container_;
  std::unique_ptr<gl::DisplayLink> link_;
  gl::MonitorRenderer renderer_;  // the render thread's
  quint64 drawn_ = 0;             // the render thread's: copies drawn up to
  QPointer<CDKVideoView> master_;
  QMetaObject::Connection masterWatch_, masterGone_;
  float heightFactor_ = 0;
  bool forceHeight_ = false;
};

}  // namespace cdk
