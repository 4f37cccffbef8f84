/*
 * Finds out whether a screen can have an OpenGL 3.3 context by making one current on an offscreen
 * surface. openGLAcceleratedScreen turns away null screens and calls off the GUI thread, then runs
 * probe only when the process-wide hash has no answer. Failures are kept too, so a refused screen
 * stays refused until the cache is cleared or its name or geometry changes.
 */
#include "platform/screens/gl_probe.h"

#include "platform/log/log.h"

#include <QCoreApplication>
#include <QHash>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QSurfaceFormat>
#include <QThread>

namespace cdk {
namespace {

struct Answer {
  bool ok = false;
  QString renderer;
};

QHash<QString, Answer>& cache() {
  static QHash<QString, Answer> c;
  return c;
}

// Built from values, not the pointer, so a new QScreen of the same name and shape reuses the
// answer. A screen DP-1 of 1920x1080 at the origin gives "DP-1 0,0 1920x1080".
QString keyOf(const QScreen* s) {
  const QRect g = s->geometry();
  return QStringLiteral("%1 %2,%3 %4x%5").arg(s->name()).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

Answer probe(QScreen* screen) {
  Answer a;
  // Restore whatever the main thread had current; the probe must not steal
  // a context from a view.
  QOpenGLContext* previous = QOpenGLContext::currentContext();
  QSurface* previousSurface = previous ? previous->surface() : nullptr;
  for (QSurfaceFormat::OpenGLContextProfile profile :
       {QSurfaceFormat::CoreProfile, QSurfaceFormat::CompatibilityProfile}) {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(3, 3);
    f.setProfile(profile);
    QOpenGLContext ctx;
    ctx.setFormat(f);
    ctx.setScreen(screen);
    if (!ctx.create() || ctx.isOpenGLES()) continue;
    // The requested format is only a wish: create() can succeed with a lower version, so the
    // format actually obtained is compared.
    if (ctx.format().version() < qMakePair(3, 3)) continue;
    QOffscreenSurface surface(screen);
    // Takes the context's obtained format, not the requested one, so that surface and context are
    // compatible for makeCurrent.
    surface.setFormat(ctx.format());
    surface.create();
    if (!surface.isValid() || !ctx.makeCurrent(&surface)) continue;
    // glGetString needs the context current, so the text is read and copied before doneCurrent.
    const auto* text = reinterpret_cast<const char*>(ctx.functions()->glGetString(GL_RENDERER));
    a.ok = true;
    a.renderer = QString::fromLatin1(text ? text : "");
    const QSurfaceFormat got = ctx.format();
    ctx.doneCurrent();
    const QRect g = screen->geometry();
    log::console(QStringLiteral("Display %1x%2 OpenGL %3.%4: %5")
                     .arg(g.width())
                     .arg(g.height())
                     .arg(got.majorVersion())
                     .arg(got.minorVersion())
                     .arg(a.renderer));
    break;
  }
  if (previous && previousSurface) previous->makeCurrent(previousSurface);
  if (!a.ok) {
    const QRect g = screen->geometry();
    log::console(QStringLiteral("Display %1x%2 has no OpenGL 3.3 context").arg(g.width()).arg(g.height()));
  }
  return a;
}

}  // namespace

bool openGLAcceleratedScreen(QScreen* screen, QString* renderer) {
  if (!screen) return false;
  // GL contexts and offscreen surfaces for a screen belong to the GUI thread.
  if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
    return false;
  const QString key = keyOf(screen);
  auto it = cache().constFind(key);
  if (it == cache().constEnd()) it = cache().insert(key, probe(screen));
  // Written for a failed probe too, as an empty string; the early returns above leave it
  // untouched.
  if (renderer) *renderer = it->renderer;
  return it->ok;
}

void clearOpenGLProbeCache() { cache().clear(); }

}  // namespace cdk
