#pragma once
// The detail window's decisions that need no window: its caption, the
// next-action date arrows, the Goto text, the person and dates hints and the
// zoom items.

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace kesta::client::detail {

// The relation a new request is to get to the one it was made from.
enum class RelationKind { None = -1, Peer = 0, Child = 1, Parent = 2 };

struct CaptionState {
  bool tableOpen = false;
  bool inserting = false;
  QString idText;              // the ID shown
  QString pendingRelationId;   // empty: the new request is not a related one
  RelationKind pendingKind = RelationKind::None;
  QString sourceTitle;         // the title of the request it relates to
};
// "Work Request", "Work Request 42", "Child of 42 - Title", "New Work Request".
QString captionText(const CaptionState& s);

// The next-action arrows. Up: empty becomes tomorrow, a date moves forward a
// day. Down: empty becomes today; a date on or before today stays (beep); a
// later date moves back a day.
struct DateStep {
  std::optional<QDate> date;  // the new value (unchanged when beep)
  bool beep = false;
};
DateStep nextActionUp(const std::optional<QDate>& current, const QDate& today);
DateStep nextActionDown(const std::optional<QDate>& current, const QDate& today);

// The Goto edit's text as an ID; nullopt when it is not an integer.
std::optional<qint64> gotoId(const QString& text);
// The messages of a Goto that finds nothing.
QString notValidIdText(const QString& text);
QString notFoundText(const QString& text);

// A person field's hint: the base hint, " - ", first and last name; the
// name goes before a "|" when the hint has one. An empty name leaves the
// base hint alone.
QString personHint(const QString& baseHint, const QString& firstName, const QString& lastName);

// The dates hint: "label: text" lines joined by "\r\n", empty texts left out.
QString datesHint(const QList<QPair<QString, QString>>& labelledTexts);

// A target typed into "_Target" where the table has "_Target_Date": the
// text is stored, then read as a date (the formats the database upgrade
// reads, then those the request list reads: ISO and month/day/year). A
// date gives "_Target_Date" that day and "_Target" the date written back as
// text (with the time when one was typed); any other text stays as typed
// and "_Target_Date" is cleared.
struct TargetEntry {
  QString text;               // into "_Target"
  std::optional<QDate> date;  // into "_Target_Date"; none: cleared
};
TargetEntry targetEntry(const QString& typed);
// What the "_Target" control shows: the text of "_Target_Date" when the
// table has that field and it is not empty, else the "_Target" text.
QString targetShown(const QString& targetText, bool hasDateField, const QString& dateText);

// The zoom percentages of the zoom items, and the item text's percentage
// ("1&25%" gives 125; 0 when the text is none).
const QList<int>& zoomSteps();
int zoomOfCaption(const QString& caption);

}  // namespace kesta::client::detail
