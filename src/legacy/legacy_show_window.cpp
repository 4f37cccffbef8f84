#include "legacy/legacy_show_window.h"

#include "document/my_document.h"
#include "engine/cdk_video_view.h"
#include "legacy/legacy_counters.h"
#include "legacy/legacy_full_screen.h"
#include "legacy/legacy_show_log.h"
#include "platform/time/clock.h"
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
  if (!place) return nullptr;
  place->clear();
  place->setReadOnly(true);
  auto* layout = new QHBoxLayout(place);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new SecondsCounterView(place);
  view->setObjectName(place->objectName() + QStringLiteral("Controller"));
  layout->addWidget(view);
  return view;
}

class LegacyDocumentCounters : public DocumentCounterTask {
 public:
  explicit LegacyDocumentCounters(MyDocument& doc) {
    QPointer<MyDocument> d(&doc);
    LegacyCounterTask::Sources sources;
    sources.programMode = [d] { return d && d->programMode(); };
    sources.enableAudioLevel = [d] { return d && d->enableAudioLevel(); };
    sources.enableScrubber = [d] { return d && d->enableScrubber(); };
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
    // The scrubber switch is the operator's here, not always on.
    doc.setEnableScrubber(QSettings().value("enableScrubber", true).toBool());
    return std::make_unique<LegacyDocumentCounters>(doc);
  };
  p.programEnded = logProgramEnd;
  addLegacyFullScreen(p);
  return p;
}

void logProgramEnd(MyDocument& doc, const QVRRoll& roll, double startWall) {
  if (!QSettings().value("programLoggingEnabled", false).toBool()) return;
  const auto ms = [](double seconds) { return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC); };
  logRoll(doc.context(), roll, ms(startWall), ms(Clock::wall().now()));
  doc.documentEdited();
}

}  // namespace cdk::legacy
