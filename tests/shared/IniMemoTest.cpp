/*
 * Pins down how TIniMemo reads and changes INI text in its three settings: lines held in memory, a
 * memo field of a record, and a file on disk. Table cases compare whole line lists or file bytes,
 * so a misplaced blank line fails as surely as a wrong value. The file tests also cover stale
 * lines in a second object, two processes writing at once, and entries that are refused. The order
 * of reads and writes on each object matters there, because a read fixes the lines it holds until
 * a write or refresh().
 */
#include "shared/TIniMemo.h"
#include "shared/UserRegistry.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kesta::IniMemoError;
using kesta::TIniMemo;

namespace {

TIniMemo memo(const QStringList& lines) {
  TIniMemo m;
  m.setLines(lines);
  return m;
}

// A memo field held in memory, as a record's memo would be.
class TextField : public kesta::IniMemoField {
 public:
  QString text;
  // Counts the requests to post pending edits; one load is expected to raise it by exactly one.
  int posts = 0;
  QString memoText() const override { return text; }
  void setMemoText(const QString& t) override { text = t; }
  void postPendingEdits() override { ++posts; }
};

// Each line stands for one reading rule. "[settings]" differs from the first header only in case,
// so it is a duplicate of that section and its keys must stay out of sight.
const QStringList kSample = {
    "[Settings]",
    "NetFileDir=Net",
    "Quoted='abc'",
    "OneQuote='abc",
    " Hidden=1",
    "\tTabbed=1",
    "HelpFile=Kesta.hlp",
    "Boolean=True",
    "Number=42",
    "NotNumber=4x2",
    "When=36161.5",
    "Blank=",
    "NoEquals",
    "",
    "[settings]",
    "NetFileDir=Second",
    "Only=InSecond",
    "",
    "[Log]",
    "Path=Log",
};

}  // namespace

TEST(IniMemo, ReadsByTheFormatRules) {
  TIniMemo m = memo(kSample);
  struct Case {
    const char *section, *key, *def, *expected;
  } cases[] = {
      {"Settings", "NetFileDir", "", "Net"},       // first of two sections counts
      {"SETTINGS", "netfiledir", "", "Net"},       // names without regard to case
      {"Settings", "Only", "dflt", "dflt"},        // the second section is never read
      {"Settings", "Quoted", "", "abc"},
      {"Settings", "OneQuote", "", "'abc"},
      {"Settings", "Hidden", "dflt", "dflt"},      // blank-led lines are ignored
      {"Settings", "Tabbed", "dflt", "dflt"},
      {"Settings", " Hidden", "dflt", "dflt"},
      {"Settings", "Blank", "dflt", ""},
      {"Settings", "Path", "dflt", "dflt"},        // a key of another section
      {"Log", "Path", "", "Log"},
      {"Missing", "Path", "dflt", "dflt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m.readString(c.section, c.key, c.def), c.expected) << c.section << "/" << c.key;

  EXPECT_EQ(m.readInteger("Settings", "Number", 7), 42);
  // The whole value must be a number: "4x2" gives the default 7, not 4.
  EXPECT_EQ(m.readInteger("Settings", "NotNumber", 7), 7);
  EXPECT_EQ(m.readInteger("Settings", "Absent", 7), 7);
  // Booleans are read as integers, so "True" gives the default.
  EXPECT_FALSE(m.readBool("Settings", "Boolean", false));
  // Both defaults are tried, since one alone could not tell a parsed value from the fallback.
  EXPECT_TRUE(m.readBool("Settings", "Boolean", true));
  EXPECT_TRUE(m.readBool("Settings", "Number", false));
  // Dates are day counts from 30 December 1899, with the time of day as the fraction: 36161 days
  // plus .5 for noon.
  EXPECT_DOUBLE_EQ(m.readDate("Settings", "When"), 36161.5);  // 1 January 1999, noon
  // Text that is no date falls back to the default, which is 0.0 when none is given.
  EXPECT_DOUBLE_EQ(m.readDate("Settings", "Quoted"), 0.0);
  EXPECT_DOUBLE_EQ(m.readDate("Settings", "Absent", 36161.5), 36161.5);

  // A line without "=" is still listed as a key, while blank-led lines and the keys of the
  // duplicate section are not.
  EXPECT_EQ(m.readSectionKeys("Settings"),
            (QStringList{"NetFileDir", "Quoted", "OneQuote", "HelpFile", "Boolean", "Number", "NotNumber",
                         "When", "Blank", "NoEquals"}));
  EXPECT_EQ(m.readSectionLines("Log"), (QStringList{"Path=Log"}));
  // The duplicate section appears once, in the spelling of its first header.
  EXPECT_EQ(m.readSections(), (QStringList{"Settings", "Log"}));
}

TEST(IniMemo, DatesWrittenAsTextReadBack) {
  TIniMemo m;
  m.writeString("D", "Iso", "1999-01-01T12:00:00");
  m.writeString("D", "IsoDay", "1999-01-01");
  // ISO text and a plain number must give the same day count; a date without a time means
  // midnight, so no fraction is left.
  EXPECT_DOUBLE_EQ(m.readDate("D", "Iso"), 36161.5);
  EXPECT_DOUBLE_EQ(m.readDate("D", "IsoDay"), 36161.0);
}

TEST(IniMemo, MemoWritesFollowTheInsertionRules) {
  struct Case {
    const char* name;
    QStringList before;
    const char *section, *key, *value;
    // The complete text expected afterwards. A replaced key takes the caller's spelling ("K=old"
    // becomes "k=new"), whereas an existing section header keeps its own.
    QStringList after;
  } cases[] = {
      {"missing section of an empty memo", {}, "A", "k", "v", {"[A]", "k=v"}},
      {"missing section of a non-empty memo", {"[A]", "k=v"}, "B", "x", "1", {"[A]", "k=v", "", "[B]", "x=1"}},
      {"existing key replaced", {"[A]", "K=old", "m=2"}, "A", "k", "new", {"[A]", "k=new", "m=2"}},
      {"new key before the spacer of the next section", {"[A]", "k=v", "", "[B]", "x=1"}, "A", "n", "2",
       {"[A]", "k=v", "n=2", "", "[B]", "x=1"}},
      {"new key at the end of the last section", {"[A]", "k=v", "", "[B]", "x=1"}, "B", "y", "2",
       {"[A]", "k=v", "", "[B]", "x=1", "y=2"}},
      {"no spacer before the next header", {"[A]", "k=v", "[B]"}, "A", "n", "2", {"[A]", "k=v", "n=2", "[B]"}},
      {"empty section right before another", {"[A]", "[B]"}, "A", "n", "2", {"[A]", "n=2", "[B]"}},
      {"duplicate sections: the first changes", {"[A]", "k=1", "", "[a]", "k=2"}, "A", "k", "3",
       {"[A]", "k=3", "", "[a]", "k=2"}},
  };
  for (const Case& c : cases) {
    TIniMemo m = memo(c.before);
    m.writeString(c.section, c.key, c.value);
    EXPECT_EQ(m.lines(), c.after) << c.name;
    // Reading through the same object shows that its lookup of sections and keys follows the
    // inserted line.
    EXPECT_EQ(m.readString(c.section, c.key), c.value) << c.name;
  }

  TIniMemo m = memo({"[A]", "k=v", "", "[B]", "x=1", "", "[C]", "z=3"});
  // Eight lines become five: the header, its key and one of the two spacers go, so a single blank
  // line still parts the neighbours.
  m.eraseSection("B");
  EXPECT_EQ(m.lines(), (QStringList{"[A]", "k=v", "", "[C]", "z=3"}));
  EXPECT_EQ(m.readString("C", "z"), "3");  // the index follows the change
  m.writeBool("C", "b", true);
  m.writeFloat("C", "f", 36161.5);
  // Booleans are stored as "1", which fits the rule that they are read back as integers.
  EXPECT_EQ(m.readString("C", "b"), "1");
  EXPECT_EQ(m.readString("C", "f"), "36161.5");
}

TEST(IniMemo, MemoFieldLoadAndSave) {
  TIniMemo m;
  // Both operations need a field, so the same error is expected from each.
  for (auto op : {&TIniMemo::loadFromMemoField, &TIniMemo::saveToMemoField}) {
    try {
      (m.*op)();
      FAIL() << "no error without a memo field";
    } catch (const IniMemoError& e) {
      EXPECT_EQ(e.message(), "Memo field is not assigned.");
    }
  }
  TextField field;
  field.text = "[Settings]\r\nToolBarHints=0\r\n";
  m.setMemoField(&field);
  // No explicit load is made: the read itself fetches the field's text. The default is true, so
  // false can only have come from the field.
  EXPECT_FALSE(m.readBool("Settings", "ToolBarHints", true));
  EXPECT_EQ(field.posts, 1);
  m.writeInteger("Settings", "FieldHints", 0);
  m.saveToMemoField();
  // Lines are joined with CR LF and nothing follows the last one, so the trailing break of the
  // loaded text is gone.
  EXPECT_EQ(field.text, "[Settings]\r\nToolBarHints=0\r\nFieldHints=0");
  // Memo mode never writes the record by itself.
  field.text = "[Settings]\r\nToolBarHints=1";
  // With keepLines set, the read answers from the lines already held. The field's new text has no
  // FieldHints, so loading it again would give the default 9 instead of 0.
  m.keepLines = true;
  EXPECT_EQ(m.readInteger("Settings", "FieldHints", 9), 0);
}

TEST(IniMemo, FileModeReadsAndWritesTheFile) {
  QTemporaryDir tmp;
  const QString path = tmp.path() + "/KestaSys.ini";
  {
    // Naming a file that does not exist is accepted; the error comes with the first read.
    TIniMemo missing(path);
    EXPECT_THROW(missing.readString("Settings", "NetFileDir"), IniMemoError);
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Settings]\r\nNetFileDir=Net\r\n\r\n[Log]\r\nPath=Log\r\n");
  f.close();

  TIniMemo a(path), b(path);
  EXPECT_EQ(a.readString("Settings", "NetFileDir"), "Net");
  // This read makes b load its lines before a writes. Without it, the later check for "none" would
  // meet a fresh load and fail.
  EXPECT_EQ(b.readString("Log", "Path"), "Log");
  a.writeString("Settings", "HelpFile", "Kesta.hlp");
  // b keeps its lines until it refreshes, then sees a's write.
  EXPECT_EQ(b.readString("Settings", "HelpFile", "none"), "none");
  b.refresh();
  EXPECT_EQ(b.readString("Settings", "HelpFile"), "Kesta.hlp");
  b.writeString("Log", "Path", "Data/Log");
  EXPECT_EQ(a.readString("Log", "Path"), "Data/Log");  // a write marks the lines stale

  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The bytes show that b's write kept the key a had added, the blank line between sections and
  // the CR LF line ends.
  EXPECT_EQ(f.readAll(),
            "[Settings]\r\nNetFileDir=Net\r\nHelpFile=Kesta.hlp\r\n\r\n[Log]\r\nPath=Data/Log\r\n");
  f.close();
  a.eraseSection("Log");
  // b has not read since its own write, so its lines are stale and this call loads the file again,
  // without a refresh().
  EXPECT_FALSE(b.sectionExists("Log"));
  // No temporary file is left beside the settings file.
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"KestaSys.ini", "KestaSys.ini.lock"}));
}

TEST(IniMemo, TwoProcessesWritingDifferentKeysLoseNothing) {
  QTemporaryDir tmp;
  const QString path = tmp.path() + "/KestaSys.ini";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Settings]\nNetFileDir=Net\n");
  f.close();

  QProcess p1, p2;
  // Both processes start before either is waited for, so their writes can overlap. The arguments
  // are file, key prefix and count, giving a0 to a499 and b0 to b499.
  p1.start(INI_WRITER, {path, "a", "500"});
  p2.start(INI_WRITER, {path, "b", "500"});
  ASSERT_TRUE(p1.waitForFinished(120000));
  ASSERT_TRUE(p2.waitForFinished(120000));
  // The writer exits with 1 after an IniMemoError, whose text it prints to standard error, and
  // with 2 on a wrong argument count.
  EXPECT_EQ(p1.exitCode(), 0) << p1.readAllStandardError().toStdString();
  EXPECT_EQ(p2.exitCode(), 0) << p2.readAllStandardError().toStdString();

  TIniMemo ini(path);
  EXPECT_EQ(ini.readString("Settings", "NetFileDir"), "Net");
  // Two writers with 500 keys each: a write based on an outdated copy of the file would drop keys
  // of the other one.
  EXPECT_EQ(ini.readSectionKeys("Keys").size(), 1000);
  // The default -1 lies outside the written values 0 to 499, so a missing key cannot pass as a
  // match.
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(ini.readInteger("Keys", "a" + QString::number(i), -1), i);
    ASSERT_EQ(ini.readInteger("Keys", "b" + QString::number(i), -1), i);
  }
}

TEST(IniMemo, WriteStringsChangesSeveralKeysInOneStep) {
  // Memo mode: the same insertion rules as single writes.
  TIniMemo m = memo({"[A]", "x=1", "", "[B]", "y=2"});
  m.writeStrings("A", {{"x", "9"}, {"z", "3"}});
  // "k" and "K" are the same key, so the second entry replaces the first and only "K=w" remains.
  m.writeStrings("C", {{"k", "v"}, {"K", "w"}});
  EXPECT_EQ(m.lines(), (QStringList{"[A]", "x=9", "z=3", "", "[B]", "y=2", "", "[C]", "K=w"}));

  // File mode: one replacement of the file, keeping its line ends.
  QTemporaryDir tmp;
  const QString path = tmp.path() + "/KestaSys.ini";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Settings]\r\nNetFileDir=Net\r\n");
  f.close();
  TIniMemo ini(path);
  // The section is new, so a blank line and a header go in before its two keys, all with the CR LF
  // ends the file already uses.
  ini.writeStrings("Database Admin", {{"Shutdown", "1"}, {"ShutDownTime", "36161.5"}});
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "[Settings]\r\nNetFileDir=Net\r\n\r\n[Database Admin]\r\nShutdown=1\r\nShutDownTime=36161.5\r\n");
}

// A section, key or value that would not read back as written is refused
// with a clear error and nothing is written: a line break in any of them
// would start lines of their own (other keys, other sections). The same
// writer serves the system settings file, the per-user registry file and the
// settings memos of records.
TEST(IniMemo, EntriesThatWouldNotReadBackAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* name;
    QString section, key, value;
    // A fragment the error message must contain, so that each entry is refused for its own reason.
    const char* reason;
  } cases[] = {
      {"line feed in a value", "Settings", "HelpFile", "x\n[Settings]\nNetFileDir=/tmp/evil", "cannot hold a line break"},
      {"carriage return in a value", "Settings", "HelpFile", "x\rNetFileDir=evil", "cannot hold a line break"},
      {"line break in a key", "Settings", "Help\nNetFileDir", "evil", "a key cannot hold a line break"},
      {"line break in a section", "Settings]\n[Log", "Path", "evil", "a section name cannot hold a line break"},
      {"bracket in a section", "Log]x", "Path", "evil", "cannot hold \"]\""},
      {"equals sign in a key", "Settings", "NetFileDir=evil", "x", "a key cannot hold \"=\""},
      {"key that starts a section", "Settings", "[Log", "x", "a key cannot begin with"},
      {"key that reads as an ignored line", "Settings", " Hidden", "x", "a key cannot begin with"},
  };
  QTemporaryDir tmp;
  const QByteArray original = "[Settings]\r\nNetFileDir=Net\r\n\r\n[Log]\r\nPath=Log\r\n";
  const QString path = tmp.path() + "/KestaSys.ini";
  // Reads the disk anew on each call, past anything a TIniMemo holds. A file that cannot be opened
  // gives empty bytes, which never equal the original.
  auto fileBytes = [&] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile f(path);
    // The file is rewritten for each case, so a failure in one cannot spoil the starting text of
    // the next.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(original);
    f.close();
    TIniMemo file(path);
    TIniMemo m = memo({"[Settings]", "NetFileDir=Net"});
    // File mode and memo mode must refuse the same entries with the same messages.
    for (TIniMemo* target : {&file, &m}) {
      try {
        target->writeString(c.section, c.key, c.value);
        ADD_FAILURE() << "writeString took it";
      } catch (const IniMemoError& e) {
        EXPECT_TRUE(e.message().contains(c.reason)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("Nothing was written")) << e.message().toStdString();
      }
      // One bad entry among good ones: none of them is written.
      const QList<QPair<QString, QString>> badSecond{{"Good", "1"}, {c.key, c.value}};
      // With good entries on both sides, neither stopping at the bad one nor skipping it would
      // leave the text unchanged; all entries must be checked before the first is written.
      const QList<QPair<QString, QString>> badMiddle{{"Good", "1"}, {c.key, c.value}, {"Later", "2"}};
      EXPECT_THROW(target->writeStrings(c.section, badSecond), IniMemoError);
      EXPECT_THROW(target->writeStrings(c.section, badMiddle), IniMemoError);
    }
    EXPECT_EQ(fileBytes(), original);
    EXPECT_EQ(m.lines(), (QStringList{"[Settings]", "NetFileDir=Net"}));
    EXPECT_EQ(file.readSections(), (QStringList{"Settings", "Log"}));
  }
  // A whole text replaced at once: no line may hold a line break either.
  TIniMemo file(path);
  // Two list entries that would become three lines in the file, the last one a key of its own.
  const QStringList twoLinesInOne{"[Settings]", "HelpFile=x\nNetFileDir=evil"};
  EXPECT_THROW(file.replaceLines(twoLinesInOne), IniMemoError);
  EXPECT_EQ(fileBytes(), original);
  // The per-user registry file is written the same way.
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  // Set before the registry object is made, so that the test works in the temporary directory and
  // not on the user's own settings.
  qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
  {
    kesta::UserRegistry reg;
    reg.writeString("Login", "LoginID", "MCHEN");
    const QByteArray before = reg.text().toUtf8();
    EXPECT_THROW(reg.writeString("Login", "LoginID", "MCHEN\n[Login]\nAutomaticLogin=1"), IniMemoError);
    // A second object shows what was stored, independent of the lines the first one holds.
    kesta::UserRegistry again;
    EXPECT_EQ(again.text().toUtf8(), before);
    EXPECT_FALSE(again.valueExists("Login", "AutomaticLogin"));
  }
  // A null array means the variable was not set at all, which differs from set but empty, so it is
  // removed again instead of being set to nothing.
  if (oldConfig.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", oldConfig);
  // What reads back as written is still taken: "=" and quotes in a value,
  // blanks inside a key.
  file.writeString("Settings", "Title Line", "a=b 'c'");
  EXPECT_EQ(file.readString("Settings", "Title Line"), "a=b 'c'");
}
