/*
 * Decides once per process, from the renderer's name or CDK_COLOUR_PATH, whether pictures go to GL
 * as RGBx or YUV; chooseColourPath() stores the decision atomically and chosenColourPath() reads
 * it from there.
 */
#include "platform/gl/colour_path.h"


#include <atomic>
#include <mutex>

namespace cdk::gl {
namespace {

std::once_flag chosenOnce;
// -1 until the choice is made, then the ColourPath as an int.
std::atomic<int> chosen{-1};

}  // namespace

ColourPath colourPathForRenderer(const QString& renderer) {
  // Mesa's and the usual software rasterisers name themselves so.
  static const char* const software[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swr",
                                         "lavapipe"};
  const QString r = renderer.toLower();
  // An unnamed renderer is treated like a software one.
  if (r.isEmpty()) return ColourPath::Rgbx;
  for (const char* s : software)
    if (r.contains(QLatin1String(s))) return ColourPath::Rgbx;
  return ColourPath::Yuv;
}

bool forcedColourPath(const QByteArray& value, ColourPath* path) {
  const QByteArray v = value.trimmed().toLower();
  if (v == "rgbx") *path = ColourPath::Rgbx;
  else if (v == "yuv") *path = ColourPath::Yuv;
  else return false;
  return true;
}

ColourPath chooseColourPath(const QString& renderer) {
  std::call_once(chosenOnce, [&] {
    ColourPath path = colourPathForRenderer(renderer);
    // The result can be ignored: unset or unknown text leaves the renderer's path in place.
    forcedColourPath(qgetenv("CDK_COLOUR_PATH"), &path);
    chosen.store(int(path));
  });
  return ColourPath(chosen.load());
}

ColourPath chosenColourPath() {
  const int c = chosen.load();
  if (c >= 0) return ColourPath(c);
  // This provisional answer is not stored, so a later chooseColourPath() can still settle on Yuv.
  ColourPath path = ColourPath::Rgbx;
  forcedColourPath(qgetenv("CDK_COLOUR_PATH"), &path);
  return path;
}

const char* colourPathName(ColourPath path) { return path == ColourPath::Yuv ? "yuv" : "rgbx"; }

}  // namespace cdk::gl
