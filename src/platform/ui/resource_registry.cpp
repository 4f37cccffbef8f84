/*
 * Turns names into pictures, colours and help file paths. Picture names go through a fixed table
 * to a compiled-in SVG, which is drawn on request; namedPixmap(), namedIcon() and namedImageSize()
 * all build on namedImage(). Pictures at natural size are kept in a cache for the life of the
 * process, while other sizes are drawn anew on each call. The cache and the help folder list are
 * shared state, each behind its own mutex, and neither lock is taken while the other is held.
 */
#include "platform/ui/resource_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QSvgRenderer>

namespace cdk {
namespace {

// Both pointers refer to string literals, so resourceFor() can hand one out without copying or
// ownership.
struct ImageEntry {
  const char* name;      // the name callers use
  const char* resource;  // compiled-in SVG
};

// Every picture the programs load by name.
constexpr ImageEntry kImages[] = {
    // Poster of a sound-only clip (320 wide, as posters are).
    {"AudioOnly", ":/cdk/images/AudioOnly.svg"},
    // Loop button pictures and the unsaved-changes mark.
    {"CDKLoopTemp.tiff", ":/cdk/images/CDKLoopTemp.svg"},
    {"CDKUnloopTemp.tiff", ":/cdk/images/CDKUnloopTemp.svg"},
    {"RedSquare.pdf", ":/cdk/images/RedSquare.svg"},
    // Transition status pictures.
    {"CutEndImage", ":/cdk/images/CutEndImage.svg"},
    {"CutInImage", ":/cdk/images/CutInImage.svg"},
    {"FadeEndImage", ":/cdk/images/FadeEndImage.svg"},
    {"LinkCutImage", ":/cdk/images/LinkCutImage.svg"},
    {"LinkDelayImage", ":/cdk/images/LinkDelayImage.svg"},
    {"LinkFadeCutImage", ":/cdk/images/LinkFadeCutImage.svg"},
    {"LinkFadeDelayImage", ":/cdk/images/LinkFadeDelayImage.svg"},
    {"LinkMixImage", ":/cdk/images/LinkMixImage.svg"},
    {"LoopCutImageYellow", ":/cdk/images/LoopCutImageYellow.svg"},
    {"LoopDelayImageYellow", ":/cdk/images/LoopDelayImageYellow.svg"},
    {"LoopMixImageYellow", ":/cdk/images/LoopMixImageYellow.svg"},
    {"BlackImage", ":/cdk/images/BlackImage.svg"},
    {"FreezeImage", ":/cdk/images/FreezeImage.svg"},
    {"FrozenImage", ":/cdk/images/FrozenImage.svg"},
    {"CDKGreenImage", ":/cdk/images/CDKGreenImage.svg"},
    {"CDKYellowImage", ":/cdk/images/CDKYellowImage.svg"},
    // Local monitor without a program.
    {"LocalProgramDisabled", ":/cdk/images/LocalProgramDisabled.svg"},
    // Counter digits.
    {"SmallGreenOnGrey0", ":/cdk/digits/SmallGreenOnGrey0.svg"},
    {"SmallGreenOnGrey1", ":/cdk/digits/SmallGreenOnGrey1.svg"},
    {"SmallGreenOnGrey2", ":/cdk/digits/SmallGreenOnGrey2.svg"},
    {"SmallGreenOnGrey3", ":/cdk/digits/SmallGreenOnGrey3.svg"},
    {"SmallGreenOnGrey4", ":/cdk/digits/SmallGreenOnGrey4.svg"},
    {"SmallGreenOnGrey5", ":/cdk/digits/SmallGreenOnGrey5.svg"},
    {"SmallGreenOnGrey6", ":/cdk/digits/SmallGreenOnGrey6.svg"},
    {"SmallGreenOnGrey7", ":/cdk/digits/SmallGreenOnGrey7.svg"},
    {"SmallGreenOnGrey8", ":/cdk/digits/SmallGreenOnGrey8.svg"},
    {"SmallGreenOnGrey9", ":/cdk/digits/SmallGreenOnGrey9.svg"},
    {"SmallGreenOnGreyColon", ":/cdk/digits/SmallGreenOnGreyColon.svg"},
    {"SmallGreenOnGreyDash", ":/cdk/digits/SmallGreenOnGreyDash.svg"},
    {"SmallRedOnGrey0", ":/cdk/digits/SmallRedOnGrey0.svg"},
    {"SmallRedOnGrey1", ":/cdk/digits/SmallRedOnGrey1.svg"},
    {"SmallRedOnGrey2", ":/cdk/digits/SmallRedOnGrey2.svg"},
    {"SmallRedOnGrey3", ":/cdk/digits/SmallRedOnGrey3.svg"},
    {"SmallRedOnGrey4", ":/cdk/digits/SmallRedOnGrey4.svg"},
    {"SmallRedOnGrey5", ":/cdk/digits/SmallRedOnGrey5.svg"},
    {"SmallRedOnGrey6", ":/cdk/digits/SmallRedOnGrey6.svg"},
    {"SmallRedOnGrey7", ":/cdk/digits/SmallRedOnGrey7.svg"},
    {"SmallRedOnGrey8", ":/cdk/digits/SmallRedOnGrey8.svg"},
    {"SmallRedOnGrey9", ":/cdk/digits/SmallRedOnGrey9.svg"},
    {"SmallRedOnGreyColon", ":/cdk/digits/SmallRedOnGreyColon.svg"},
    {"SmallRedOnGreyDash", ":/cdk/digits/SmallRedOnGreyDash.svg"},
};

struct ColorEntry {
  const char* name;
  QRgb rgba;
};

// The clip table is dark (it sits in a dim control room); clip rows read in a
// light grey on it, leaving grey for missing clips and red for the one on air.
constexpr ColorEntry kColors[] = {
    {"TextColor", qRgba(0xe6, 0xe6, 0xe6, 0xff)},
    {"CDKTableColor", qRgba(0x26, 0x28, 0x2b, 0xff)},
};

// The resource of a name: the exact name, or a name given without the
// extension that the registered name carries ("RedSquare" for "RedSquare.pdf").
const char* resourceFor(const QString& name) {
  // Matching is case-sensitive, and null means the name is unknown.
  if (name.isEmpty()) return nullptr;
  for (const ImageEntry& e : kImages)
    if (name == QLatin1String(e.name)) return e.resource;
  // A name with a dot must match exactly: "RedSquare.svg" finds nothing, although "RedSquare" and
  // "RedSquare.pdf" both do.
  if (name.contains(QLatin1Char('.'))) return nullptr;
  for (const ImageEntry& e : kImages) {
    const QLatin1String full(e.name);
    // For "RedSquare.pdf" dot is 9 and the first 9 characters are compared; "AudioOnly" has no
    // dot, gives -1 and is skipped.
    const qsizetype dot = QString(full).lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name == QString(full).left(dot)) return e.resource;
  }
  return nullptr;
}

// Draws the SVG at the requested size, or at its own default size when the request is invalid or
// has a zero side. A resource that fails to load gives a null image.
QImage render(const char* resource, const QSize& requested) {
  QSvgRenderer renderer{QString::fromLatin1(resource)};
  if (!renderer.isValid()) return QImage();
  const QSize size = requested.isValid() && !requested.isEmpty() ? requested : renderer.defaultSize();
  if (size.isEmpty()) return QImage();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so without this the areas the drawing leaves open
  // would show noise.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  // Painting has to finish before the image is returned, as the painter still refers to it.
  painter.end();
  return image;
}

// Hold this for every use of naturalCache(), including reading through an iterator, since an
// insert may rehash the table.
QMutex g_cacheMutex;
QHash<QString, QImage>& naturalCache() {
  static QHash<QString, QImage> cache;
  return cache;
}

// Guards helpFolderOverride(), whose empty list means the default folder.
QMutex g_helpMutex;
QStringList& helpFolderOverride() {
  static QStringList folders;
  return folders;
}

}  // namespace

QImage namedImage(const QString& name, const QSize& size) {
  const char* resource = resourceFor(name);
  if (!resource) return QImage();
  // A usable size skips both the cache and the lock, so repeated calls at one size pay for the
  // drawing each time.
  if (size.isValid() && !size.isEmpty()) return render(resource, size);
  // Keyed by resource rather than by name, so "RedSquare" and "RedSquare.pdf" share one entry.
  const QString key = QString::fromLatin1(resource);
  // Held through the drawing as well, so two threads asking for the same picture draw it once;
  // render() must therefore never call back into namedImage().
  QMutexLocker lock(&g_cacheMutex);
  auto it = naturalCache().constFind(key);
  if (it != naturalCache().constEnd()) return *it;
  QImage image = render(resource, QSize());
  // A null image from a failed drawing is stored too and is not tried again. Callers get an
  // implicitly shared copy, so painting on theirs leaves the cached one unchanged.
  naturalCache().insert(key, image);
  return image;
}

QPixmap namedPixmap(const QString& name, const QSize& size) {
  const QImage image = namedImage(name, size);
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QIcon namedIcon(const QString& name) {
  const QImage natural = namedImage(name);
  if (natural.isNull()) return QIcon();
  QIcon icon;
  // A natural size of 16 by 16 gives the icon pixmaps of 16 by 16 and 32 by 32; only the first
  // comes from the cache.
  icon.addPixmap(QPixmap::fromImage(natural));
  // A second drawing for high-density screens, from the drawing, not scaled.
  icon.addPixmap(QPixmap::fromImage(namedImage(name, natural.size() * 2)));
  return icon;
}

// The first call for a picture draws and caches it, since the size is read from the finished
// image.
QSize namedImageSize(const QString& name) {
  const QImage image = namedImage(name);
  return image.isNull() ? QSize() : image.size();
}

// Gives names as registered, so "RedSquare.pdf" appears but its short form does not.
QStringList namedImageNames() {
  QStringList names;
  for (const ImageEntry& e : kImages) names.append(QString::fromLatin1(e.name));
  return names;
}

QColor namedColor(const QString& name) {
  for (const ColorEntry& e : kColors)
    if (name == QLatin1String(e.name)) return QColor::fromRgba(e.rgba);
  return QColor();
}

QStringList namedColorNames() {
  QStringList names;
  for (const ColorEntry& e : kColors) names.append(QString::fromLatin1(e.name));
  return names;
}

void setHelpDocumentFolders(const QStringList& folders) {
  QMutexLocker lock(&g_helpMutex);
  helpFolderOverride() = folders;
}

QStringList helpDocumentFolders() {
  {
    // The list is copied out under the lock, so helpDocumentPath() can search the disk without
    // holding it.
    QMutexLocker lock(&g_helpMutex);
    if (!helpFolderOverride().isEmpty()) return helpFolderOverride();
  }
  return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help"))};
}

QString helpDocumentPath(const QString& name) {
  // Names come from the menus; still, nothing outside the help folder is
  // ever reached through one.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0)))
    return QString();
  // The extension is always added: "manual" looks for "manual.pdf", and "manual.pdf" for
  // "manual.pdf.pdf".
  const QString fileName = name + QStringLiteral(".pdf");
  for (const QString& folder : helpDocumentFolders()) {
    const QFileInfo info(QDir(folder), fileName);
    // The first folder holding a readable regular file wins, so the order of the folder list
    // matters; a directory of that name is passed over.
    if (info.isFile() && info.isReadable()) return info.absoluteFilePath();
  }
  return QString();
}

}  // namespace cdk
