#pragma once
// What the remote paths need of a show document.
//
// The two-letter protocol, the show-sync client and the controller's take
// reach the show only through this interface. The document implements the
// pure operations (its program control, transport and guards, which apply to
// remote commands exactly as to the operator's controls); the status answers,
// clip lists, setters and play/goto helpers that exist only for the remote
// paths are built here on top of them, so their exact texts live in one
// place.
//
// Main thread only.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace cdk {

class QVRRoll;
class Show;

// Controls whose enabled state guards a remote setter or goto.
enum class RemoteGuardedControl {
  FadeOnTakeDurationSlider,
  EndAllDurationSlider,
  LoopDurationSlider,
  LoopTempButton,
  Goto10Button,
  Goto20Button,
  Goto30Button,
};

class RemoteCommandTarget {
 public:
  virtual ~RemoteCommandTarget() = default;

  // ---- what the document supplies -----------------------------------------

  // The object that owns the document's deferred calls: a call bound to it
  // never runs once the document has closed.
  virtual QObject* remoteCallOwner() const = 0;
  // The show's file name without its extension.
  virtual QString showName() const = 0;
  // A program is on air (from the first take until the program ends).
  virtual bool programMode() const = 0;
  // The show's record; null before it is fetched.
  virtual Show* show() const = 0;
  // The roll on air (last selected of the on-air list) and the cued roll
  // (last selected of the cue list); null when there is none.
  virtual std::shared_ptr<QVRRoll> rollOnAir() const = 0;
  virtual std::shared_ptr<QVRRoll> cuedRoll() const = 0;
  // Every roll of the cue list in its arranged (index) order.
  virtual std::vector<std::shared_ptr<QVRRoll>> arrangedRolls() const = 0;
  // Selects exactly the roll at index of the cue list (which cues it
  // through the document's selection observer).
  virtual void selectCueIndex(int index) = 0;
  // The cue guard: whether the cue may change now.
  virtual bool previewTableCanChange() = 0;
  // Program view state.
  virtual bool isTransitioningNext() const = 0;
  virtual bool isLooping() const = 0;
  virtual void setIsLooping(bool on) = 0;
  virtual bool isControlEnabled(RemoteGuardedControl control) const = 0;
  // The program view's current layer.
  virtual double programLayerMovieRate() const = 0;
  virtual void setProgramLayerMovieRate(double rate) = 0;
  virtual double programLayerRemainingTime() const = 0;  // remainingTimeDouble
  virtual double programLayerElapsedTime() const = 0;    // elapsedTimeDouble
  virtual void programLayerGotoRemainingTime(double seconds) = 0;
  virtual void programLayerGotoElapsedTime(double seconds) = 0;
  virtual void currentPreRollInPlace() = 0;
  // Marks the show edited (the remote set-up sheet's Done).
  virtual void documentEdited() = 0;

  // Program control (sender: the remote controller).
  virtual void programStartKey(QObject* sender) = 0;
  // The guarded Take for a take at a wall-clock date (Unix seconds).
  virtual void programStartKeyAtDate(double wallSeconds) = 0;
  // Re-pre-roll of the program view's next layer, and its timer: no effect
  // in this program, whose layers need no pre-roll.
  virtual void repreroll() {}
  virtual void startReprerollTimer() {}
  virtual void stopReprerollTimer() {}
  virtual void selectPreviousRoll(QObject* sender) = 0;
  virtual void selectNextRoll(QObject* sender) = 0;
  virtual void programAbort(QObject* sender) = 0;
  virtual void clearPreview(QObject* sender) = 0;
  virtual void goto10Button(QObject* sender) = 0;
  virtual void goto20Button(QObject* sender) = 0;
  virtual void goto30Button(QObject* sender) = 0;
  virtual void startLoop() = 0;
  virtual void endLoop() = 0;
  virtual void stopProgram(QObject* sender) = 0;
  // Transport and marks.
  virtual void gotoMarkInPreview(QObject* sender) = 0;
  virtual void gotoMarkOutPreview(QObject* sender) = 0;
  virtual void fastReverse(QObject* sender) = 0;
  virtual void fastForward(QObject* sender) = 0;
  virtual void stepForwardPreview(QObject* sender) = 0;
  virtual void stepBackwardPreview(QObject* sender) = 0;
  virtual void setMarkIn(QObject* sender) = 0;
  virtual void setMarkOut(QObject* sender) = 0;
  virtual void togglePlay(QObject* sender) = 0;
  virtual void fastReverseProgram(QObject* sender) = 0;
  virtual void fastForwardProgram(QObject* sender) = 0;
  virtual void stepForwardProgram(QObject* sender) = 0;
  virtual void stepBackwardProgram(QObject* sender) = 0;
  virtual void togglePlayProgram(QObject* sender) = 0;
  // The program's marks (commands only some programs' tables offer; a
  // document without them ignores them).
  virtual void gotoMarkInProgram(QObject* /*sender*/) {}
  virtual void gotoMarkOutProgram(QObject* /*sender*/) {}
  virtual void setMarkInProgram(QObject* /*sender*/) {}
  virtual void setMarkOutProgram(QObject* /*sender*/) {}
  // Brings the show's main window to the front and makes it key.
  virtual void bringWindowToFront() {}
  // Show parameters on air.
  virtual void linkMinus(QObject* sender) = 0;
  virtual void linkPlus(QObject* sender) = 0;
  virtual void loopMinus(QObject* sender) = 0;
  virtual void loopPlus(QObject* sender) = 0;
  virtual void takeMinus(QObject* sender) = 0;
  virtual void takePlus(QObject* sender) = 0;
  virtual void killMinus(QObject* sender) = 0;
  virtual void killPlus(QObject* sender) = 0;
  virtual void fadeOnTakeMinus(QObject* sender) = 0;
  virtual void fadeOnTakePlus(QObject* sender) = 0;
  virtual void toggleLinkTemp(QObject* sender) = 0;
  virtual void toggleLoopTemp(QObject* sender) = 0;
  virtual void toggleFreezeTemp(QObject* sender) = 0;
  // Show file.
  virtual bool saveDocument() = 0;
  // Cue by value (like-pattern; the first roll in list order wins). Each
  // answers whether a roll was cued.
  virtual bool selectFirstRollWithNumberString(const QString& number) = 0;
  virtual bool selectClipById(const QString& clipId) = 0;

  // Change notices a show-sync server is kept up to date from: the running
  // order, the cue, the roll on air and the program view's status code (old
  // and new value). They are delivered while context lives.
  struct ShowSyncNotices {
    std::function<void()> arrangedRollsChanged;
    std::function<void()> cueChanged;
    std::function<void()> rollOnAirChanged;
    std::function<void(int oldCode, int newCode)> linkTransitionImageNumberChanged;
  };
  virtual void observeForShowSync(QObject* context, const ShowSyncNotices& notices) {
    (void)context;
    (void)notices;
  }

  // ---- services built here -------------------------------------------------

  // Setters for a show-sync server: numbers stored unchanged (no step
  // limits), guarded by their controls. A value that is not a finite number
  // is refused. Each answers whether it stored the value.
  bool setLinkDuration(double seconds);
  bool setTakeDuration(double seconds);
  bool setFadeOnTakeDuration(double seconds);
  bool setAbortDuration(double seconds);
  bool setLoopDuration(double seconds);
  bool setRollThrough(bool on);
  bool setLoopTemp(bool on);  // refused: console "loopTemp overridden"

  // Play and position.
  void goto10FromRemote();
  void goto20FromRemote();
  void goto30FromRemote();
  void playFromRemote();
  void pauseFromRemote();
  bool gotoTopOfPlaylist();
  bool gotoBottomOfPlaylist();
  void gotoTimeRemaining(const QString& text);
  void gotoTimeElapsed(const QString& text);

  // Status queries: "N/A" off air (program) or with nothing cued (preview).
  QString programName() const;
  QString programNumber() const;
  QString programNumberString() const;
  QString programDuration() const;
  QString previewName() const;
  QString previewNumber() const;
  QString previewDuration() const;
  QString programTimeRemaining() const;
  QString programTimeElapsed() const;
  QString playbackStatus() const;
  QString loopStatus() const;

  // Clip lists in list order.
  QString clipNames() const;
  QString clipNumbers() const;
  QString durations() const;
  QString clipIds() const;

  // The answer of a query that has nothing to report.
  static constexpr const char* kNotAvailable = "N/A";
  // Seconds as the protocol's time text (empty when not a showable time).
  static QString timeText(double seconds);
  // The protocol's time text back to seconds; false when it does not parse.
  static bool parseTimeText(const QString& text, double* seconds);

 private:
  void gotoFromRemote(RemoteGuardedControl control, void (RemoteCommandTarget::*go)(QObject*));
};

}  // namespace cdk
