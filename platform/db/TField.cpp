/*
 * Converts field values between the engine's value kinds and Qt types. A field holds no value
 * itself: reads and writes go through its table, which picks the record or the calculated values
 * and refuses writes its state does not allow. Dates and times travel as one double, whole days
 * since 30 December 1899 plus the time as a fraction of a day. Text written to a field is parsed
 * by the field's type, and text that cannot be read throws DbError before the table is touched.
 */
#include "platform/db/TField.h"

#include "platform/db/DbError.h"
#include "platform/db/TTable.h"

#include <QLocale>
#include <cmath>

namespace kesta::db {
namespace {

// Day 0 of the serials: 2.25 is 1 January 1900, 06:00.
const QDate kEpoch(1899, 12, 30);

QDateTime serialToDateTime(double s) {
  // floor rather than truncation keeps the fraction positive for days before the epoch: -0.25
  // splits into day -1 and 0.75, which is 29 December 1899, 18:00.
  const double whole = std::floor(s);
  qint64 ms = std::llround((s - whole) * 86400000.0);
  qint64 days = qint64(whole);
  // Rounding to milliseconds can fill the whole day: a fraction of 0.999999999 gives 86400000,
  // which is no valid QTime, so it becomes midnight of the next day.
  if (ms >= 86400000) {
    ms -= 86400000;
    ++days;
  }
  return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

double dateTimeToSerial(const QDateTime& dt) {
  return double(kEpoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

// Logical is shut out here, so logical fields are not right-aligned like numbers.
bool isIntegral(FieldType t) { return engine::isIntegerType(t) && t != FieldType::Logical; }
bool isNumeric(FieldType t) {
  return isIntegral(t) || t == FieldType::Float || t == FieldType::Currency || t == FieldType::BCD;
}

[[noreturn]] void invalid(const QString& text, const char* kind) {
  throw DbError(QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(kind)));
}

// A short date format with a two-digit year reads "27" as 1927. The year is
// put instead within fifty years of today, as users mean it ("1/31/27" in
// 2026 is 2027, "5/4/80" is 1980).
QDate windowShortYear(const QDate& d, const QString& format) {
  if (!d.isValid() || format.contains(QLatin1String("yyyy")) || !format.contains(QLatin1String("yy"))) return d;
  // The window spans exactly a hundred years, so a two-digit year has one place in it. In 2026 it
  // runs from 1976 to 2075: a year read as 1975 moves to 2075, and 1976 stays.
  const int current = QDate::currentDate().year();
  QDate out = d;
  while (out.year() < current - 50) out = out.addYears(100);
  while (out.year() > current + 49) out = out.addYears(-100);
  return out;
}

}  // namespace

TField::TField(TTable& table, QString name, FieldType type, int size, TFieldKind kind, int index, bool required)
    : Required(required), table_(table), name_(std::move(name)), type_(type), size_(size), kind_(kind), index_(index) {
  DisplayLabel = name_;
  DisplayWidth = defaultDisplayWidth(type, size);
  Alignment = isNumeric(type) ? Qt::AlignRight : Qt::AlignLeft;
}

int TField::defaultDisplayWidth(FieldType type, int size) {
  switch (type) {
    case FieldType::String: return size > 0 ? size : 20;
    case FieldType::SmallInt: return 6;
    case FieldType::Word: return 5;
    case FieldType::Integer:
    case FieldType::AutoInc: return 11;
    case FieldType::Logical: return 5;
    case FieldType::Date: return 10;
    case FieldType::Time: return 10;
    case FieldType::DateTime: return 18;
    default: return 10;
  }
}

bool TField::IsNull() const { return Value().isNull(); }

engine::Value TField::Value() const { return table_.fieldValue(*this); }

void TField::setValue(const engine::Value& v) { table_.setFieldValue(*this, v); }

double TField::AsFloat() const { return Value().asFloat(); }

QDateTime TField::AsQDateTime() const {
  const engine::Value v = Value();
  // Null gives an invalid QDateTime; converting it as a number could pass for a real date at the
  // epoch.
  return v.isNull() ? QDateTime() : serialToDateTime(v.asFloat());
}

bool TField::AsBoolean() const {
  const engine::Value v = Value();
  // Text counts as true for "True" or "Yes" in any case and for "1". Other text reads as false
  // without an error, unlike setAsString on a logical field, which rejects words it does not know.
  if (v.kind() == engine::ValueKind::Text) {
    const QString s = QString::fromUtf8(v.textView().data(), qsizetype(v.textView().size())).trimmed();
    return s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
           s.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
  }
  return v.asBool();
}

QString TField::AsString() const { return textOf(Value(), type_); }

QString TField::textOf(const engine::Value& v, FieldType type) {
  if (v.isNull()) return QString();
  const QLocale loc;
  switch (type) {
    case FieldType::String:
    case FieldType::Memo: {
      const auto t = v.textView();
      // A value that offers no text to view, such as one of another kind, is converted by asString
      // instead.
      if (t.data()) return QString::fromUtf8(t.data(), qsizetype(t.size()));
      return QString::fromStdString(v.asString());
    }
    case FieldType::Binary: {
      const auto t = v.textView();
      // Latin-1 maps each byte to one character, and setAsString maps it back, so binary data
      // survives the trip through a QString.
      return QString::fromLatin1(t.data(), qsizetype(t.size()));
    }
    case FieldType::Logical: return v.asBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc: return QString::number(v.asInt());
    case FieldType::Float:
    case FieldType::Currency:
    // Fifteen significant digits hide the rounding noise of a double: 0.1 + 0.2 shows as 0.3.
    case FieldType::BCD: return loc.toString(v.asFloat(), 'g', 15);
    case FieldType::Date: return loc.toString(serialToDateTime(v.asFloat()).date(), QLocale::ShortFormat);
    case FieldType::Time: return loc.toString(serialToDateTime(v.asFloat()).time(), QLocale::LongFormat);
    case FieldType::DateTime: {
      const QDateTime dt = serialToDateTime(v.asFloat());
      // A date-time at exactly midnight shows its date alone, so a stored time of 00:00 cannot be
      // told from no time.
      if (dt.time() == QTime(0, 0)) return loc.toString(dt.date(), QLocale::ShortFormat);
      return loc.toString(dt, QLocale::ShortFormat);
    }
  }
  return QString::fromStdString(v.asString());
}

QVariant TField::toVariant(const engine::Value& v, FieldType type) {
  if (v.isNull()) return QVariant();
  switch (type) {
    case FieldType::String:
    case FieldType::Memo: return QString::fromUtf8(v.textView().data(), qsizetype(v.textView().size()));
    case FieldType::Binary: return QByteArray(v.textView().data(), qsizetype(v.textView().size()));
    case FieldType::Logical: return v.asBool();
    case FieldType::Date:
    case FieldType::Time:
    // Date and time fields also come back as a QDateTime, so a caller that wants one part must
    // take it out.
    case FieldType::DateTime: return serialToDateTime(v.asFloat());
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD: return v.asFloat();
    default: return QVariant::fromValue<qlonglong>(v.asInt());
  }
}

QVariant TField::AsVariant() const { return toVariant(Value(), type_); }

// Goes by the type of the variant, not of the field: the text "12" stays text here, whereas
// setAsString on an integer field would parse it.
engine::Value TField::toEngine(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return engine::Value();
  switch (v.typeId()) {
    case QMetaType::Bool: return engine::Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort: return engine::Value(static_cast<long long>(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return engine::Value(v.toDouble());
    case QMetaType::QDateTime: return engine::Value(dateTimeToSerial(v.toDateTime()));
    case QMetaType::QDate: return engine::Value(double(kEpoch.daysTo(v.toDate())));
    // A time alone becomes a fraction of a day: 06:00 is 21600000 / 86400000 = 0.25.
    case QMetaType::QTime: return engine::Value(v.toTime().msecsSinceStartOfDay() / 86400000.0);
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      return engine::Value::bytes(std::string_view(b.constData(), size_t(b.size())));
    }
    default: {
      const QString s = v.toString();
      // Empty text becomes null, in line with setAsString.
      return s.isEmpty() ? engine::Value() : engine::Value(s.toStdString());
    }
  }
}

void TField::setAsVariant(const QVariant& v) { setValue(toEngine(v)); }

void TField::setAsQDateTime(const QDateTime& dt) {
  setValue(dt.isValid() ? engine::Value(dateTimeToSerial(dt)) : engine::Value());
}

void TField::setAsBoolean(bool b) {
  // Logical is tested before the integer types so that it gets a true boolean value. The remaining
  // types go through setAsString, so a string field stores the word while a float or date field
  // throws DbError.
  if (type_ == FieldType::Logical)
    setValue(engine::Value(b));
  else if (engine::isIntegerType(type_))
    setValue(engine::Value(b ? 1 : 0));
  else
    setAsString(b ? QStringLiteral("True") : QStringLiteral("False"));
}

void TField::setAsString(const QString& s) {
  // Clearing an edit control thus stores null. Binary is exempt and stores a value of zero bytes.
  if (s.isEmpty() && type_ != FieldType::Binary) {
    setValue(engine::Value());
    return;
  }
  const QLocale loc;
  switch (type_) {
    case FieldType::String:
    case FieldType::Memo: setValue(engine::Value(s.toStdString())); return;
    case FieldType::Binary: {
      const QByteArray b = s.toLatin1();
      setValue(engine::Value::bytes(std::string_view(b.constData(), size_t(b.size()))));
      return;
    }
    case FieldType::Logical: {
      const QString t = s.trimmed();
      if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
          t.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
        setValue(engine::Value(true));
      else if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 ||
               t.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
        setValue(engine::Value(false));
      else
        invalid(s, "boolean value");
      return;
    }
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc: {
      bool ok = false;
      // QString reads integers by the C locale without digit grouping, so "1,000" is rejected.
      // Spaces around the number are allowed.
      const qlonglong v = s.trimmed().toLongLong(&ok);
      if (!ok) invalid(s, "integer value");
      setValue(engine::Value(static_cast<long long>(v)));
      return;
    }
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD: {
      bool ok = false;
      // The locale goes first, so a text that both readings accept has the locale's meaning: where
      // the dot groups thousands, "1.234" is 1234. The C form is the fallback.
      double v = loc.toDouble(s.trimmed(), &ok);
      if (!ok) v = QLocale::c().toDouble(s.trimmed(), &ok);
      if (!ok) invalid(s, "floating point value");
      setValue(engine::Value(v));
      return;
    }
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
      const QString t = s.trimmed();
      // The forms are tried in order: locale date-time, ISO date-time, locale date, ISO date. A
      // date without a time means midnight. The year window applies to the locale forms, as ISO
      // dates carry four-digit years.
      QDateTime dt = loc.toDateTime(t, QLocale::ShortFormat);
      if (dt.isValid()) dt.setDate(windowShortYear(dt.date(), loc.dateTimeFormat(QLocale::ShortFormat)));
      if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
      if (!dt.isValid()) {
        QDate d = windowShortYear(loc.toDate(t, QLocale::ShortFormat), loc.dateFormat(QLocale::ShortFormat));
        if (!d.isValid()) d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid()) dt = QDateTime(d, QTime(0, 0));
      }
      // A bare time is accepted for time fields and is tried last, from the locale's long form to
      // its short form to ISO.
      if (!dt.isValid() && type_ == FieldType::Time) {
        QTime tm = loc.toTime(t, QLocale::LongFormat);
        if (!tm.isValid()) tm = loc.toTime(t, QLocale::ShortFormat);
        if (!tm.isValid()) tm = QTime::fromString(t, Qt::ISODate);
        if (tm.isValid()) {
          // Stored without a day part, so 18:00 is 0.75.
          setValue(engine::Value(tm.msecsSinceStartOfDay() / 86400000.0));
          return;
        }
      }
      if (!dt.isValid()) invalid(s, type_ == FieldType::Time ? "time" : "date");
      double serial = dateTimeToSerial(dt);
      // Drops any time the user typed with the date: 45000.75 is stored as 45000. This keeps equal
      // dates equal when values are compared.
      if (type_ == FieldType::Date) serial = std::floor(serial);
      setValue(engine::Value(serial));
      return;
    }
  }
}

QString TField::DisplayText() const {
  // The callback takes precedence over DisplayYesNo, which in turn replaces the plain text.
  if (OnGetText) return OnGetText(*this);
  if (DisplayYesNo && engine::isIntegerType(type_)) return Value().asInt() != 0 ? QStringLiteral("Yes") : QStringLiteral("No");
  return AsString();
}

void TField::postPendingEdits() {
  // Other states have no record edit to post. A table in SetKey is left alone, since posting there
  // would discard the key values.
  const TDataSetState s = table_.State();
  if (s == TDataSetState::Edit || s == TDataSetState::Insert) table_.Post();
}

}  // namespace kesta::db
