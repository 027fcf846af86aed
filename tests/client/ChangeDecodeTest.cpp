// Reading change rows back: every kind of change row decoded into entries
// with their styled "Change" column, headings merged by user and minute,
// malformed lines reported, and memo differences written by the change log
// read back to the texts they came from.

#include "client/data/ChangeDecode.h"
#include "client/data/ChangeLog.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

namespace kesta::client {
namespace {

using S = ChangeStyle;

// 15 December 2026 at the given time.
double at(int h, int m, int s = 0) { return os::toDaySerial(QDateTime(QDate(2026, 12, 15), QTime(h, m, s))); }

// Checks how stored change rows turn into the history a user reads. A test builds a row's text
// with lines() and wraps it with row(); decodeChangeHistory() then splits it into sections, turns
// these into entries made of styled spans, and collects the entries under headings. context()
// supplies the captions, field types and locale that the expected texts depend on. The last test
// starts one step earlier and feeds in what MemoDiff() produces, so writer and reader are checked
// against each other.
ChangeRow row(const QString& info, double when = at(10, 0), const QString& user = QStringLiteral("JSMITH")) {
  // Counts on through the whole run, so rows decoded together never share an id. No expected value
  // depends on it.
  static qint64 id = 0;
  return ChangeRow{++id, when, user, info};
}

ChangeDecodeContext context() {
  ChangeDecodeContext c;
  // Fixes day before month and the four-digit year, so the expected dates do not follow the
  // machine's settings.
  c.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
  // An empty answer means there is no caption, and the decoder then makes one from the field name:
  // "_Nxt_Action" becomes "Nxt Action", while "_Title" becomes "Subject" and not "Title".
  c.requestCaption = [](const QString& f) { return f == QLatin1String("_Title") ? QStringLiteral("Subject") : QString(); };
  // The type decides how a stored number is shown: as Date, 36526 reads "01/01/2000", and as
  // DateTime, 46388.5 reads "01/01/2027 12:00". Fields not named here are shown as plain text.
  c.requestFieldType = [](const QString& f) {
    if (f.compare(QLatin1String("_Nxt_Action"), Qt::CaseInsensitive) == 0) return ChangeValueType::Date;
    if (f.compare(QLatin1String("_Target_Date"), Qt::CaseInsensitive) == 0) return ChangeValueType::DateTime;
    return ChangeValueType::Text;
  };
  return c;
}

// Drops headings and bad lines, so tests that look at those call decodeChangeHistory() themselves.
QList<ChangeEntry> decode(const QString& info) { return decodeChangeHistory({row(info)}, context()).entries(); }

// Joins with CR LF and adds none after the last line. The line counts in the "Inf=" lines below
// rely on that.
QString lines(std::initializer_list<const char*> l) {
  QStringList out;
  for (const char* s : l) out << QString::fromUtf8(s);
  return out.join(QStringLiteral("\r\n"));
}

// One row of change text that must give exactly one entry, with the caption and the spans expected
// for it.
struct Case {
  const char* name;
  QString info;
  QString caption;
  QList<ChangeSpan> change;
};

// In an ".Edits" section ".1" is the old value and ".2" the new one; only ".1" means cleared or
// deleted, only ".2" filled or added. In a memo section the third to fifth "Inf=" numbers are
// lengths of kept, removed and inserted text: "24,0,7" splits off "Please reboot the server" and
// then " urgent". The first two tell whether the piece reaches the start and end of the memo, and
// a 0 there shows as "...". With -1 and empty lengths the whole text is new.
TEST(ChangeDecodeTest, EachKindOfLine) {
  const QList<Case> cases = {
      {"edited field", lines({"[Log.Edits]", "_Title.1=Printer jam", "_Title.2=Printer jam in room 4"}), "Subject",
       {{"Printer jam in room 4", S::Normal}, {"  ", S::Normal}, {"Printer jam", S::Removed}}},
      {"cleared field", lines({"[Log.Edits]", "_Owner.1=AMILLER"}), "Owner",
       {{"<Cleared>", S::Marker}, {"  ", S::Normal}, {"AMILLER", S::Removed}}},
      {"filled field", lines({"[Log.Edits]", "_Owner.2=AMILLER"}), "Owner", {{"AMILLER", S::Normal}}},
      {"date field", lines({"[Log.Edits]", "_Nxt_Action.2=36526"}), "Nxt Action", {{"01/01/2000", S::Normal}}},
      {"backslash and braces", lines({"[Log.Edits]", "_Title.2=C:\\new\\{\\b bold}"}), "Subject",
       {{"C:\\new\\{\\b bold}", S::Normal}}},
      {"discuss marker", lines({"[Log.Edits]", "_Discuss_Cmt.2=-3"}), "Discuss", {{"<Added>", S::Marker}}},
      {"flag cleared", lines({"[Log.Edits]", "_Flag_Cmt.1=-2", "_Flag_Cmt.2=0"}), "Flag", {{"<Cleared>", S::Marker}}},
      {"discuss note added", lines({"[LogCmt.Edits]", "_ID.2=12", "_COMMENT_ID.2=-1", "_Comment_Type.2=1"}),
       "Discuss Note", {{"<Added>", S::Marker}}},
      {"flag note under the other name", lines({"[Comment.Edits]", "_Comment_Type.2=100"}), "Flag Note",
       {{"<Added>", S::Marker}}},
      {"discuss note cleared", lines({"[LogCmt.Edits]", "_Comment_Type.1=1", "_Comment_Type.2=0"}), "Discuss Note",
       {{"<Cleared>", S::Marker}}},
      {"attachment copied",
       lines({"[Logatt.Edits]", "_ID.2=12", "_Attach_ID.2=1", "_Attach_Date.2=46371.4", "_Updated_By.2=JSMITH",
              "_Name.2=/srv/share/a {x}.txt", "_Type.2=1"}),
       "Attachment", {{"<Added>", S::Marker}, {" Copied from: /srv/share/a {x}.txt", S::Normal}}},
      {"link deleted", lines({"[LogAtt.Edits]", "_ID.1=12", "_Attach_ID.1=2", "_Name.1=/srv/share/b.pdf", "_Type.1=0"}),
       "Attachment", {{"<Deleted>", S::Marker}, {"  ", S::Normal}, {"Linked to: /srv/share/b.pdf", S::Removed}}},
      {"relation added", lines({"[LogRel.Edits]", "_ID.2=18", "_Relation.2=2", "_OTHER_ID.2=17"}), "Relation",
       {{"<Added>", S::Marker}, {" Parent of 17", S::Normal}}},
      {"relation deleted", lines({"[LogRel.Edits]", "_ID.1=18", "_Relation.1=1", "_OTHER_ID.1=17"}), "Relation",
       {{"<Deleted>", S::Marker}, {"  ", S::Normal}, {"Child of 17", S::Removed}}},
      {"peer deleted", lines({"[LogRel.Edits]", "_Relation.1=0", "_OTHER_ID.1=4"}), "Relation",
       {{"<Deleted>", S::Marker}, {"  ", S::Normal}, {"Peer of 4", S::Removed}}},
      {"request deleted", "Deleted", "Work Request", {{"<Deleted>", S::Marker}}},
      {"new description", lines({"[Log._DESCRIPTION]", "Inf=-1,-1,,,,2,,", "First line", "second line"}),
       "Description", {{"First line\nsecond line", S::Normal}}},
      {"appended words", lines({"[Log._DESCRIPTION]", "Inf=1,1,24,0,7,1,,", "Please reboot the server urgent"}),
       "Description", {{"Please reboot the server", S::Normal}, {" urgent", S::Inserted}}},
      {"replaced inside", lines({"[Log._Resolution]", "Inf=0,0,8,3,3,1,,", "one two oldnew three"}), "Resolution",
       {{"...", S::Normal}, {"one two ", S::Normal}, {"old", S::Removed}, {"new", S::Inserted}, {" three", S::Normal},
        {"...", S::Normal}}},
      {"note text", lines({"[LogCmt._Comments]", "Inf=-1,-1,,,,1,,", "Called back"}), "Note",
       {{"Called back", S::Normal}}},
      {"deleted numbered note", lines({"[Comment._Comments]", "Inf=1,1,0,11,0,1,3,-3", "Called back"}), "Note 3",
       {{"<Deleted>\n", S::Marker}, {"Called back", S::Removed}}},
      {"recipients memo", lines({"[LogCmt._Recipients]", "Inf=-1,-1,,,,1,,", "AMILLER"}), "Recipients",
       {{"AMILLER", S::Normal}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<ChangeEntry> entries = decode(c.info);
    // Has to stop the test on another count, as the lines below read the first entry.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].caption, c.caption);
    // Compared as text first because a failure then prints both strings; the next check also
    // compares the styles but would only say false.
    EXPECT_EQ(changeSpansText(entries[0].change).toStdString(), changeSpansText(c.change).toStdString());
    EXPECT_TRUE(entries[0].change == c.change);
  }
}

// The count of 2 in the "Inf=" line decides where the memo ends, so "[Log._Resolution]" is its
// second line and only "[LogRel.Edits]" opens a new section. _Approved was changed too but must
// not appear.
TEST(ChangeDecodeTest, SectionsOfOneRowInOrderAndNothingHidden) {
  // A memo whose text holds a line that looks like a header stays text.
  const QString info = lines({"[Log.Edits]", "_Title.2=Disk full", "_Approved.2=1", "_Status.2=Open",
                              "[Log._DESCRIPTION]", "Inf=-1,-1,,,,2,,", "Server A", "[Log._Resolution]",
                              "[LogRel.Edits]", "_Relation.2=1", "_OTHER_ID.2=9"});
  const QList<ChangeEntry> e = decode(info);
  QStringList captions;
  for (const auto& x : e) captions << x.caption;
  EXPECT_EQ(captions.join(QLatin1Char('|')), QStringLiteral("Subject|Status|Description|Relation"));
  // The entry's value keeps the stored CR LF, while the spans of a memo use a plain line feed.
  EXPECT_EQ(e[2].newValue, QStringLiteral("Server A\r\n[Log._Resolution]"));
  EXPECT_EQ(e[3].kind, ChangeKind::Relation);
  // The target is shown by its date; the date's own line follows.
  const auto t = decode(lines({"[Log.Edits]", "_Target.2=Release 2", "_Target_Date.2=46388.5"}));
  // Both lines give an entry. The first shows the date in place of "Release 2", which the decoder
  // can only know by looking ahead to the _Target_Date line.
  ASSERT_EQ(t.size(), 2);
  EXPECT_EQ(t[0].caption, QStringLiteral("Target"));
  // 46388 is 1 January 2027 and the half day is noon.
  EXPECT_EQ(t[0].newValue, QStringLiteral("01/01/2027 12:00"));
}

// "Garbage" has no "=", so it is reported and the status after it is lost. The title before it
// stays, and the next section header starts decoding again.
TEST(ChangeDecodeTest, BadLineDropsTheRestOfItsSectionOnly) {
  const ChangeHistory h = decodeChangeHistory(
      {row(lines({"[Log.Edits]", "_Title.2=A", "Garbage", "_Status.2=Open", "[LogRel.Edits]", "_Relation.2=0",
                  "_OTHER_ID.2=3"}))},
      context());
  ASSERT_EQ(h.badEntries, QStringList{QStringLiteral("Bad Entry: Garbage")});
  const auto e = h.entries();
  ASSERT_EQ(e.size(), 2);
  EXPECT_EQ(e[0].newValue, QStringLiteral("A"));
  // For a relation the value is the whole phrase with its marker, not the number of the other
  // request.
  EXPECT_EQ(e[1].newValue, QStringLiteral("<Added> Peer of 3"));
  // ".3" is no old or new value either.
  EXPECT_EQ(decodeChangeHistory({row(lines({"[Log.Edits]", "_Title.3=A"}))}).badEntries.size(), 1);
  // A memo section without its "Inf=" line shows nothing.
  EXPECT_TRUE(decode(lines({"[Log._DESCRIPTION]", "text"})).isEmpty());
}

// The first two rows share the minute 10:00 and become one heading with two entries. At 10:01
// JSMITH, AMILLER and JSMITH again make three headings, because only neighbouring rows merge;
// joining the two JSMITH rows would put edits out of order.
TEST(ChangeDecodeTest, HeadingsMergeByUserAndMinute) {
  const QString edit = lines({"[Log.Edits]", "_Title.2=A"});
  const ChangeHistory h = decodeChangeHistory({row(edit, at(10, 0, 5)), row(edit, at(10, 0, 50)),
                                               row(QString(), at(10, 1)),  // saved without changes: no heading
                                               row(edit, at(10, 1)), row(edit, at(10, 1, 30), QStringLiteral("AMILLER")),
                                               row(edit, at(10, 1, 40))},
                                              context());
  ASSERT_EQ(h.headings.size(), 4);
  EXPECT_EQ(h.headings[0].entries.size(), 2);
  // The heading shows the minute only, as it may stand for several rows with different seconds.
  EXPECT_EQ(h.headings[0].text.toStdString(), "Tuesday, 15 December 2026 10:00 edit by JSMITH");
  EXPECT_EQ(h.headings[1].entries.size(), 1);
  EXPECT_EQ(h.headings[2].user, QStringLiteral("AMILLER"));
  EXPECT_EQ(h.headings[3].user, QStringLiteral("JSMITH"));
  EXPECT_TRUE(decodeChangeHistory({}).isEmpty());
  // Without changes not even the title line is written, although a number and a title are passed.
  EXPECT_EQ(changeHistoryText(decodeChangeHistory({}), QStringLiteral("12"), QStringLiteral("T")), QString());
}

// The text form marks removed pieces as [-Old-] and inserted ones as {+new+}. The memo starts
// inside the text (first number 0) but reaches its end (second number 1), so "..." stands only in
// front. Its second line begins with a tab to stay in the Change column.
TEST(ChangeDecodeTest, TextRendering) {
  const ChangeHistory h = decodeChangeHistory(
      {row(lines({"[Log.Edits]", "_Title.1=Old", "_Title.2=New", "[Log._DESCRIPTION]", "Inf=0,1,4,0,3,2,,",
                  "two new", "end"}))},
      context());
  EXPECT_EQ(changeHistoryText(h, QStringLiteral("12"), QStringLiteral("Printer")).toStdString(),
            std::string("Change History: 12 Printer\n\nTuesday, 15 December 2026 10:00 edit by JSMITH\nField\tChange\n"
                           "Subject\tNew  [-Old-]\nDescription\t...two {+new+}\n\tend\n"));
}

// What the change log writes for a memo reads back as the two texts'
// difference: the normal and removed pieces give the old context, the
// normal and inserted pieces the new.
TEST(ChangeDecodeTest, MemoDifferencesReadBack) {
  // Each pair is the old text, then the new one. They cover an insertion at the end, a memo that
  // was empty, a changed word in the middle, a changed line, braces and backslashes, and a removal
  // at the end.
  const QList<std::pair<QString, QString>> pairs = {
      {"Please reboot the server", "Please reboot the server urgent"},
      {"", "A brand new text\r\nover two lines"},
      {"one two three four five six seven eight nine ten", "one two three 4 five six seven eight nine ten"},
      {"line one\r\nline two\r\nline three", "line one\r\nline 2\r\nline three"},
      {"keep {braces} and C:\\paths\\", "keep {braces} and C:\\paths\\ too"},
      {"remove the last words here", "remove the"},
  };
  for (const auto& [o, n] : pairs) {
    SCOPED_TRACE(n.toStdString());
    // MemoDiff() takes the new text first, the reverse of the pair's order.
    const MemoDiffResult d = MemoDiff(n, o);
    // Rebuilds a memo section by hand: header, the "Inf=" line, then the text it describes.
    // Without the "Inf=" line the decoder would show nothing.
    const auto e = decode(QStringLiteral("[Log._DESCRIPTION]\r\n") + d.info + QStringLiteral("\r\n") + d.text);
    ASSERT_EQ(e.size(), 1);
    QString oldPart, newPart;
    for (const ChangeSpan& s : e[0].change) {
      // This span only marks text left out and belongs to neither side.
      if (s.text == QLatin1String("...")) continue;
      // A normal span passes both conditions and so goes to both sides. From "server" kept and "
      // urgent" inserted, the old side gets "server" and the new side "server urgent".
      if (s.style != S::Inserted) oldPart += s.text;
      if (s.style != S::Removed) newPart += s.text;
    }
    // The spans carry plain line feeds and the source texts CR LF, so the sources are converted
    // before comparing.
    auto norm = [](QString t) { return t.replace(QLatin1String("\r\n"), QLatin1String("\n")); };
    // Tests for a part, not for equality, because a difference holds only some words around the
    // change. An empty old text is let through: its memo is written as all new in normal style, so
    // the new text lands on the old side as well.
    EXPECT_TRUE(norm(o).contains(oldPart) || o.isEmpty()) << oldPart.toStdString();
    EXPECT_TRUE(norm(n).contains(newPart)) << newPart.toStdString();
  }
}

}  // namespace
}  // namespace kesta::client
