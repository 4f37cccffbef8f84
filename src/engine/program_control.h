#pragma once
// The show document's program control: the cue handed to the preview and
// program views, the road of a take, the layer swap that follows it (or the
// end of the program), the loop and link settings of the clip that went to
// air, End All, the gotos and the loop switch, programMode and the status
// text.
//
// It works over the two views and a small host interface that stands for the
// document (its clip list, its two selections, its show record, its button
// states and its interface). The guards and the choices are the pure rules
// of control_state.h, cue_guard.h and program_status.h; the loop and link
// set-up after a swap is LoopLinkSetup. Main thread only; every deferred call
// is bound to this object.

#include "engine/control_state.h"
#include "engine/cue_guard.h"
#include "engine/loop_link_setup.h"
#include "platform/time/scheduler.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace cdk {

class CDKVideoView;
class QVRRoll;
class Show;

// What the program control needs of its document.
class ProgramHost {
 public:
  virtual ~ProgramHost() = default;
  // The running order, in index order.
  virtual int clipCount() const = 0;
  virtual std::shared_ptr<QVRRoll> clipAt(int position) const = 0;
  // The cue (nextRollController) and the clip on air (rollController) as
  // positions, -1 for none. Changing the cue makes the host call
  // ProgramControl::selectionChanged, as its selection observer does.
  virtual int cuePosition() const = 0;
  virtual void setCuePosition(int position) = 0;
  virtual int onAirPosition() const = 0;
  virtual void setOnAirPosition(int position) = 0;
  virtual Show* show() const = 0;
  // The enabled state of the program buttons as the window shows them.
  virtual ShowControls buttons() const = 0;
  // A show-sync server drives the show (its remote controller is
  // registered with one).
  virtual bool remoteActive() const { return false; }
  // The document's previewDisplaysPoster setting.
  virtual bool previewDisplaysPoster() const { return false; }
  // previewDisplaysPosterTemp is copied into what the window shows (at
  // every on-air swap and at the end of the program).
  virtual void updateCurrentViewDisplaysPoster() {}

  // The interface follows (all optional).
  virtual void programModeChanged(bool onAir) { (void)onAir; }
  virtual void programStatusChanged(const QString& status) { (void)status; }
  virtual void slateColourChanged(const QColor& colour) { (void)colour; }
  virtual void onAirRowChanged(int row) { (void)row; }  // the clip table's red row, -1 for none
  virtual void previewBoxVisible(bool shown) { (void)shown; }
  virtual void clipTableNeedsRedraw() {}
  // The tab and selector changes of a take and of a swap.
  virtual void takeStarted() {}
  virtual void swapDone(bool onAir) { (void)onAir; }
  // A program ends: roll was on air since startWall (wall-clock seconds).
  // Told before the layers are emptied and the selections cleared.
  virtual void programEnding(const std::shared_ptr<QVRRoll>& roll, double startWall) {
    (void)roll;
    (void)startWall;
  }
  // Off air a new cue plays in the preview from its start: the preview
  // shuttle stands at stop.
  virtual void previewCuePlays() {}
  virtual void marksNeedUpdate() {}
  virtual void updateShowControls() {}
};

class ProgramControl {
 public:
  static constexpr double kTakeDelay = 0.01;
  static constexpr double kRowTakeDelay = 0.001;
  static constexpr double kBackgroundTasksDelay = 0.05;

  ProgramControl(ProgramHost& host, CDKVideoView* preview, CDKVideoView* program,
                 Scheduler& scheduler = Scheduler::main());
  ~ProgramControl();
  ProgramControl(const ProgramControl&) = delete;
  ProgramControl& operator=(const ProgramControl&) = delete;

  // Views replaced (display changes): null for none.
  void setViews(CDKVideoView* preview, CDKVideoView* program);
  // Or read afresh at every use (outputs that are rebuilt on display
  // changes).
  using ViewSource = std::function<CDKVideoView*()>;
  void setViewSources(ViewSource preview, ViewSource program);

  // The state the rules read, gathered now.
  ProgramState programState() const;

  // How the cue reaches the program view. With prerollEveryCue the program
  // view's next layer is pre-rolled on every cue; with reprerollSeconds above
  // 0 an off-air cue of a playable clip is pre-rolled again that often until
  // the cue goes, the program goes on air or the next cue replaces it.
  // While a show-sync server drives the show (remoteActive) no re-pre-roll
  // runs.
  struct CueRules {
    bool prerollEveryCue = false;
    double reprerollSeconds = 0;
  };
  void setCueRules(const CueRules& rules) { cueRules_ = rules; }
  bool reprerollRunning() const { return reprerollTimer_.isPending(); }
  // The re-pre-roll timer as the remote controller switches it (a server
  // registering stops it, one leaving starts it again when the cue allows),
  // and one pre-roll now.
  void startReprerollTimer();
  void stopReprerollTimer();
  void repreroll();

  // How the take, the swap, the preview of an empty cue and the guards of
  // End All and the gotos run.
  struct TakeRules {
    // programStartKey: the deferred start of a take; 0 takes at once.
    double takeDelay = kTakeDelay;
    // setLoop and setLink after an on-air swap.
    double setLoopDelay = LoopLinkSetup::kSetLoopDelay;
    double setLinkDelay = LoopLinkSetup::kSetLinkDelay;
    // The first take sets the program view's program mode; otherwise the
    // first on-air swap does.
    bool firstTakeSetsViewProgramMode = true;
    // The preview box goes while the show is on air and comes back at its end.
    bool previewBoxFollowsAir = true;
    // End All and the gotos are guarded by their buttons alone, which stay
    // enabled through transitions (ControlRules); a refused goto 10 is then
    // told on the console.
    bool buttonGuardedEndAllAndGotos = false;
    // An off-air cue of nothing playable leaves the preview as its
    // clearPreview left it, without a nil next roll.
    bool keepPreviewOnEmptyCue = false;
  };
  void setTakeRules(const TakeRules& rules);
  const TakeRules& takeRules() const { return takeRules_; }
  // The program buttons' states by the rules of this program, now.
  ShowControls showControls() const;

  // --- the cue
  // Every change of the cue (the host's selection observer).
  void selectionChanged();

  // --- the road of a take
  void programStartKey();
  void programStartKeyAtDate(double wallSeconds);
  void tableTakeButtonClicked(int row);
  void programStart();
  void programStartAtDate(double wallSeconds);
  void programStartLinkedRoll();
  // The program view swapped its layers, or the program ended.
  void layerDidSwap();

  // --- on air
  void programAbort();
  // seconds: 10, 20 or 30 before the end.
  void gotoBeforeEnd(int seconds);
  void startLoop();
  void endLoop();
  // The program view reports a loop switch (0.1 s after it).
  void loopTempChanged(LoopLinkSetup::LoopChangeOrigin origin);

  // --- state
  bool programMode() const { return programMode_; }
  const QString& programStatus() const { return programStatus_; }
  bool showColoredTakeDuration() const { return showColoredTakeDuration_; }
  bool firstTake() const { return firstTake_; }
  bool previewDisplaysPosterTemp() const { return previewDisplaysPosterTemp_; }
  void setPreviewDisplaysPosterTemp(bool on) { previewDisplaysPosterTemp_ = on; }
  bool takeRequestPending() const { return takeCall_.isPending(); }
  double programStartDate() const { return programStartDate_; }
  const LoopLinkSetup& loopLinkSetup() const { return setup_; }

 private:
  // The first take: the show goes on air and the program view takes the cue
  // by the given call (at once or at a date).
  void startProgram(const std::function<void(CDKVideoView&)>& take);
  std::shared_ptr<QVRRoll> cue() const;
  std::shared_ptr<QVRRoll> onAirRoll() const;
  void setProgramMode(bool on);
  void setProgramStatus(const QString& status);
  void applyLoop();
  void applyLink();
  int positionOf(const QVRRoll* roll) const;
  ScheduledCall later(double seconds, std::function<void()> fn);

  ProgramHost& host_;
  CDKVideoView* preview() const { return previewSource_ ? previewSource_() : nullptr; }
  CDKVideoView* program() const { return programSource_ ? programSource_() : nullptr; }
  ViewSource previewSource_, programSource_;
  Scheduler& scheduler_;
  QObject owner_;
  LoopLinkSetup setup_;
  ScheduledCall takeCall_;
  CueRules cueRules_;
  TakeRules takeRules_;
  ScheduledCall reprerollTimer_;

  bool programMode_ = false;
  QString programStatus_;
  bool showColoredTakeDuration_ = false;
  bool firstTake_ = false;
  bool previewDisplaysPosterTemp_ = false;
  double programStartDate_ = 0;
};

}  // namespace cdk
