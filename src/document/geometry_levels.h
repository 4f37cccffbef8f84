#pragma once
// Copy, paste and reset of a clip's geometry (scale, aspect, position, crop)
// and levels (audio gain, brightness, exposure, saturation, gamma, hue).
//
// The document keeps one copied set of each kind; the system clipboard is not
// used. A copy takes the values as they are at that moment and replaces the
// whole set, so nothing of an earlier copy can be pasted with it.

#include <QString>
#include <QStringList>
#include <QVariantHash>

namespace cdk {

class QVRRoll;

// The keys in the order a paste writes them.
const QStringList& geometrySetKeys();
const QStringList& levelSetKeys();
// The keys in the order a reset writes them.
const QStringList& geometryResetOrder();
const QStringList& levelResetOrder();

// The clip's values of keys, keyed by name; empty when any of them has no
// value (then nothing is copied).
QVariantHash copySettings(const QVRRoll& roll, const QStringList& keys);
// Writes the set's values onto the clip by key, in keys' order. False (and
// nothing written) for an empty set.
bool pasteSettings(QVRRoll& roll, const QVariantHash& settings, const QStringList& keys);
// Writes the reset values (as floats) in order.
void resetSettings(QVRRoll& roll, const QStringList& order);

}  // namespace cdk
