#pragma once
// Draws the clip table's cells. A cell that takes no edits (every cell of a
// missing clip, the Freeze and Loop cells of a still) is drawn disabled,
// poster and check boxes included, while its row can still be picked.

#include <QStyledItemDelegate>

namespace cdk {

class ClipCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace cdk
