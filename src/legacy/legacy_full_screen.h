#pragma once
// The legacy program's full-screen interface. Each switch builds a new main
// window (borderless over the interface screen, or titled at 1280 x 720),
// both on a plain grey (device RGB 0.6), and builds the local program
// monitor anew inside it before it shows (or removes it with an internal
// program), so the monitor follows the program output after every switch.
// In full screen the pointer stays on the interface screen: when it leaves
// the window over an edge (onto the program's screen, say) it is put back
// 10 points inside that edge. Its universal controls colour their texts blue (segment 0) or red
// (segment 1).

#include "document/show_window_policy.h"

class QWidget;

namespace cdk {
class MyDocument;
}

namespace cdk::legacy {

QColor fullScreenWindowGrey();

// Keeps the pointer inside window (a borderless window over its screen)
// for as long as window lives.
void keepPointerInside(QWidget* window);

// The switch's follow-up: the grey, the monitor and, in full screen, the
// pointer kept inside.
void legacyMainWindowReplaced(MyDocument& doc, QWidget* window);

// Adds the full-screen behaviour to a show window policy.
void addLegacyFullScreen(ShowWindowPolicy& policy);

}  // namespace cdk::legacy
