#pragma once
// The clip's media location as a row of clickable path components.
//
// Clicking a component asks the desktop's file manager to show that folder.
// A component that is a file (the clip's media itself) shows the folder that
// holds it: the program never hands a file to the desktop to open, since the
// desktop would run or play whatever the file is.

#include <QUrl>
#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace cdk {

class PathControl : public QWidget {
  Q_OBJECT
 public:
  explicit PathControl(QWidget* parent = nullptr);

  QString path() const { return path_; }
  void setPath(const QString& path);
  // The component paths shown, from the root down ("/", "/media", ...).
  QStringList componentPaths() const { return components_; }

  // The folder URL a click on the component opens: the component when it is
  // a folder, the folder holding it when it is anything else that exists;
  // an empty URL for a relative path or one that does not exist.
  static QUrl folderUrlForComponent(const QString& componentPath);

  // Sent with the clicked component's path (the document opens it).
  std::function<void(const QString& componentPath)> onComponentClicked;
  // Clicks the component at index as a person would.
  void clickComponent(int index);

 private:
  QHBoxLayout* layout_;
  QString path_;
  QStringList components_;
};

}  // namespace cdk
