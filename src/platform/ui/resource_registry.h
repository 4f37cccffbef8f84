#pragma once
// Named pictures, named colours and help documents.
//
// Pictures are looked up by the exact names the interface uses ("AudioOnly",
// "CDKLoopTemp.tiff", "RedSquare.pdf", "SmallGreenOnGrey7", ...). A name that
// carries an extension may also be asked for without it ("RedSquare"). The
// pictures themselves are SVG drawings compiled into cdk_resources and drawn at
// their natural size (or a size the caller asks for). Unknown names give a null
// image, as the platform's lookup gives none.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace cdk {

// The picture drawn at its natural size, or at `size` when given. Null for an
// unknown name. Safe on any thread.
QImage namedImage(const QString& name, const QSize& size = QSize());
// The same as a pixmap (GUI thread only).
QPixmap namedPixmap(const QString& name, const QSize& size = QSize());
// An icon that draws the picture sharply at every size (GUI thread only).
QIcon namedIcon(const QString& name);
// The natural size; invalid for an unknown name.
QSize namedImageSize(const QString& name);
// Every picture name the registry serves.
QStringList namedImageNames();

// Named colours ("TextColor", "CDKTableColor"); an invalid colour for an
// unknown name.
QColor namedColor(const QString& name);
QStringList namedColorNames();

// The help document "<name>.pdf" in the folder "help" beside the program, or
// an empty text when it is missing. Names are plain file names: one holding a
// path separator, or naming "." or "..", is never looked up.
QString helpDocumentPath(const QString& name);
// Folders searched instead of "<program folder>/help" (tests); empty restores
// the default.
void setHelpDocumentFolders(const QStringList& folders);
QStringList helpDocumentFolders();

}  // namespace cdk

// Opening a document with the default viewer lives beside its seam.
#include "platform/ui/desktop_opener.h"
