#include "platform/time/qt_scheduler.h"

#include <QCoreApplication>
#include <QThread>

#include <climits>
#include <cmath>

namespace cdk {

QtScheduler::QtScheduler() : timer_(std::make_unique<QTimer>()) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  // Calls belong to the main thread even if the first user is not on it.
  if (auto* app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread())
    timer_->moveToThread(app->thread());
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { dispatch(); });
}

QtScheduler::~QtScheduler() { timer_->stop(); }

double QtScheduler::now() const { return clock_.now(); }

void QtScheduler::aboutToRun(double due) {
  (void)due;
  // The callback may run a nested event loop (a sheet): keep the timer armed
  // for what remains so that loop serves it.
  arm();
}

void QtScheduler::arm() {
  const std::optional<double> due = nextDue();
  if (!due) {
    timer_->stop();
    return;
  }
  // A timer armed for an earlier time fires, finds nothing and re-arms.
  if (timer_->isActive() && armedFor_ <= *due) return;
  const double ms = std::ceil((*due - now()) * 1000.0);
  const int interval = ms <= 0 ? 0 : ms >= double(INT_MAX) ? INT_MAX : int(ms);
  armedFor_ = *due;
  timer_->start(interval);
}

void QtScheduler::dispatch() {
  // Only what is due now and was scheduled before this turn runs in it.
  const double t = now();
  const quint64 before = nextSequence();
  while (runNext(t, before)) {
  }
  arm();
}

}  // namespace cdk
