#pragma once
// What a clip knows of its media file: the answer of its last probe (import)
// or background check (opened show). The layers read it when they build
// their players; it never changes once made, so any thread may hold it.

#include "platform/media/media_probe.h"

#include <QByteArray>
#include <QString>

namespace cdk {

struct RollAsset {
  QString path;              // the cleaned absolute path that was probed
  QByteArray uri;            // its file URI (the media library's), empty when it could not be made
  media::ProbeResult info;   // duration, tracks, picture size
};

}  // namespace cdk
