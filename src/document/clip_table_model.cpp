/*
 * Presents the clip list as a flat table, with kColumns tying each column to a title, a clip key
 * and a text or check-box form. Views read through data() and flags(), and edits go through
 * setData() to the clip's keyed value. Changes to the list reset the whole model, while a change
 * to one roll refreshes its row. Dragged rows travel as a small binary list of row numbers,
 * written by encodeIndexSet() and read back by decodeIndexSet().
 */
#include "document/clip_table_model.h"

#include "records/show_context.h"
#include "platform/ui/resource_registry.h"

#include <QDataStream>
#include <QIODevice>

namespace cdk {

namespace {
// An empty key marks a column that takes no edits: poster, duration and take. check selects the
// check-state role instead of text.
struct ColumnInfo {
  const char* identifier;
  const char* title;
  const char* key;
  bool check;
};
// Entries stand in the order of the Column enum, because a column number indexes straight into
// this array. An enum value added without an entry still compiles, but shifts the meaning of
// columns or leaves null strings at the end, which flags() would dereference.
constexpr ColumnInfo kColumns[ClipTableModel::ColumnCount] = {
    {"Poster", "", "", false},
    {"Number", "#", "number", false},
    {"Name", "Name", "name", false},
    {"Duration", "Duration", "", false},
    {"Section", "Section", "section", false},
    {"Comment", "Comment", "comment", false},
    {"Freeze", "Freeze", "freeze", true},
    {"Loop", "Loop", "loop", true},
    {"Link", "Link", "link", true},
    {"FadeIn", "Fade In", "fadeInFirst", true},
    {"FadeOut", "Fade Out", "fadeOutLast", true},
    {"Take", "Take", "", false},
};
// A drag of a list of this length is not one of ours.
constexpr quint32 kMaxDraggedRows = 1u << 20;
}  // namespace

QString ClipTableModel::columnIdentifier(int column) {
  if (column < 0 || column >= ColumnCount) return {};
  return QString::fromLatin1(kColumns[column].identifier);
}

QString ClipTableModel::columnKey(int column) {
  if (column < 0 || column >= ColumnCount) return {};
  return QString::fromLatin1(kColumns[column].key);
}

// The format is a 32-bit count followed by one 32-bit number per row, so rows {2, 5} take 4 + 4 *
// 2 = 12 bytes. The stream version is pinned on both sides.
QByteArray ClipTableModel::encodeIndexSet(const std::vector<int>& rows) {
  QByteArray out;
  QDataStream s(&out, QIODevice::WriteOnly);
  s.setVersion(QDataStream::Qt_6_0);
  s << quint32(rows.size());
  for (int r : rows) s << qint32(r);
  return out;
}

std::optional<std::vector<int>> ClipTableModel::decodeIndexSet(const QByteArray& data) {
  QDataStream s(data);
  s.setVersion(QDataStream::Qt_6_0);
  quint32 n = 0;
  s >> n;
  // The size must match the count exactly, and this is checked before reserve() so that a bogus
  // count cannot cause a large allocation. A count of 0 with 4 bytes is valid and gives an empty
  // list, not nullopt.
  if (s.status() != QDataStream::Ok || n > kMaxDraggedRows || qsizetype(4 + 4 * qsizetype(n)) != data.size())
    return std::nullopt;
  std::vector<int> rows;
  rows.reserve(n);
  for (quint32 i = 0; i < n; ++i) {
    qint32 r = -1;
    s >> r;
    if (s.status() != QDataStream::Ok || r < 0) return std::nullopt;
    rows.push_back(r);
  }
  return rows;
}

ClipTableModel::ClipTableModel(ClipList* list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
  // A reset makes attached views drop their selection and open editors, which is why single-roll
  // changes take the narrower path through rollChanged().
  auto reset = [this] {
    beginResetModel();
    endResetModel();
  };
  connect(list_, &ClipList::contentChanged, this, reset);
  connect(list_, &ClipList::arrangementChanged, this, reset);
  if (ShowContext* c = list_->context())
    connect(c, &ShowContext::rollChanged, this, [this](QVRRoll* r, const QString& k) { rollChanged(r, k); });
}

void ClipTableModel::rollChanged(QVRRoll* roll, const QString& key) {
  // Index changes are followed by a re-sort; mirrors are never shown.
  if (key == QLatin1String("index") || key.endsWith(QLatin1String("Data"))) return;
  // The list also decides whether the roll belongs to this table; one without a position is
  // ignored. The whole row is refreshed because one key can affect several cells, as a missing
  // clip changes the colour and enabled state of all of them.
  const int row = list_->positionOf(roll);
  if (row < 0) return;
  emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// Cells have no children, so a valid parent must report 0 or views would treat the table as a
// tree.
int ClipTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_->count(); }

int ClipTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QColor ClipTableModel::textColor(const QVRRoll& roll) { return roll.textColor(); }

QString ClipTableModel::displayText(const QString& text) {
  if (text.size() <= kMaxDisplayedLength) return text;
  // The cut counts UTF-16 units. For 300 units n is 256; if unit 255 is the first half of a pair,
  // n drops to 255 and the pair is left out whole.
  qsizetype n = kMaxDisplayedLength;
  // Never split a character made of a surrogate pair.
  if (text[n - 1].isHighSurrogate()) --n;
  return text.left(n) + QChar(0x2026);
}

QVariant ClipTableModel::data(const QModelIndex& index, int role) const {
  const RollPtr roll = list_->at(index.row());
  if (!roll || index.column() < 0 || index.column() >= ColumnCount) return {};
  const ColumnInfo& c = kColumns[index.column()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      if (c.check) return {};
      if (index.column() == PosterColumn) return {};
      if (index.column() == TakeColumn) return role == Qt::DisplayRole ? QVariant(QStringLiteral("Take")) : QVariant();
      const QString text = index.column() == DurationColumn ? roll->durationString()
                                                            : roll->value(QString::fromLatin1(c.key)).toString();
      // The editor must get the full text: with the shortened form, committing an edit would write
      // the cut text and its ellipsis back to the clip.
      return role == Qt::DisplayRole ? displayText(text) : text;
    }
    case Qt::CheckStateRole:
      if (!c.check) return {};
      return roll->boolValue(QString::fromLatin1(c.key)) ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole: {
      if (index.column() != PosterColumn) return {};
      const QImage poster = roll->posterImage();
      if (poster.isNull()) return {};
      // Scaled anew at each request. At the default height of 36 a 640 x 480 poster becomes 48 x
      // 36.
      return poster.scaled(QSize(kPosterThumbnailWidth, posterHeight_), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    case Qt::TextAlignmentRole:
      return index.column() == TakeColumn ? QVariant(Qt::AlignCenter) : QVariant();
    case Qt::ForegroundRole:
      return textColor(*roll);
    case Qt::ToolTipRole:
      return displayText(roll->path());
    case CellEnabledRole:
      return cellEnabled(*roll, index.column());
    default:
      return {};
  }
}

// Returns false, with no signal, for a disabled cell, a column without a key, a role that does not
// fit the column, or a value the roll refuses.
bool ClipTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const RollPtr roll = list_->at(index.row());
  if (!roll || index.column() < 0 || index.column() >= ColumnCount || !cellEnabled(*roll, index.column()))
    return false;
  const ColumnInfo& c = kColumns[index.column()];
  const QString key = QString::fromLatin1(c.key);
  if (key.isEmpty()) return false;
  bool ok = false;
  if (c.check && role == Qt::CheckStateRole)
    ok = roll->setValue(key, value.toInt() == Qt::Checked);
  else if (!c.check && role == Qt::EditRole)
    ok = roll->setValue(key, value.toString());
  if (!ok) return false;
  // Runs after the roll holds the new value, and for check columns alone; text edits do not call
  // it.
  if (c.check && onEdited) onEdited(roll.get(), key);
  emit dataChanged(index, index);
  return true;
}

QVariant ClipTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kColumns[section].title);
  return {};
}

// data(), setData() and flags() all ask here, so drawing and editing agree on which cells are
// locked.
bool ClipTableModel::cellEnabled(const QVRRoll& roll, int column) {
  if (roll.isMissing()) return false;
  if (roll.hasImage() && (column == FreezeColumn || column == LoopColumn)) return false;
  return true;
}

Qt::ItemFlags ClipTableModel::flags(const QModelIndex& index) const {
  const RollPtr roll = list_->at(index.row());
  // An index outside the rows still accepts drops, which lets a drag land between rows or below
  // the last one.
  if (!roll || index.column() < 0 || index.column() >= ColumnCount) return Qt::ItemIsDropEnabled;
  const int column = index.column();
  const ColumnInfo& c = kColumns[column];
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  if (!cellEnabled(*roll, column)) {
    // A disabled text cell still lets its row be picked (a missing clip must
    // be selectable to be removed or relocated); it only takes no edits and
    // is drawn grey. A disabled check box is drawn disabled.
    return c.check ? f : (f | Qt::ItemIsEnabled);
  }
  f |= Qt::ItemIsEnabled;
  // Check columns have keys too, so they are tested first; otherwise they would open a text
  // editor.
  if (c.check)
    f |= Qt::ItemIsUserCheckable;
  else if (c.key[0] != '\0')
    f |= Qt::ItemIsEditable;
  return f;
}

// mimeData() writes just the first type; the URI list is declared for files dropped from outside.
QStringList ClipTableModel::mimeTypes() const {
  return {QString::fromLatin1(kRollIndexSetType), QStringLiteral("text/uri-list")};
}

QMimeData* ClipTableModel::mimeData(const QModelIndexList& indexes) const {
  std::vector<int> rows;
  // A selection holds one index per cell, so a row turns up once for each selected column. Cells
  // in rows 5, 2, 5 give {2, 5}. The caller owns the returned object.
  for (const QModelIndex& i : indexes)
    if (std::find(rows.begin(), rows.end(), i.row()) == rows.end()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  auto* m = new QMimeData();
  m->setData(QString::fromLatin1(kRollIndexSetType), encodeIndexSet(rows));
  return m;
}

}  // namespace cdk
