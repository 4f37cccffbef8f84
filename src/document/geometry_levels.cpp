/*
 * Copies, pastes and resets groups of clip values, and turns action strings into those operations.
 * performGeometryLevelsAction reads the verb, the kind and the target clip out of the action's
 * wording, then calls a per-clip method, which uses the free functions here and one of two sets
 * held by the document. Pastes and resets mark the show changed; copies do not. The edit-multiple
 * window is also created and opened here.
 */
#include "document/geometry_levels.h"

#include "document/edit_multiple_sheet.h"
#include "document/my_document.h"
#include "records/qvr_roll.h"
#include "platform/ui/sheet_runner.h"

namespace cdk {

const QStringList& geometrySetKeys() { return QVRRoll::geometryKeys(); }
const QStringList& levelSetKeys() { return QVRRoll::levelKeys(); }

const QStringList& geometryResetOrder() {
  static const QStringList keys = {
      QStringLiteral("inputScale"),      QStringLiteral("inputAspectRatio"), QStringLiteral("inputVPosition"),
      QStringLiteral("inputHPosition"),  QStringLiteral("inputCropBottom"),  QStringLiteral("inputCropLeft"),
      QStringLiteral("inputCropRight"),  QStringLiteral("inputCropTop"),
  };
  return keys;
}

const QStringList& levelResetOrder() {
  static const QStringList keys = {
      QStringLiteral("inputBrightness"), QStringLiteral("inputExposure"),  QStringLiteral("inputSaturation"),
      QStringLiteral("inputGamma"),      QStringLiteral("inputAudioGain"), QStringLiteral("inputHue"),
  };
  return keys;
}

QVariantHash copySettings(const QVRRoll& roll, const QStringList& keys) {
  QVariantHash out;
  for (const QString& key : keys) {
    const QVariant v = roll.value(key);
    // One missing value drops everything gathered so far, so a set is either complete or empty,
    // and empty is how callers recognise a failed copy.
    if (!v.isValid()) return {};
    out.insert(key, v);
  }
  return out;
}

bool pasteSettings(QVRRoll& roll, const QVariantHash& settings, const QStringList& keys) {
  if (settings.isEmpty()) return false;
  // A key absent from the set would be written as an invalid value, so keys must be the same list
  // the set was copied with.
  for (const QString& key : keys) roll.setValue(key, settings.value(key));
  return true;
}

void resetSettings(QVRRoll& roll, const QStringList& order) {
  for (const QString& key : order) roll.setValue(key, QVRRoll::resetValue(key));
}

// --- the document's operations ---

void MyDocument::copyGeometryForRoll(const RollPtr& roll) {
  if (!roll) return;
  const QVariantHash copied = copySettings(*roll, geometrySetKeys());
  // A failed copy leaves the earlier set in place, still ready to paste.
  if (!copied.isEmpty()) geometrySettings_ = copied;
}

void MyDocument::pasteGeometryForRoll(const RollPtr& roll) {
  // The null test must come first, since the paste dereferences the clip. With nothing copied yet,
  // the show is not marked changed.
  if (!roll || !pasteSettings(*roll, geometrySettings_, geometrySetKeys())) return;
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::resetGeometryForRoll(const RollPtr& roll) {
  if (!roll) return;
  resetSettings(*roll, geometryResetOrder());
  // Counts as a change even when the clip already held the reset values.
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::copyLevelsForRoll(const RollPtr& roll) {
  if (!roll) return;
  const QVariantHash copied = copySettings(*roll, levelSetKeys());
  if (!copied.isEmpty()) levelSettings_ = copied;
}

void MyDocument::pasteLevelsForRoll(const RollPtr& roll) {
  if (!roll || !pasteSettings(*roll, levelSettings_, levelSetKeys())) return;
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::resetLevelsForRoll(const RollPtr& roll) {
  if (!roll) return;
  resetSettings(*roll, levelResetOrder());
  updateChangeCount(ChangeKind::Done);
}

// Also the gate for performGeometryLevelsAction: a new action must be listed here and follow the
// same wording, or it is refused or misread.
const QStringList& MyDocument::geometryLevelsActions() {
  static const QStringList actions = {
      "copyGeometryPreview:",  "copyGeometryProgram:",  "pasteGeometryPreview:", "pasteGeometryProgram:",
      "resetGeometryPreview:", "resetGeometryProgram:", "copyLevelsPreview:",    "copyLevelsProgram:",
      "pasteLevelsPreview:",   "pasteLevelsProgram:",   "resetLevelsPreview:",   "resetLevelsProgram:",
      "resetGeometryButton:",  "resetLevels:",          "clearGeometryMultiple:", "clearLevelsMultiple:",
      "pasteGeometryMultiple:", "pasteLevelsMultiple:", "relocateMovie:",        "openEditMultipleWindow:"};
  return actions;
}

bool MyDocument::performGeometryLevelsAction(const QString& action) {
  if (!geometryLevelsActions().contains(action)) return false;
  // The comma runs the call, which has no result of its own, and then returns true.
  if (action == QLatin1String("relocateMovie:")) return relocateMovie(), true;
  if (action == QLatin1String("openEditMultipleWindow:")) return openEditMultipleWindow(), true;
  // The reset items of the clip's page act on the cued clip.
  QString name = action;
  if (name == QLatin1String("resetGeometryButton:")) name = QStringLiteral("resetGeometryPreview:");
  if (name == QLatin1String("resetLevels:")) name = QStringLiteral("resetLevelsPreview:");
  // Anything without "Geometry" in its name is about levels. "clearLevelsMultiple:" is thus
  // levels, and since it starts with neither copy nor paste, it ends in the reset branch.
  const bool geometry = name.contains(QLatin1String("Geometry"));
  auto apply = [this, &name, geometry](const RollPtr& roll) {
    if (name.startsWith(QLatin1String("copy")))
      geometry ? copyGeometryForRoll(roll) : copyLevelsForRoll(roll);
    else if (name.startsWith(QLatin1String("paste")))
      geometry ? pasteGeometryForRoll(roll) : pasteLevelsForRoll(roll);
    else
      geometry ? resetGeometryForRoll(roll) : resetLevelsForRoll(roll);
  };
  if (name.endsWith(QLatin1String("Multiple:"))) {
    // Each selected clip once, in the list's order; each paste or reset
    // marks the show changed.
    for (const RollPtr& roll : clipList_->editMultipleController().selectedObjects()) apply(roll);
    return true;
  }
  // Names ending in "Program:" act on the clip on air, the rest on the cued one. Either may be
  // null, which the per-clip methods ignore, so true means the action was known and not that a
  // clip changed.
  apply(name.endsWith(QLatin1String("Program:")) ? onAirRoll() : cuedRoll());
  return true;
}

EditMultipleWindow* MyDocument::editMultipleWindow() const { return editMultipleWindow_.data(); }

void MyDocument::openEditMultipleWindow() {
  if (!editMultipleWindow_) editMultipleWindow_ = new EditMultipleWindow(*this, previewWindow_);
  // An existing window is used again, so the picks and flags of its last showing must be cleared
  // before it appears.
  editMultipleWindow_->willBeginSheet();
  SheetRunner::runSheet(editMultipleWindow_, previewWindow_);
}

}  // namespace cdk
