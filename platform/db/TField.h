#pragma once
// A field of a dataset: a stored field of the table or a calculated field
// added before open. Values convert between the engine's kinds and the
// forms the programs use (text, integer, float, day-serial date-time,
// logical).

#include "platform/db/IniMemoField.h"
#include "platform/engine/TableDef.h"
#include "platform/engine/Value.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

namespace kesta::db {

using engine::FieldType;
class TTable;

enum class TFieldKind { Data, Calculated };

// Tag bits the programs use on fields.
namespace tag {
inline constexpr int SortField = 1;
inline constexpr int FilterField = 2;
inline constexpr int CrosstabField = 4;
inline constexpr int KeepHidden = 32768;
}  // namespace tag

class TField : public IniMemoField {
 public:
  TField(TTable& table, QString name, FieldType type, int size, TFieldKind kind, int index, bool required);

  // What the field is.
  const QString& FieldName() const { return name_; }
  FieldType DataType() const { return type_; }
  int Size() const { return size_; }
  TFieldKind FieldKind() const { return kind_; }
  bool Calculated() const { return kind_ == TFieldKind::Calculated; }
  int Index() const { return index_; }
  TTable& DataSet() const { return table_; }
  bool IsBlob() const { return type_ == FieldType::Memo || type_ == FieldType::Binary; }

  // How it is shown.
  QString DisplayLabel;
  int DisplayWidth = 10;
  bool Visible = true;
  Qt::Alignment Alignment = Qt::AlignLeft;
  int Tag = 0;
  bool Internal = false;  // never offered as a column or filter field
  bool ReadOnly = false;
  bool Required = false;
  // Small integers shown as "Yes" (non-zero) and "No".
  bool DisplayYesNo = false;
  // Replaces the display text when set.
  std::function<QString(const TField&)> OnGetText;

  // Values.
  bool IsNull() const;
  engine::Value Value() const;
  void setValue(const engine::Value& v);
  void Clear() { setValue(engine::Value()); }

  QString AsString() const;
  qint64 AsLargeInt() const { return Value().asInt(); }
  int AsInteger() const { return int(Value().asInt()); }
  double AsFloat() const;
  // Day serial (days since 30 December 1899).
  double AsDateTime() const { return AsFloat(); }
  QDateTime AsQDateTime() const;
  bool AsBoolean() const;
  QVariant AsVariant() const;

  // Text is parsed by the field's type; text that does not fit throws
  // DbError "'text' is not a valid ... value".
  void setAsString(const QString& s);
  void setAsInteger(qint64 v) { setValue(engine::Value(static_cast<long long>(v))); }
  void setAsFloat(double v) { setValue(engine::Value(v)); }
  void setAsDateTime(double daySerial) { setValue(engine::Value(daySerial)); }
  void setAsQDateTime(const QDateTime& dt);
  void setAsBoolean(bool b);
  void setAsVariant(const QVariant& v);

  // The text a grid or a report shows.
  QString DisplayText() const;

  // The memo interface of settings memos.
  QString memoText() const override { return AsString(); }
  void setMemoText(const QString& text) override { setAsString(text); }
  void postPendingEdits() override;

  // Conversions shared with the dataset.
  static engine::Value toEngine(const QVariant& v);
  static QVariant toVariant(const engine::Value& v, FieldType type);
  static int defaultDisplayWidth(FieldType type, int size);
  // The text AsString gives for a value of the type.
  static QString textOf(const engine::Value& v, FieldType type);

 private:
  TTable& table_;
  QString name_;
  FieldType type_;
  int size_;
  TFieldKind kind_;
  int index_;
};

}  // namespace kesta::db
