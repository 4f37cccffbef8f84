/*
 * Splits an absolute path into one button per level and reports clicks with that level's full
 * path. setPath rebuilds the list and the buttons together, so a button's index stays valid for
 * clickComponent. folderUrlForComponent keeps no state and turns a component into a folder URL.
 */
#include "document/path_control.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QToolButton>

namespace cdk {

PathControl::PathControl(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this)) {
  setObjectName("pathControl");
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(2);
  layout_->addStretch();
}

void PathControl::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  components_.clear();
  // takeAt hands over the layout item, which does not own its widget, so both are deleted. For the
  // stretch the widget is null, which delete accepts.
  while (QLayoutItem* item = layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // "/media/show/a.mov" gives "/", "/media", "/media/show" and "/media/show/a.mov". A relative or
  // empty path leaves the row without buttons.
  if (QDir::isAbsolutePath(path)) {
    const QString clean = QDir::cleanPath(path);
    components_ << QStringLiteral("/");
    QString sofar;
    for (const QString& part : clean.split('/', Qt::SkipEmptyParts)) {
      sofar += '/' + part;
      components_ << sofar;
    }
  }
  for (int i = 0; i < components_.size(); ++i) {
    auto* b = new QToolButton(this);
    const QString name = components_[i] == QLatin1String("/") ? QStringLiteral("/") : QFileInfo(components_[i]).fileName();
    b->setText(i + 1 < components_.size() ? name + QStringLiteral(" ›") : name);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);  // the keys stay the show's
    b->setToolTip(components_[i]);
    connect(b, &QToolButton::clicked, this, [this, i] { clickComponent(i); });
    layout_->addWidget(b);
  }
  layout_->addStretch();
}

void PathControl::clickComponent(int index) {
  // Callers other than the buttons may pass any index; one out of range does nothing.
  if (index < 0 || index >= components_.size()) return;
  if (onComponentClicked) onComponentClicked(components_[index]);
}

QUrl PathControl::folderUrlForComponent(const QString& componentPath) {
  if (!QDir::isAbsolutePath(componentPath)) return {};
  const QFileInfo info(QDir::cleanPath(componentPath));
  if (!info.exists()) return {};
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  if (!QFileInfo(folder).isDir()) return {};
  return QUrl::fromLocalFile(folder);
}

}  // namespace cdk
