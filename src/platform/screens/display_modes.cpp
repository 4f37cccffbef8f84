/*
 * Lists, picks and switches display modes through XRandR. Callers reach a source through
 * DisplayModeSource::main(), and its methods look the output up afresh on each call, so no mode
 * data is cached between them. FoundOutput holds the server's answers for the length of one call,
 * and TrapXErrors turns refused requests into return values. bestModeFor() and modeRefreshRate()
 * are plain arithmetic and need no X connection.
 */
#include "platform/screens/display_modes.h"

#include "platform/screens/x11_screens.h"

#include <QRect>

#include <algorithm>
#include <cmath>

// Xlib last: its macros (None, Bool, Status, ...) would break Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

namespace cdk {

// Pixels per second divided by pixels per frame, blanking included. 148.5 MHz over 2200 x 1125
// gives 60. Interlaced, 74.25 MHz over 2200 x 562.5 also gives 60, which counts fields rather than
// frames. The negated comparison turns away NaN as well as zero and negative clocks.
double modeRefreshRate(double dotClockHz, unsigned hTotal, unsigned vTotal, bool interlaced, bool doubleScan) {
  if (hTotal == 0 || vTotal == 0 || !(dotClockHz > 0)) return 0;
  double lines = double(vTotal);
  if (doubleScan) lines *= 2;
  if (interlaced) lines /= 2;
  return dotClockHz / (double(hTotal) * lines);
}

// Settles the size first and only then the refresh rate within that size. Asked for 1280x720 among
// 1024x768, 1400x1050 and 1920x1080, it takes 1400x1050, the smallest that covers both sides, even
// if another size has a closer rate.
std::optional<DisplayModeInfo> bestModeFor(const QList<DisplayModeInfo>& all, int width, int height,
                                           double refreshRate, int bitsPerPixel) {
  if (width <= 0 || height <= 0) return std::nullopt;
  QList<DisplayModeInfo> modes;
  for (const DisplayModeInfo& m : all)
    if (m.bitsPerPixel >= bitsPerPixel && m.width > 0 && m.height > 0) modes.append(m);
  // The depth is a wish: when no mode is deep enough, modes of any depth compete.
  if (modes.isEmpty())
    for (const DisplayModeInfo& m : all)
      if (m.width > 0 && m.height > 0) modes.append(m);
  if (modes.isEmpty()) return std::nullopt;

  // Widened before multiplying, so that large sizes do not overflow an int.
  auto area = [](const DisplayModeInfo& m) { return qint64(m.width) * m.height; };
  // The size to use: exact, else the smallest that covers, else the largest.
  const DisplayModeInfo* size = nullptr;
  for (const DisplayModeInfo& m : modes)
    if (m.width == width && m.height == height) size = &m;
  if (!size)
    for (const DisplayModeInfo& m : modes)
      if (m.width >= width && m.height >= height && (!size || area(m) < area(*size))) size = &m;
  if (!size)
    for (const DisplayModeInfo& m : modes)
      if (!size || area(m) > area(*size)) size = &m;
  const int w = size->width, h = size->height;

  const DisplayModeInfo* best = nullptr;
  for (const DisplayModeInfo& m : modes) {
    if (m.width != w || m.height != h) continue;
    if (!best) {
      best = &m;
      continue;
    }
    // Asked for 60, a mode at 59.94 is 0.06 off and one at 60 is 0 off, so the latter wins.
    // Differences within a millionth count as equal, and then more bits per pixel win.
    const double d = std::abs(m.refreshRate - refreshRate), bd = std::abs(best->refreshRate - refreshRate);
    // The first of equals wins, so the output's own order decides ties.
    if (d < bd - 1e-6 || (std::abs(d - bd) <= 1e-6 && m.bitsPerPixel > best->bitsPerPixel)) best = &m;
  }
  // Not null: the chosen size came from this same list, so at least one mode matches it.
  return *best;
}

// --- the process's source

namespace {
DisplayModeSource* installed = nullptr;
}  // namespace

DisplayModeSource& DisplayModeSource::main() {
  if (installed) return *installed;
  static RandrModeSource standard;
  return standard;
}

void DisplayModeSource::setMain(DisplayModeSource* s) { installed = s; }

void DisplayModeSource::clearMain(DisplayModeSource* s) {
  if (installed == s) installed = nullptr;
}

// --- XRandR

namespace {

// Outputs and CRTCs, on which the rest of this code relies, exist only from RandR 1.2 on.
bool hasRandr12(Display* d) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(d, &event, &error)) return false;
  if (!XRRQueryVersion(d, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= 2);
}

// X errors of our requests are answers here ("refused"), not reasons to end
// the program: Xlib's default handler exits.
int xErrorCount = 0;
int countXError(Display*, XErrorEvent*) {
  ++xErrorCount;
  return 0;
}

// Counts X errors during its lifetime instead of letting them end the program. Handler and counter
// are global to the process, so traps must not be nested: an inner one would reset the outer one's
// count.
class TrapXErrors {
 public:
  explicit TrapXErrors(Display* d) : d_(d) {
    // Errors of earlier requests arrive late; waiting here leaves them to the previous handler.
    XSync(d_, False);
    xErrorCount = 0;
    old_ = XSetErrorHandler(countXError);
  }
  ~TrapXErrors() {
    // Collects errors still on their way before the previous handler is put back.
    XSync(d_, False);
    XSetErrorHandler(old_);
  }
  // Whether a request since the trap was set failed (waits for the server).
  bool failed() {
    XSync(d_, False);
    return xErrorCount > 0;
  }

 private:
  Display* d_;
  int (*old_)(Display*, XErrorEvent*) = nullptr;
};

// An output found on its X screen, with the resources it was found in.
class FoundOutput {
 public:
  // Searches the X screens in turn until one lists the output. If none does, or RandR is too old,
  // the object tests false and its pointers stay null.
  FoundOutput(Display* d, quint32 id) : d_(d) {
    if (!d_ || id == 0 || !hasRandr12(d_)) return;
    for (int n = 0; n < ScreenCount(d_) && !info; ++n) {
      XRRScreenResources* r = XRRGetScreenResourcesCurrent(d_, RootWindow(d_, n));
      if (!r) continue;
      for (int i = 0; i < r->noutput; ++i) {
        if (r->outputs[i] != RROutput(id)) continue;
        info = XRRGetOutputInfo(d_, r, r->outputs[i]);
        break;
      }
      if (info) {
        // The resources are kept until destruction, because modeInfo() returns pointers into them.
        res = r;
        screen = n;
        output = RROutput(id);
        // Stays null for an output that is switched off.
        if (info->crtc) crtc = XRRGetCrtcInfo(d_, res, info->crtc);
      } else {
        XRRFreeScreenResources(r);
      }
    }
  }
  ~FoundOutput() {
    if (crtc) XRRFreeCrtcInfo(crtc);
    if (info) XRRFreeOutputInfo(info);
    if (res) XRRFreeScreenResources(res);
  }
  FoundOutput(const FoundOutput&) = delete;
  FoundOutput& operator=(const FoundOutput&) = delete;

  explicit operator bool() const { return info != nullptr; }
  // Call this and listsMode() only on a found output, since res and info are used unchecked.
  const XRRModeInfo* modeInfo(RRMode id) const {
    for (int i = 0; i < res->nmode; ++i)
      if (res->modes[i].id == id) return &res->modes[i];
    return nullptr;
  }
  bool listsMode(RRMode id) const {
    for (int i = 0; i < info->nmode; ++i)
      if (info->modes[i] == id) return true;
    return false;
  }

  XRRScreenResources* res = nullptr;
  XRROutputInfo* info = nullptr;
  XRRCrtcInfo* crtc = nullptr;
  RROutput output = 0;
  int screen = -1;

 private:
  Display* d_;
};

// Depth and storage size differ: a screen of depth 24 whose pixmap format stores 32 bits per pixel
// yields 32. The depth itself is returned when no format matches.
int bitsPerPixelOf(Display* d, int screen) {
  const int depth = DefaultDepth(d, screen);
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
  int bpp = depth;
  for (int i = 0; formats && i < count; ++i)
    if (formats[i].depth == depth) bpp = formats[i].bits_per_pixel;
  if (formats) XFree(formats);
  return bpp;
}

DisplayModeInfo describe(const XRRModeInfo& m, int bitsPerPixel) {
  DisplayModeInfo out;
  out.mode = quint32(m.id);
  out.name = QString::fromLocal8Bit(m.name, int(m.nameLength));
  out.width = int(m.width);
  out.height = int(m.height);
  out.bitsPerPixel = bitsPerPixel;
  out.interlaced = (m.modeFlags & RR_Interlace) != 0;
  out.doubleScan = (m.modeFlags & RR_DoubleScan) != 0;
  out.refreshRate = modeRefreshRate(double(m.dotClock), m.hTotal, m.vTotal, out.interlaced, out.doubleScan);
  return out;
}

}  // namespace

RandrModeSource::RandrModeSource() = default;

RandrModeSource::RandrModeSource(const QString& displayName) : named_(true) {
  own_ = XOpenDisplay(displayName.toLocal8Bit().constData());
}

RandrModeSource::~RandrModeSource() {
  if (own_) XCloseDisplay(static_cast<Display*>(own_));
}

// A named source whose display could not be opened stays null and does not fall back to the
// application's connection.
void* RandrModeSource::display() const { return named_ ? own_ : x11::xlibDisplay(); }

bool RandrModeSource::valid() const { return display() != nullptr; }

QList<quint32> RandrModeSource::connectedOutputs() const {
  QList<quint32> out;
  auto* d = static_cast<Display*>(display());
  if (!d || !hasRandr12(d)) return out;
  for (int n = 0; n < ScreenCount(d); ++n) {
    XRRScreenResources* r = XRRGetScreenResourcesCurrent(d, RootWindow(d, n));
    if (!r) continue;
    for (int i = 0; i < r->noutput; ++i) {
      if (XRROutputInfo* o = XRRGetOutputInfo(d, r, r->outputs[i])) {
        // Connected alone is not enough: an output that is plugged in but has no CRTC is left out.
        if (o->connection == RR_Connected && o->crtc) out.append(quint32(r->outputs[i]));
        XRRFreeOutputInfo(o);
      }
    }
    XRRFreeScreenResources(r);
  }
  return out;
}

QList<DisplayModeInfo> RandrModeSource::modes(quint32 displayId) const {
  QList<DisplayModeInfo> out;
  auto* d = static_cast<Display*>(display());
  FoundOutput f(d, displayId);
  if (!f) return out;
  // Depth belongs to the X screen, so the modes of one output share this value.
  const int bpp = bitsPerPixelOf(d, f.screen);
  for (int i = 0; i < f.info->nmode; ++i)
    if (const XRRModeInfo* m = f.modeInfo(f.info->modes[i])) out.append(describe(*m, bpp));
  return out;
}

std::optional<DisplayModeInfo> RandrModeSource::currentMode(quint32 displayId) const {
  auto* d = static_cast<Display*>(display());
  FoundOutput f(d, displayId);
  // A CRTC can be assigned yet have no mode set, which counts as no current mode.
  if (!f || !f.crtc || !f.crtc->mode) return std::nullopt;
  const XRRModeInfo* m = f.modeInfo(f.crtc->mode);
  if (!m) return std::nullopt;
  return describe(*m, bitsPerPixelOf(d, f.screen));
}

QSize RandrModeSource::pixelSize(quint32 displayId) const {
  FoundOutput f(static_cast<Display*>(display()), displayId);
  if (!f || !f.crtc || !f.crtc->mode) return {};
  // The CRTC's size already includes rotation: a 1920x1080 mode turned by 90 degrees reads
  // 1080x1920.
  return QSize(int(f.crtc->width), int(f.crtc->height));
}

quint32 RandrModeSource::vendorNumber(quint32 displayId) const {
  auto* d = static_cast<Display*>(display());
  FoundOutput f(d, displayId);
  if (!f) return 0;
  // True asks for an existing atom only; if no client has defined it, no output can carry the
  // property.
  const Atom edid = XInternAtom(d, "EDID", True);
  if (edid == 0) return 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  quint32 vendor = 0;
  // The length 64 counts 32-bit units, so up to 256 bytes are returned. Bytes 0x12 and 0x34 at the
  // vendor's place give 0x1234; a shorter or differently formatted property leaves 0.
  if (XRRGetOutputProperty(d, f.output, edid, 0, 64, False, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
      data) {
    // The manufacturer id: big-endian, bytes 8 and 9 of the EDID block.
    if (format == 8 && count >= 10) vendor = (quint32(data[8]) << 8) | quint32(data[9]);
    XFree(data);
  }
  return vendor;
}

// Checks all it can before changing anything, then works in a fixed order: grow the root if
// needed, set the CRTC, fit the root to the result.
bool RandrModeSource::switchToMode(quint32 displayId, quint32 modeId) {
  auto* d = static_cast<Display*>(display());
  FoundOutput f(d, displayId);
  // Only the output's own modes: a mode some client made and never gave the
  // output could vanish with that client.
  if (!f || !f.listsMode(RRMode(modeId))) return false;
  const XRRModeInfo* m = f.modeInfo(RRMode(modeId));
  if (!m || m->width == 0 || m->height == 0) return false;
  // An output that is off has no CRTC, so it takes the first one it can use.
  RRCrtc crtcId = f.info->crtc;
  if (!crtcId && f.info->ncrtc > 0) crtcId = f.info->crtcs[0];
  if (!crtcId) return false;

  const Window root = RootWindow(d, f.screen);
  // Position and rotation carry over from the current CRTC; an output that was off starts
  // unrotated at the origin.
  const int x = f.crtc ? f.crtc->x : 0, y = f.crtc ? f.crtc->y : 0;
  const Rotation rotation = f.crtc ? f.crtc->rotation : RR_Rotate_0;
  const bool sideways = (rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
  // The mode's size is unrotated, so a quarter turn swaps the sides of the area it covers.
  const int w = int(sideways ? m->height : m->width), h = int(sideways ? m->width : m->height);

  // The root must hold every CRTC: grow it before the switch, shrink it to
  // the new bounds afterwards (as the screen's own tools do).
  QRect bounds(x, y, w, h);
  for (int i = 0; i < f.res->ncrtc; ++i) {
    // The CRTC being switched is skipped, since its new area is already in the bounds and its old
    // one no longer counts.
    if (f.res->crtcs[i] == crtcId) continue;
    if (XRRCrtcInfo* c = XRRGetCrtcInfo(d, f.res, f.res->crtcs[i])) {
      if (c->mode) bounds |= QRect(c->x, c->y, int(c->width), int(c->height));
      XRRFreeCrtcInfo(c);
    }
  }
  int minW = 0, minH = 0, maxW = 0, maxH = 0;
  if (!XRRGetScreenSizeRange(d, root, &minW, &minH, &maxW, &maxH)) return false;
  // QRect::right() is the last column inside: two 1920-wide screens side by side end at 3839 and
  // need a root 3840 wide.
  const int rootW = std::max(bounds.right() + 1, minW), rootH = std::max(bounds.bottom() + 1, minH);
  if (rootW > maxW || rootH > maxH) return false;

  TrapXErrors trap(d);
  // The root's size now, from the server: Xlib's DisplayWidth() keeps the
  // size the connection started with.
  Window rootOfRoot = 0;
  int gx = 0, gy = 0;
  unsigned int gw = 0, gh = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, root, &rootOfRoot, &gx, &gy, &gw, &gh, &border, &depth)) return false;
  const int curW = int(gw), curH = int(gh);
  auto setRoot = [&](int rw, int rh) {
    if (rw == curW && rh == curH) return;
    // Keep the screen's dots per inch (as the connection first saw it).
    const double pxW = DisplayWidth(d, f.screen), pxH = DisplayHeight(d, f.screen);
    // Scales millimetres with pixels: 508 mm at 1920 pixels becomes 339 mm at 1280. The size sent
    // is at least 1 mm.
    const int mmW = pxW > 0 ? int(std::lround(DisplayWidthMM(d, f.screen) * rw / pxW)) : 0;
    const int mmH = pxH > 0 ? int(std::lround(DisplayHeightMM(d, f.screen) * rh / pxH)) : 0;
    XRRSetScreenSize(d, root, rw, rh, std::max(mmW, 1), std::max(mmH, 1));
  };
  // Going from 1920x1080 to 1600x1200 first makes the root 1920x1200, which holds both the old and
  // the new area, and only after the switch 1600x1200.
  if (rootW > curW || rootH > curH) setRoot(std::max(rootW, curW), std::max(rootH, curH));
  // A CRTC may drive several outputs; passing them all on keeps mirrored ones lit.
  RROutput* outputs = f.crtc && f.crtc->noutput > 0 ? f.crtc->outputs : &f.output;
  const int noutput = f.crtc && f.crtc->noutput > 0 ? f.crtc->noutput : 1;
  const Status s = XRRSetCrtcConfig(d, f.res, crtcId, CurrentTime, x, y, RRMode(modeId), rotation, outputs, noutput);
  if (s != RRSetConfigSuccess || trap.failed()) return false;
  setRoot(rootW, rootH);
  // The mode is already set, so a refused resize does not change the result; the call waits for
  // the server to finish.
  trap.failed();
  return true;
}

// Makes up timings with fixed blanking, 160 pixels a line and 30 lines a frame, and derives the
// clock from them. 1920x1080 at 60 gives totals of 2080 x 1110 and a clock of 138,528,000 Hz.
// Returns 0 on failure.
quint32 RandrModeSource::addMode(quint32 displayId, int width, int height, double refreshRate,
                                 const QString& name) {
  auto* d = static_cast<Display*>(display());
  FoundOutput f(d, displayId);
  if (!f || width <= 0 || height <= 0 || !(refreshRate > 0)) return 0;
  const QByteArray n = name.toLocal8Bit();
  XRRModeInfo m{};
  m.width = unsigned(width);
  m.height = unsigned(height);
  m.hSyncStart = unsigned(width + 16);
  m.hSyncEnd = unsigned(width + 96);
  m.hTotal = unsigned(width + 160);
  m.vSyncStart = unsigned(height + 3);
  m.vSyncEnd = unsigned(height + 8);
  m.vTotal = unsigned(height + 30);
  m.dotClock = (unsigned long)std::lround(refreshRate * m.hTotal * m.vTotal);
  // Points into n, which must therefore live until the mode has been created.
  m.name = const_cast<char*>(n.constData());
  m.nameLength = unsigned(n.size());
  TrapXErrors trap(d);
  const RRMode id = XRRCreateMode(d, RootWindow(d, f.screen), &m);
  if (trap.failed() || !id) return 0;
  XRRAddOutputMode(d, f.output, id);
  if (trap.failed()) {
    // A mode the output did not accept is destroyed again, so that it does not linger on the
    // server.
    XRRDestroyMode(d, id);
    return 0;
  }
  return quint32(id);
}

void RandrModeSource::removeMode(quint32 displayId, quint32 mode) {
  auto* d = static_cast<Display*>(display());
  FoundOutput f(d, displayId);
  if (!f || !mode) return;
  TrapXErrors trap(d);
  // Detached first, because the server refuses to destroy a mode that an output still lists.
  // Errors of either request are swallowed by the trap.
  if (f.listsMode(RRMode(mode))) XRRDeleteOutputMode(d, f.output, RRMode(mode));
  XRRDestroyMode(d, RRMode(mode));
}

}  // namespace cdk
