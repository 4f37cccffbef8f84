/*
 * Sets up, rebuilds and takes down a show's two video outputs: a preview built once for the main
 * window, and a program output shown either on a panel over the second screen or inside the
 * monitor's box. Start-up and display changes both go through setDisplaysFirstRun, which reads the
 * screen list and picks the external or the internal builder; both builders end up in
 * createProgramViewLayers, where drawing starts. The preview is best built first, since the
 * builders hand it the program's aspect ratio and make it the current view, and pass over it when
 * it is absent. Teardown keeps one order: monitor, program view, panel. Work put off for later
 * goes through later(), which refuses new calls after cleanUp.
 */
#include "output/program_displays.h"

#include "records/show.h"
#include "engine/cdk_layer.h"
#include "output/incompatible_display_window.h"
#include "output/local_program_monitor.h"
#include "output/video_panel.h"
#include "platform/gl/colour_path.h"
#include "platform/gl/display_link.h"
#include "platform/log/log.h"
#include "platform/ui/sheet_runner.h"

#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace cdk {

namespace {

// Height / width of a frame, or nothing for a frame without area (no
// screen): no aspect ratio is made up from a division by zero.
std::optional<float> aspectOf(const QRectF& f) {
  // Written as negated comparisons so that a NaN side is turned away along with zero and negative
  // ones.
  if (!(f.width() > 0) || !(f.height() > 0)) return std::nullopt;
  // Height over width, the inverse of the usual notation: a 1920 x 1080 frame gives 1080 / 1920 =
  // 0.5625.
  const float a = static_cast<float>(f.height()) / static_cast<float>(f.width());
  if (!std::isfinite(a)) return std::nullopt;
  return a;
}

}  // namespace

// callOwner_ is the owner handed to the scheduler with each delayed call. It is a separate object
// so that cleanUp can delete it while this object lives on.
ProgramDisplays::ProgramDisplays(DisplayHost& host, Options options, QObject* parent)
    : QObject(parent), host_(host), options_(std::move(options)), callOwner_(new QObject(this)) {}

// cleanUp may already have run by hand; its flag makes this second call return at once.
ProgramDisplays::~ProgramDisplays() { cleanUp(); }

CDKLayer* ProgramDisplays::makeLayer() { return options_.makeLayer ? options_.makeLayer() : new CDKLayer(); }

// Once cleanUp has deleted the owner, nothing more is scheduled and the caller gets an empty
// ScheduledCall.
ScheduledCall ProgramDisplays::later(double seconds, std::function<void()> fn) {
  if (!callOwner_) return {};
  return Scheduler::main().callAfter(seconds, callOwner_, std::move(fn));
}

// Built on first use and then kept, so a refused screen met again after a display change reuses
// the same window until cleanUp drops it.
IncompatibleDisplayWindow* ProgramDisplays::incompatibleDisplayAlert() {
  if (!incompatibleDisplayAlert_) incompatibleDisplayAlert_ = std::make_unique<IncompatibleDisplayWindow>();
  return incompatibleDisplayAlert_.get();
}

// 1.
void ProgramDisplays::createPreviewView() {
  // A second call changes nothing: the preview outlives every rebuild of the program output.
  if (cleanedUp_ || preview_) return;
  if (QWidget* window = host_.mainWindow()) {
    // Remembered because the positioner set next captures this; cleanUp has to take it off the
    // same window again.
    sheetWindow_ = window;
    SheetRunner::setSheetPositioner(
        window, [this](QWidget* w, const QRect& proposed) { return windowWillPositionSheet(w, proposed); });
  }
  QWidget* box = host_.previewVideoBox();
  // Without a box the view still needs an area, so it starts at 640 x 360; its layers take their
  // output rectangle from that size below.
  const QSize size = box ? box->size() : QSize(640, 360);
  CDKVideoView::Options o;
  o.headless = options_.headlessViews;
  preview_ = std::make_unique<CDKVideoView>(QRect(QPoint(0, 0), size), o);
  preview_->core().setPolicy(options_.transitions);
  preview_->setDelegate(&host_);
  const QList<ScreenInfo> screens = ScreenProvider::main().screens();
  // Display 0 stands in when the screen list is empty, as first() may not be called on an empty
  // list.
  preview_->setDisplayID(screens.isEmpty() ? 0 : screens.first().displayId);
  preview_->setViewName(QString::fromLatin1(CDKVideoView::kPreviewName));
  preview_->setScreen(ScreenProvider::main().qscreen(0));
  preview_->setSlaveTextureSize(QSize());
  preview_->createOpenGLContext();
  if (options_.backingScale) preview_->setBackingScaleFactor();
  preview_->embedIn(box);
  for (int i = 0; i < 3; ++i) {
    CDKLayer* l = makeLayer();
    if (i == 0) preview_->setLayerA(l);
    if (i == 1) preview_->setLayerB(l);
    if (i == 2) preview_->setLayerC(l);
    // The rectangle is in the view's own coordinates: origin at 0,0 whatever the view's place,
    // with the size of its frame.
    l->setOutputRect(QRectF(QPointF(0, 0), QSizeF(preview_->viewFrame().size())));
    // The opposite of the program's layers, which get true: the preview is not held to the clip's
    // selection.
    l->setPlaysSelectionOnly(false);
  }
  preview_->setRoles({});
  preview_->setShowFades(false);
  if (options_.previewMeterShadow)
    for (CDKLayer* l : {preview_->layerA(), preview_->layerB(), preview_->layerC()}) l->setEnableMeterShadow(true);
  // Last, after context, layers and roles, for the same reason as in createProgramViewLayers:
  // drawing should not begin on a half-built view.
  preview_->turnOnDisplayLink();
}

// 2.
void ProgramDisplays::setDisplaysFirstRun() {
  if (cleanedUp_) return;
  // Read afresh on each run, so a rebuild after a display change works on the present screens and
  // not on those of the last build.
  loadScreenData();
  const int n = static_cast<int>(outputScreens_.size());
  if (n == 1) {
    // The pictures' colour path follows the renderer of the screen the
    // program shows on (chosen once per process).
    QString renderer;
    // The returned verdict is ignored here: with a single screen there is no other to turn to, so
    // just the renderer's name is wanted.
    ScreenProvider::main().openGLAccelerated(0, &renderer);
    gl::chooseColourPath(renderer);
    setProgramToInternal();
  } else if (n >= 2) {
    QString renderer;
    // Index 1 is the second screen. With three or more screens it is still this one that is tested
    // and used.
    if (ScreenProvider::main().openGLAccelerated(1, &renderer)) {
      gl::chooseColourPath(renderer);
      outputScreenIsCompatible_ = true;
      setProgramToExternal();
    } else {
      outputScreenIsCompatible_ = false;
      IncompatibleDisplayWindow* w = incompatibleDisplayAlert();
      if (options_.runModal)
        options_.runModal(*w);
      else
        w->exec();
      // Queued: the terminate runs after the modal run has unwound.
      DisplayHost* host = &host_;
      later(0, [host] { host->forceTerminate(); });
    }
  }
  // No screen at all: nothing to build.
}

// 3.
void ProgramDisplays::loadScreenData() {
  // Both lists are filled with the same records in screen order, so a record's number equals its
  // index in either. The selections go back to -1, none, until setProgramToExternal picks from the
  // new list.
  outputScreens_.clear();
  interfaceScreens_.clear();
  outputSelection_ = interfaceSelection_ = -1;
  const QList<ScreenInfo> screens = ScreenProvider::main().screens();
  for (int i = 0; i < screens.size(); ++i) {
    ScreenRecord r;
    r.number = i;
    r.info = screens[i];
    r.screen = ScreenProvider::main().qscreen(i);
    outputScreens_.append(r);
    interfaceScreens_.append(r);
  }
}

// 4.
void ProgramDisplays::setProgramToExternal() {
  // Noted at build time so that filteredDisplaysChanged can tell a real change of screen 1 from a
  // notice that leaves its frame and depth alone.
  if (const ScreenRecord* s = outputScreens_.size() >= 2 ? &outputScreens_[1] : nullptr) {
    builtOutputFrame_ = s->info.geometry;
    builtOutputDepth_ = s->info.depth;
  }
  externalDisplayPresent_ = true;
  outputSelection_ = 1;
  // value(1) yields a default record instead of failing when there is no second entry.
  // createProgramWindow takes frame, display id and screen from this field, so it must be set
  // before that call.
  currentOutputScreen_ = outputScreens_.value(1);
  interfaceSelection_ = 0;
  host_.setDisplayModeTableHighlightRow();
  createProgramWindow();
  // After createProgramWindow, because the monitor is tied to the program view that exists at this
  // moment.
  setLocalProgram(true);
  // The pointer is hidden by one of the two, the panel or the view; with panelHidesCursor the view
  // is left alone.
  if (program_ && !options_.panelHidesCursor) program_->setHidesCursor(true);
}

// Empty while no output screen has been chosen; aspectOf then gives nothing and the show keeps its
// ratio.
QRect ProgramDisplays::outputFrame() const {
  return currentOutputScreen_ ? currentOutputScreen_->info.geometry : QRect();
}

// 5.
void ProgramDisplays::createProgramWindow() {
  const QRect frame = outputFrame();
  CDKVideoView::Options o;
  o.headless = options_.headlessViews;
  program_ = std::make_unique<CDKVideoView>(frame, o);
  program_->core().setPolicy(options_.transitions);
  program_->setDisplayID(currentOutputScreen_ ? currentOutputScreen_->displayID() : 0);
  program_->setViewName(QString::fromLatin1(CDKVideoView::kProgramName));
  program_->setForceHeight(false);

  Show* show = host_.show();
  if (const auto a = aspectOf(frame)) {
    // Exact comparison: the show takes the screen's ratio, and the same frame computes to the same
    // float, so a rebuild on an unchanged screen does not mark the show changed. A show at 0.75
    // put on a 1920 x 1080 screen goes to 0.5625 and is marked.
    if (show && show->aspectRatio() != *a) {
      show->setAspectRatio(*a);
      host_.markShowChanged();
      if (options_.warnsOfAspectChange) {
        DisplayHost* host = &host_;
        // Put off so that the rest of the build is done before the operator is told.
        later(0.2, [host] { host->displayAspectChangedAlert(); });
        host_.markShowChanged();
      }
    }
    if (preview_) preview_->setHeightFactor(*a);
    if (show) show->setAspectRatio(*a);
  }

  // The 300 x 400 is a placeholder; the panel gets the screen's frame a few lines further on.
  panel_ = std::make_unique<VideoPanel>(QRect(0, 0, 300, 400));
  panel_->setShouldHideCursor(options_.panelHidesCursor);
  // Needs panel_ and program_ in place: it sets the panel's frame and the program view's height
  // factor, and schedules the raise that brings the panel to the front.
  setUserDefaultsToSecondOutput();
  panel_->setContentView(program_.get(), currentOutputScreen_ ? currentOutputScreen_->screen : nullptr);
  panel_->setFrame(frame);
  panel_->setShieldingLevel();
  // Kept at the back while context and layers are made; unalphaProgramWindow raises it about 0.01
  // s later.
  panel_->orderBack();

  if (options_.backingScale) program_->setBackingScaleFactor();
  program_->createOpenGLContextWithShare(nullptr);
  createProgramViewLayers();
  program_->setDelegate(&host_);
  // A borrowed pointer to the preview, which owns nothing; cleanUp sets it to null when the
  // preview goes.
  currentView_ = preview_.get();
  emit programViewChanged();
}

// 6.
void ProgramDisplays::createProgramViewLayers() {
  // Shared by the external and the internal builder. Each must have made the view and its GL
  // context before calling.
  if (!program_) return;
  for (int i = 0; i < 3; ++i) {
    CDKLayer* l = makeLayer();
    if (i == 0) program_->setLayerA(l);
    if (i == 1) program_->setLayerB(l);
    if (i == 2) program_->setLayerC(l);
    l->setOutputRect(QRectF(QPointF(0, 0), QSizeF(program_->viewFrame().size())));
    l->setPlaysSelectionOnly(true);
  }
  program_->setRoles({});
  program_->setShowFades(true);
  // Only now, with its layers there, does the render thread start.
  program_->turnOnDisplayLink();
  startRefreshReport();
}

void ProgramDisplays::startRefreshReport() {
  // CDK_REFRESH_REPORT=<seconds>: the program output's refresh counts on the
  // console at that interval, for measuring a show on air from outside.
  bool ok = false;
  const double seconds = qEnvironmentVariable("CDK_REFRESH_REPORT").toDouble(&ok);
  // An unset or non-numeric variable leaves ok false. The refreshReport_ test matters on rebuilds,
  // which come through here again: the first timer keeps running and no second one is added.
  if (!ok || !(seconds > 0) || refreshReport_) return;
  refreshReport_ = new QTimer(this);
  // Whole milliseconds, at least one: 2.5 gives 2500, while 0.0004 would be cut to 0 and is raised
  // to 1.
  refreshReport_->setInterval(std::max(1, int(seconds * 1000)));
  connect(refreshReport_, &QTimer::timeout, this, [this] {
    // Looked up at each tick rather than captured, because the program view may have been replaced
    // or removed since the timer started.
    const gl::DisplayLink* link = program_ ? program_->displayLink() : nullptr;
    if (!link) return;
    log::console(QStringLiteral("program output: %1 refreshes, %2 missed, %3 drawn, %4 s drawing, %5 s swapping")
                     .arg(link->ticks())
                     .arg(link->missedRefreshes())
                     .arg(program_->framesDrawn())
                     .arg(link->frameSeconds(), 0, 'f', 3)
                     .arg(link->swapSeconds(), 0, 'f', 3));
  });
  refreshReport_->start();
}

// 7.
void ProgramDisplays::setUserDefaultsToSecondOutput() {
  // The frame travels through the settings: stored here, then read back by
  // setProgramWindowToUserDefaults. A second screen right of a 1920-wide one is stored with x =
  // 1920.
  const QRect f = outputFrame();
  QSettings s;
  s.setValue("programOriginX", static_cast<double>(f.x()));
  s.setValue("programOriginY", static_cast<double>(f.y()));
  s.setValue("programSizeWidth", static_cast<double>(f.width()));
  s.setValue("programSizeHeight", static_cast<double>(f.height()));
  setProgramWindowToUserDefaults();
}

void ProgramDisplays::setProgramWindowToUserDefaults() {
  QSettings s;
  // Keys that were never stored read as 0, giving a frame without area; the ratios below are then
  // left as they were.
  const QRectF f(s.value("programOriginX").toDouble(), s.value("programOriginY").toDouble(),
                 s.value("programSizeWidth").toDouble(), s.value("programSizeHeight").toDouble());
  if (panel_) panel_->setFrame(f.toRect());
  if (const auto a = aspectOf(f)) {
    if (Show* show = host_.show()) show->setAspectRatio(*a);
    if (preview_) preview_->setHeightFactor(*a);
    if (program_) program_->setHeightFactor(*a);
  }
  if (preview_) preview_->globalFrameDidChange();
  later(0.01, [this] { unalphaProgramWindow(); });
}

// Runs from a delayed call, so the panel may have been torn down in between; hence the test.
void ProgramDisplays::unalphaProgramWindow() {
  if (panel_) panel_->orderFront();
}

// 8.
void ProgramDisplays::setProgramToInternal() {
  outputScreenIsCompatible_ = false;
  externalDisplayPresent_ = false;
  // The preview back in its own box, wherever a full-screen interface put it.
  if (preview_) preview_->embedIn(host_.previewVideoBox());
  QWidget* box = host_.slaveVideoBox();
  // The program view itself fills the monitor's box here, with 320 x 180 as the size when there is
  // none.
  const QSize size = box ? box->size() : QSize(320, 180);
  CDKVideoView::Options o;
  o.headless = options_.headlessViews;
  program_ = std::make_unique<CDKVideoView>(QRect(QPoint(0, 0), size), o);
  program_->core().setPolicy(options_.transitions);
  program_->setDisplayID(outputScreens_.isEmpty() ? 0 : outputScreens_.first().displayID());
  program_->setViewName(QString::fromLatin1(CDKVideoView::kProgramName));
  program_->setScreen(outputScreens_.isEmpty() ? nullptr : outputScreens_.first().screen);
  program_->createSurface(nullptr);
  program_->embedIn(box);
  // The reverse of the external case: the views take the show's ratio, and the show is neither
  // changed nor marked.
  if (Show* show = host_.show()) {
    const float a = show->aspectRatio();
    if (preview_) preview_->setHeightFactor(a);
    program_->setHeightFactor(a);
  }
  // Removes a monitor left from an external output, since the program view now has the box to
  // itself. With no monitor, the vertical sync call after it just records the flag and sends the
  // notice.
  setLocalProgram(false);
  setEnableVSync(true);
  if (options_.backingScale) program_->setBackingScaleFactor();
  program_->createOpenGLContext();
  program_->setDelegate(&host_);
  createProgramViewLayers();
  currentView_ = preview_.get();
  program_->setHidesCursor(false);
  emit programViewChanged();
}

// 10.
void ProgramDisplays::displaysChangedNotification() {
  if (cleanedUp_) return;
  // With the filter on, it handles the whole notice and nothing below runs.
  if (options_.filtersDisplayChanges) return filteredDisplaysChanged();
  // Selections are cleared before the screen is tested, so the show goes off air even when the
  // outputs then stay as they are.
  host_.clearCue();
  host_.clearProgramSelection();
  if (host_.programMode()) {
    if (program_) program_->clearView();
    host_.layerDidSwap();
  }
  const int n = static_cast<int>(ScreenProvider::main().screens().size());
  // The screen the program would go to: 1 for two or more screens, otherwise 0.
  const int output = n >= 2 ? 1 : 0;
  if (!ScreenProvider::main().openGLAccelerated(output)) return;  // the outputs stay as they are
  host_.clearCue();
  removeMonitor();  // before the program view it follows
  if (program_) {
    program_->cleanUp();  // render thread joined before its layers and window go
    program_.reset();
  }
  if (panel_) {
    panel_->orderOut();
    panel_.reset();
  }
  // Sent while programVideoView() is null, so listeners can let go of the old view; the builder
  // sends it again once a new one stands.
  emit programViewChanged();
  setDisplaysFirstRun();
  if (host_.kioskMode()) {
    if (QWidget* w = host_.mainWindow()) {
      const QList<ScreenInfo> screens = ScreenProvider::main().screens();
      if (!screens.isEmpty()) w->setGeometry(screens.first().geometry);
    }
  }
  if (preview_) preview_->setDisplayModeToBlack();
}

void ProgramDisplays::filteredDisplaysChanged() {
  const QList<ScreenInfo> screens = ScreenProvider::main().screens();
  // One screen left: the program output keeps its panel and view until a
  // change brings the second screen back.
  if (screens.size() < 2) return;
  // Screen 1 as the program was built for it (a refresh-rate change, say).
  if (screens[1].geometry == builtOutputFrame_ && screens[1].depth == builtOutputDepth_) return;
  host_.clearCue();
  host_.clearProgramSelection();
  if (host_.programMode()) {
    if (program_) program_->clearView();
    host_.layerDidSwap();
  }
  // Screen 1 is tested directly, as fewer than two screens have already returned above.
  if (!ScreenProvider::main().openGLAccelerated(1)) return;
  host_.clearCue();
  removeMonitor();
  if (program_) {
    program_->cleanUp();
    program_.reset();
  }
  // The panel stays until the rebuild replaces it.
  if (panel_) panel_->orderOut();
  emit programViewChanged();
  setDisplaysFirstRun();
  if (host_.kioskMode()) {
    // The list read at the top holds at least two screens here, so first() is valid.
    if (QWidget* w = host_.mainWindow()) w->setGeometry(screens.first().geometry);
  }
}

void ProgramDisplays::setLocalProgram(bool on) {
  if (cleanedUp_) return;
  localProgram_ = on;
  emit keyChanged(QStringLiteral("localProgram"));
  // The link is cut from both ends before the monitor is deleted, so neither view keeps a pointer
  // to the other. This happens for on as well: a new monitor replaces the old one.
  if (monitor_) monitor_->setMasterView(nullptr);
  if (program_) program_->setSlaveView(nullptr);
  removeMonitor();
  if (!on) return;
  QWidget* box = host_.slaveVideoBox();
  const QSize size = box ? box->size() : QSize(320, 180);
  LocalProgramMonitor::Options o;
  o.headless = options_.headlessViews;
  // The box becomes the parent and may delete the monitor with itself, which is why monitor_ is a
  // guarded pointer.
  monitor_ = new LocalProgramMonitor(QRect(QPoint(0, 0), size), o, box);
  monitor_->setMasterView(program_.get());
  if (Show* show = host_.show()) monitor_->setHeightFactor(show->aspectRatio());
  setEnableVSync(false);
  if (program_) program_->globalFrameDidChange();
  monitor_->globalFrameDidChange();
  // Without a box the monitor has no parent, and showing it would open a window of its own.
  if (box) monitor_->show();
}

// The flag is kept even when there is no monitor, but it does not carry over: setLocalProgram
// turns it off for each new one.
void ProgramDisplays::setEnableVSync(bool on) {
  enableVSync_ = on;
  emit keyChanged(QStringLiteral("enableVSync"));
  if (monitor_) monitor_->setEnableVSync(on);
}

void ProgramDisplays::removeMonitor() {
  if (!monitor_) return;
  // Detached first: the program's render thread draws into it no more.
  monitor_->setMasterView(nullptr);
  // The guarded pointer becomes null through the delete, so calling this again returns at the
  // first line.
  delete monitor_.data();
}

QRect ProgramDisplays::windowWillPositionSheet(QWidget* window, const QRect& proposed) const {
  QWidget* main = host_.mainWindow();
  // Both pointers are tested so that two nulls do not count as a match. A sheet proposed at y = 0
  // comes out at y = 23, its size unchanged.
  if (window && main && window == main && host_.windowFullScreen()) return proposed.translated(0, 23);
  return proposed;
}

void ProgramDisplays::cleanUp() {
  if (cleanedUp_) return;
  // Set first, so that an operation reached during the teardown returns at its own check of the
  // flag.
  cleanedUp_ = true;
  delete callOwner_;
  callOwner_ = nullptr;
  delete refreshReport_;
  refreshReport_ = nullptr;
  // The guarded pointer is null if the window has already gone, and then there is no positioner to
  // take off.
  if (sheetWindow_) SheetRunner::setSheetPositioner(sheetWindow_, {});
  removeMonitor();
  // Both views are stopped before either is destroyed, and the panel leaves the screen before the
  // view it shows is freed.
  if (program_) program_->cleanUp();
  if (preview_) preview_->cleanUp();
  if (panel_) panel_->orderOut();
  program_.reset();
  panel_.reset();
  preview_.reset();
  currentView_ = nullptr;
  incompatibleDisplayAlert_.reset();
}

// Just stops the two display links; views, layers and windows stay allocated, and cleanUp can
// still run afterwards.
void ProgramDisplays::stopForProcessExit() {
  if (program_) program_->turnOffDisplayLink();
  if (preview_) preview_->turnOffDisplayLink();
}

}  // namespace cdk
