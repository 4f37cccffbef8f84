/*
 * Builds the policy that gives a document its counter task and its end-of-program hook. The
 * factory first writes the two display switches, then fits counter and level views into the
 * window's placeholder widgets and starts the task on them. Those views belong to the widgets they
 * fill through Qt parentage, while the task belongs to the wrapper object handed to the caller.
 * The task reads the document only through callbacks, and document signals reach back to it to
 * empty the preview meter. When a program ends, the hook logs the run if the user settings ask for
 * it.
 */
#include "legacy/legacy_show_window.h"

#include "document/my_document.h"
#include "engine/cdk_video_view.h"
#include "legacy/legacy_counters.h"
#include "legacy/legacy_full_screen.h"
#include "legacy/legacy_show_log.h"
#include "platform/time/clock.h"
#include "records/clip_list.h"
#include "output/audio_meter_view.h"
#include "output/counter_views.h"
#include "output/show_window_controls.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>

namespace cdk::legacy {

namespace {

// A counter view filling the place of one of the window's text counters,
// resizing with it.
SecondsCounterView* counterIn(QLineEdit* place) {
  // A layout without this counter is allowed: the null is passed on as the counter pointer.
  if (!place) return nullptr;
  // Any text left in the field would show through behind the view laid over it.
  place->clear();
  place->setReadOnly(true);
  // Constructing the layout with the widget as parent installs it there, so the view follows every
  // resize and is deleted along with the field.
  auto* layout = new QHBoxLayout(place);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new SecondsCounterView(place);
  view->setObjectName(place->objectName() + QStringLiteral("Controller"));
  layout->addWidget(view);
  return view;
}

// A level indicator over one of the window's meter views, filling it and
// shown with it; display only.
LegacyLevelIndicator* levelIndicatorIn(QWidget* meters, const QString& name) {
  if (!meters) return nullptr;
  auto* layout = new QHBoxLayout(meters);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* indicator = new LegacyLevelIndicator(meters);
  indicator->setObjectName(name);
  indicator->setEnabled(false);
  layout->addWidget(indicator);
  return indicator;
}

// Wraps the counter task for the document: construction wires it to the document and window and
// starts it, and stop() passes straight through.
class LegacyDocumentCounters : public DocumentCounterTask {
 public:
  explicit LegacyDocumentCounters(MyDocument& doc) {
    // The guarded pointer turns null once the document is destroyed, so the callbacks below then
    // answer false or null instead of reading a dead object.
    QPointer<MyDocument> d(&doc);
    LegacyCounterTask::Sources sources;
    sources.programMode = [d] { return d && d->programMode(); };
    sources.enableAudioLevel = [d] { return d && d->enableAudioLevel(); };
    sources.enableScrubber = [d] { return d && d->enableScrubber(); };
    // The view and its layer are looked up at each call rather than stored, so the task follows a
    // change of layer.
    sources.currentLayer = [d](bool program) -> CDKLayer* {
      if (!d) return nullptr;
      CDKVideoView* view = program ? d->programVideoView() : d->previewVideoView();
      return view ? view->currentLayer() : nullptr;
    };
    LegacyCounterTask::Counters counters;
    if (ShowWindowControls* w = doc.windowControls()) {
      counters.previewElapsed = counterIn(w->previewElapsedCounter());
      counters.previewRemaining = counterIn(w->previewRemainingCounter());
      counters.programElapsed = counterIn(w->programElapsedCounter());
      counters.programRemaining = counterIn(w->programRemainingCounter());
    }
    task_ = std::make_unique<LegacyCounterTask>(sources, counters, doc.cdkColorGreen(), doc.cdkColorRed());
    if (ShowWindowControls* w = doc.windowControls()) {
      LegacyCounterTask::Displays displays;
      displays.previewAudioMeter = levelIndicatorIn(w->previewAudioMeters(), QStringLiteral("previewAudioMeter"));
      displays.programAudioMeter = levelIndicatorIn(w->programAudioMeters(), QStringLiteral("programAudioMeter"));
      displays.previewScrubber = w->previewScrubber();
      displays.programScrubber = w->programScrubber();
      task_->setDisplays(displays);
    }
    // The preview's level is not the show's once it goes on air, nor once
    // the cue changes off air (after the document has handed the change on).
    LegacyCounterTask* task = task_.get();
    // The task is the context object of both connections, so Qt drops them when it is destroyed
    // and the raw pointer captured here is not used afterwards.
    QObject::connect(&doc, &MyDocument::programModeChanged, task, [task](bool onAir) {
      if (onAir) task->clearPreviewAudioMeter();
    });
    QObject::connect(&doc.nextRollController(), &ClipListController::selectionChanged, task, [task, d] {
      if (d && !d->programMode()) task->clearPreviewAudioMeter();
    });
    // Starting comes last, once the displays and both connections are in place.
    task_->start();
  }
  void stop() override { task_->stop(); }

 private:
  std::unique_ptr<LegacyCounterTask> task_;
};

}  // namespace

ShowWindowPolicy legacyShowWindowPolicy() {
  ShowWindowPolicy p;
  p.makeCounterTask = [](MyDocument& doc) -> std::unique_ptr<DocumentCounterTask> {
    // The switches must be set before the task is built, because its constructor already starts it
    // and its sources read them from the document.
    setLegacyProgramOptimizations(doc);
    return std::make_unique<LegacyDocumentCounters>(doc);
  };
  p.programEnded = logProgramEnd;
  addLegacyFullScreen(p);
  return p;
}

void setLegacyProgramOptimizations(MyDocument& doc) {
  // Both switches are the operator's here: the scrubber is not always on.
  QSettings s;
  doc.setEnableScrubber(s.value("enableScrubber", true).toBool());
  doc.setEnableAudioLevel(s.value("enableAudioLevel", false).toBool());
}

void logProgramEnd(MyDocument& doc, const QVRRoll& roll, double startWall) {
  // Logging is opt-in: without a stored setting the run leaves no entry and the show is not marked
  // changed.
  if (!QSettings().value("programLoggingEnabled", false).toBool()) return;
  // Wall times are seconds since the epoch; the cast drops what lies below a millisecond, so
  // 12.3456 s becomes 12345 ms.
  const auto ms = [](double seconds) { return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC); };
  logRoll(doc.context(), roll, ms(startWall), ms(Clock::wall().now()));
  doc.documentEdited();
}

}  // namespace cdk::legacy
