/*
 * Self-repeating operations that exercise a show through its target interface. Each draws its
 * wait, acts, then passes its own member pointer to again(), which queues the next run on the
 * scheduler. All loops share one random source, so the order in which they run decides which
 * numbers each one gets. The owner object is both the context of the deferred calls and the sign
 * that the loops may continue; once cancelAll() drops it, operations return at once.
 */
#include "engine/stress_tests.h"

#include "platform/log/log.h"

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>

namespace cdk {

RandomSource systemRandomSource() {
  return [] { return QRandomGenerator::global()->generate(); };
}

// The generator is held by shared pointer so that copies of the returned function continue one
// sequence instead of each replaying it from the seed.
RandomSource seededRandomSource(std::uint32_t seed) {
  auto g = std::make_shared<QRandomGenerator>(seed);
  return [g] { return g->generate(); };
}

const QStringList& StressTests::operationNames() {
  static const QStringList names = {"testRandomSelection", "testRandomTakes", "testRandomEnds",
                                    "testRandomTens",      "test20SecTens",   "testRandomKiosk"};
  return names;
}

// Works on a copy, so the shared static list keeps its full set of names.
QStringList StressTests::operationNames(const Rules& rules) {
  QStringList names = operationNames();
  if (!rules.has20SecTens) names.removeAll(QStringLiteral("test20SecTens"));
  return names;
}

// An empty random function is replaced by the system source, since calling an empty std::function
// would throw.
StressTests::StressTests(StressTarget& target, Scheduler& scheduler, RandomSource random, Rules rules)
    : target_(target),
      scheduler_(scheduler),
      random_(random ? std::move(random) : systemRandomSource()),
      rules_(rules),
      owner_(std::make_unique<QObject>()) {}

StressTests::~StressTests() { cancelAll(); }

// The comma expressions run the operation and then yield true, so true means the name was
// recognised. After cancelAll() a known name can still return true although the operation does
// nothing.
bool StressTests::perform(const QString& name) {
  if (name == QLatin1String("testRandomSelection")) return testRandomSelection(), true;
  if (name == QLatin1String("testRandomTakes")) return testRandomTakes(), true;
  if (name == QLatin1String("testRandomEnds")) return testRandomEnds(), true;
  if (name == QLatin1String("testRandomTens")) return testRandomTens(), true;
  // Without the 20 s loop the && stops before the call, so the name is reported as unknown.
  if (name == QLatin1String("test20SecTens")) return rules_.has20SecTens && (test20SecTens(), true);
  if (name == QLatin1String("testRandomKiosk")) return testRandomKiosk(), true;
  return false;
}

void StressTests::again(std::uint32_t wait, void (StressTests::*operation)()) {
  // Checked again here because the action just performed on the target may have led to
  // cancelAll(); without it the loop would queue itself anew after the show closed.
  if (!owner_) return;
  // Runs already done or dropped are forgotten, so the list holds one entry
  // per running loop however long they run.
  runs_.erase(std::remove_if(runs_.begin(), runs_.end(), [](const ScheduledCall& c) { return !c.isPending(); }),
              runs_.end());
  runs_.push_back(scheduler_.callAfter(double(wait), owner_.get(), [this, operation] { (this->*operation)(); }));
}

// The wait is drawn before the action, and the same wait is logged and used.

void StressTests::testRandomSelection() {
  if (!owner_) return;
  const std::uint32_t w = next() % 60;
  const int n = target_.clipCount();
  // With two clips or fewer nothing is cued or taken and no index is drawn, but the loop goes on
  // and picks up clips added later. With 5 clips the index is 0 to 3.
  if (n > 2) {
    // The last clip is never picked.
    const std::uint32_t i = next() % std::uint32_t(n - 1);
    if (target_.previewTableCanChange()) {
      log::console(QString::asprintf("Selecting Index %u, waiting %f", i, double(w)));
      target_.cuePosition(int(i));
      target_.programStartKey();
    } else {
      log::console(QString::asprintf("Selection overidden index %u, waiting %f", i, double(w)));
    }
  }
  again(w, &StressTests::testRandomSelection);
}

void StressTests::testRandomTakes() {
  if (!owner_) return;
  const std::uint32_t w = next() % 60;
  log::console(QString::asprintf("Taking, waiting %f", double(w)));
  target_.programStartKey();
  again(w, &StressTests::testRandomTakes);
}

void StressTests::testRandomEnds() {
  if (!owner_) return;
  const std::uint32_t w = next() % 60;
  // Gives 0 to 4 whole seconds, set on the target before the abort so that it is already in place
  // when the program ends.
  const int d = int(next() % 5);
  log::console(QString::asprintf("Aborting %d, waiting %f", d, double(w)));
  target_.setAbortDuration(float(d));
  target_.programAbort();
  again(w, &StressTests::testRandomEnds);
}

void StressTests::testRandomTens() {
  if (!owner_) return;
  const std::uint32_t w = next() % 60;
  log::console(QString::fromLatin1(rules_.tensPrefix) + QString::asprintf("Going to 10 waiting %f", double(w)));
  target_.goto10Button();
  again(w, &StressTests::testRandomTens);
}

void StressTests::test20SecTens() {
  if (!owner_) return;
  log::playback(QStringLiteral("*************GOTO 10***********"));
  target_.goto10Button();
  again(20, &StressTests::test20SecTens);
}

void StressTests::testRandomKiosk() {
  if (!owner_) return;
  // The floor of 1 prevents a modulo by zero; a limit of 0 or 1 makes every wait 0, while 20 gives
  // 0 to 19.
  const std::uint32_t w = next() % std::max<std::uint32_t>(1, rules_.kioskWaitLimit);
  // In program mode the screen is left as it is and only the next run is queued.
  if (!target_.programMode()) {
    if (target_.kioskMode()) {
      log::console(QString::asprintf("Exiting fullscreen waiting %f", double(w)));
      target_.setKioskMode(false);
    } else {
      log::console(QString::asprintf("Going fullscreen waiting %f", double(w)));
      target_.setKioskMode(true);
    }
  }
  again(w, &StressTests::testRandomKiosk);
}

void StressTests::cancelAll() {
  for (ScheduledCall& c : runs_) c.cancel();
  runs_.clear();
  // Dropping the owner is what makes the stop final: cancelled() turns true and later calls to the
  // operations return at their first check.
  owner_.reset();
}

int StressTests::pendingRuns() const {
  return int(std::count_if(runs_.begin(), runs_.end(), [](const ScheduledCall& c) { return c.isPending(); }));
}

}  // namespace cdk
