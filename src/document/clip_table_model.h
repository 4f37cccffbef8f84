#pragma once
// The clip table's rows: one per clip of the running order, in arranged
// order, with the columns of the show window's clip table.
//
// Edits made in the table go to the clip by key (so its setters react) and
// the model tells its editor (the document) that the show changed. Cells of a
// missing clip are disabled, as are the Freeze and Loop cells of a still.

#include "records/clip_list.h"

#include <QAbstractTableModel>
#include <QMimeData>

#include <functional>
#include <optional>

namespace cdk {

class ClipTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column {
    PosterColumn,
    NumberColumn,
    NameColumn,
    DurationColumn,
    SectionColumn,
    CommentColumn,
    FreezeColumn,
    LoopColumn,
    LinkColumn,
    FadeInColumn,
    FadeOutColumn,
    TakeColumn,  // the row's take button
    ColumnCount
  };
  // Column identifiers as the interface names them ("Freeze", "Loop", ...).
  static QString columnIdentifier(int column);
  // The clip key a column shows (empty for the poster).
  static QString columnKey(int column);
  static constexpr int kPosterThumbnailWidth = 64;
  // Posters are scaled to fit kPosterThumbnailWidth x this height (the
  // table's rows), keeping their shape.
  void setPosterHeight(int height) { posterHeight_ = height; }
  // Whether the cell takes edits (bool): not for a missing clip, not the
  // Freeze and Loop cells of a still.
  static constexpr int CellEnabledRole = Qt::UserRole + 1;
  static bool cellEnabled(const QVRRoll& roll, int column);

  // The drag type of table rows, and its payload: the dragged row numbers.
  static constexpr const char* kRollIndexSetType = "cdkRollIndexSet";
  static QByteArray encodeIndexSet(const std::vector<int>& rows);
  // Nothing when the data is not exactly an encoded set (too short, a count
  // that does not match, a negative row).
  static std::optional<std::vector<int>> decodeIndexSet(const QByteArray& data);

  explicit ClipTableModel(ClipList* list, QObject* parent = nullptr);

  // Called after an edit through the table changed a clip's flag.
  std::function<void(QVRRoll* roll, const QString& key)> onEdited;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

  // The colour of a clip's row text: red on air, grey when missing.
  static QColor textColor(const QVRRoll& roll);

  // The most characters a cell (or its tool tip) draws. A show file may hold
  // megabytes in one text; laying that out froze the window. The display
  // role answers at most this many characters and an ellipsis; the edit
  // role and the clip keep the whole text.
  static constexpr qsizetype kMaxDisplayedLength = 256;
  static QString displayText(const QString& text);

 private:
  void rollChanged(QVRRoll* roll, const QString& key);
  ClipList* list_;
  int posterHeight_ = 36;
};

}  // namespace cdk
