#pragma once
// A plain view painted in the blue of the show window's panels.

#include <QWidget>

namespace cdk {

class cdkColorView : public QWidget {
  Q_OBJECT
 public:
  explicit cdkColorView(QWidget* parent = nullptr);
  static QColor colour();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace cdk
