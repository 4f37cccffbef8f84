#include "document/clip_cell_delegate.h"

#include "document/clip_table_model.h"

namespace cdk {

void ClipCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const QVariant enabled = index.data(ClipTableModel::CellEnabledRole);
  if (enabled.isValid() && !enabled.toBool()) {
    // The style then draws the text in the disabled colours and the poster
    // in its disabled form.
    option->state &= ~QStyle::State_Enabled;
    option->palette.setCurrentColorGroup(QPalette::Disabled);
  }
}

}  // namespace cdk
