#pragma once
// Reading the change log back: the change rows of one work request decoded
// into readable entries (who changed which field from what to what), with
// the rows of one user within one minute gathered under one heading.
//
// The decoder knows no window. The change history window renders its
// entries as formatted text; the command-line client prints the plain-text
// rendering. Every value is kept as plain text: a brace, a backslash or a
// file path in a value is shown as it is and never acts as formatting.

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>

namespace kesta::db {
class TTable;
}

namespace kesta::client {

// One row of LogChg.
struct ChangeRow {
  qint64 changeId = 0;
  double updated = 0;  // day serial
  QString user;
  QString info;  // "_Change_Info"
};

// The table whose rows a section of a change row describes.
enum class ChangeTable { Request, Relation, Attachment };

enum class ChangeKind {
  Field,       // a scalar field of the request, of a note, relation or attachment
  Memo,        // a memo's difference (description, resolution, note text)
  Marker,      // the discuss or flag marker of the request
  NoteType,    // a discuss or flag note added or cleared
  Attachment,  // an attachment added or deleted
  Relation,    // a relation added or deleted
  Deleted,     // the request itself was deleted
};

// How a piece of the "Change" column is shown.
enum class ChangeStyle {
  Normal,
  Marker,    // "<Added>", "<Cleared>", "<Deleted>": navy
  Removed,   // old text: teal, struck through
  Inserted,  // inserted memo text: blue, underlined
};

struct ChangeSpan {
  QString text;  // "\n" starts a new paragraph under the value column
  ChangeStyle style = ChangeStyle::Normal;
  bool operator==(const ChangeSpan&) const = default;
};

struct ChangeEntry {
  qint64 changeId = 0;
  double updated = 0;
  QString user;
  ChangeKind kind = ChangeKind::Field;
  ChangeTable table = ChangeTable::Request;
  QString section;  // the section of the change text it came from ("Log.Edits", "Log._DESCRIPTION", ...)
  QString field;    // the field name as written
  QString caption;  // the "Field" column
  QString oldValue;  // decoded old value (empty when there was none or it is not shown)
  QString newValue;  // decoded new value, or the memo's difference text
  QList<ChangeSpan> change;  // the "Change" column
};

// A bold heading and the entries under it.
struct ChangeHeading {
  QString user;
  double updated = 0;  // of the row that opened the heading
  QString text;        // long date, short time, " edit by ", user
  QList<ChangeEntry> entries;
};

struct ChangeHistory {
  QList<ChangeHeading> headings;
  // "Bad Entry: " + line for each malformed edit line (the rest of its
  // section is dropped).
  QStringList badEntries;
  bool isEmpty() const { return headings.isEmpty(); }
  QList<ChangeEntry> entries() const;
};

enum class ChangeValueType { Text, Date, DateTime };

struct ChangeDecodeContext {
  // The caption of a field of the work request (the label in force); an
  // empty answer, or no function, gives the label made from the name.
  std::function<QString(const QString& field)> requestCaption;
  // The type of a field of the work request; dates and date-times are
  // shown in the locale's short form. No function: all text.
  std::function<ChangeValueType(const QString& field)> requestFieldType;
  QLocale locale;
};

// Decodes the rows, which must be in change order.
ChangeHistory decodeChangeHistory(const QList<ChangeRow>& rows, const ChangeDecodeContext& context = {});

// The heading of a row: the long date and the short time, " edit by ",
// the user.
QString changeHeadingText(double updated, const QString& user, const QLocale& locale = QLocale());

// The "Change" column as plain text: removed text in "[-" "-]", inserted
// text in "{+" "+}", paragraphs on lines of their own indented by a tab.
QString changeSpansText(const QList<ChangeSpan>& spans);

// The whole report as plain text: the title line "Change History: " + id +
// " " + title, then each heading, the column header and the entries
// ("caption<TAB>change"). Empty for an empty history.
QString changeHistoryText(const ChangeHistory& history, const QString& id, const QString& title);

// Reads the change rows of one request from the open change table
// (LogChg), in change order. The table's range is cleared afterwards.
QList<ChangeRow> readChangeRows(db::TTable& changeTable, qint64 requestId);

}  // namespace kesta::client
