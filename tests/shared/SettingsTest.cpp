/*
 * Checks how settings text becomes typed values and how those values go back. Lines set in a
 * TIniMemo, or read from a file in a temporary directory, pass through the settings records, the
 * table and field renames and the user registry. A later read then shows what was stored. The
 * registry test redirects an environment variable and the path test swaps the process-wide
 * terminator, so both put the old value back before they end.
 */
#include "platform/os/Terminator.h"
#include "platform/msg/ScriptedMessageService.h"
#include "shared/PathCheck.h"
#include "shared/SettingsRecords.h"
#include "shared/TableMapper.h"
#include "shared/UserRegistry.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kesta;

TEST(SettingsRecords, DefaultsThenSystemValues) {
  TIniMemo empty;
  TemplateInfoType t;
  t.read(empty);
  EXPECT_EQ(t.printTemplate, "Default.htm");
  EXPECT_EQ(t.textTemplate, "Default.txt");
  EXPECT_EQ(t.rtfTemplate, "Default.rtf");
  EXPECT_TRUE(t.mailImages);
  EXPECT_FALSE(t.notifyAttach);

  TIniMemo sys;
  sys.setLines({"[Templates]", "PrintTemplate=Mine.htm", "MailImages=0", "", "[Mail]", "SMTPServer=mail.example",
                "SMTPTimout=30"});
  // The same record is read a second time. Keys present in the memo replace the values of the
  // first read, and a key that is absent, such as the mail template's, gives its default.
  t.read(sys);
  EXPECT_EQ(t.printTemplate, "Mine.htm");
  EXPECT_FALSE(t.mailImages);
  EXPECT_EQ(t.mailTemplate, "Default.htm");
}

// Each record reads what a real file holds and writes back only its own keys:
// every other line of the file (other keys of its sections, other sections,
// the order) stays as it was.
TEST(SettingsRecords, WritesKeepEverythingElseOfTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("KestaSys.ini");
  const QStringList original{"[Settings]",
                             "ServerPath=/srv/kesta",
                             "HelpFile=Help/Kesta.html",
                             "NetFileDir=Net",
                             "ReadMe=3",
                             "",
                             "[Log]",
                             "Path=/data/Log",
                             "DBaseTables=1",
                             "",
                             "[Database Admin]",
                             "Shutdown=1",
                             "ShutDownTime=46000.25",
                             "LastBackup=46001.5",
                             "LastCompact=not a date",
                             "DailyBackup=1",
                             "",
                             "[DetailView]",
                             "Top=10",
                             "ZoomScale=150",
                             "LastProb=42",
                             "Width=700"};
  {
    // This memo lives only inside the block, so the one opened below starts from what is stored in
    // the file and not from this object.
    TIniMemo ini(path);
    ini.replaceLines(original);
  }

  TIniMemo ini(path);
  ServerLocations places;
  places.read(ini);
  EXPECT_EQ(places.helpFile, "Help/Kesta.html");
  EXPECT_EQ(places.netFileDir, "Net");
  EXPECT_EQ(places.logPath, "/data/Log");
  EXPECT_TRUE(places.logDBaseTables);
  EXPECT_EQ(places.lookupsPath, "Lookups");  // section missing: default
  EXPECT_FALSE(places.lookupsDBaseTables);

  DatabaseAdminInfo admin;
  admin.read(ini);
  EXPECT_TRUE(admin.dailyBackup);
  EXPECT_FALSE(admin.haltOnError);
  // A missing key leaves the optional without a value. That differs from a stored empty path,
  // which is checked after the write below.
  EXPECT_FALSE(admin.backupPath.has_value());
  EXPECT_DOUBLE_EQ(admin.lastBackup, 46001.5);
  // Text that is no number reads as 0.0, and the text itself stays available in lastCompactText.
  EXPECT_EQ(admin.lastCompact, 0.0);
  EXPECT_EQ(admin.lastCompactText, "not a date");

  DetailViewSettings detail;
  detail.read(ini);
  EXPECT_EQ(detail.zoomScale, 150);
  EXPECT_FALSE(detail.boldFont);
  EXPECT_EQ(detail.lastProb, 42);

  // Only the fields asked for are written; an empty backup path is stored.
  admin.haltOnError = true;
  admin.backupPath = QString();
  admin.lastCompact = 46002.75;
  // Changed in memory, but DailyBackup is not among the flags passed to write, so the file must
  // keep DailyBackup=1.
  admin.dailyBackup = false;
  admin.write(ini, DatabaseAdminInfo::HaltOnError | DatabaseAdminInfo::BackupPath | DatabaseAdminInfo::LastCompact);
  detail.boldFont = true;
  detail.lastProb = 0;  // no request shown: the stored one stays
  detail.write(ini);
  places.lookupsPath = "/data/Lookups";
  places.write(ini);

  TIniMemo reread(path);
  QStringList expected = original;
  // The expected file is built from the original. A key that exists is replaced where it stands,
  // and a new key goes after the last key of its section, before the blank line. BoldFont
  // therefore lands two places after LastProb=42, because Width=700 lies between them.
  expected.replace(expected.indexOf("LastCompact=not a date"), "LastCompact=46002.75");
  expected.insert(expected.indexOf("DailyBackup=1") + 1, "HaltOnError=1");
  expected.insert(expected.indexOf("HaltOnError=1") + 1, "BackupPath=");
  expected.insert(expected.indexOf("LastProb=42") + 2, "BoldFont=1");
  // Only the leading lines are compared. The lookups path had no section in the original file, so
  // whatever its write adds comes after them.
  EXPECT_EQ(reread.lines().mid(0, expected.size()), expected);
  DatabaseAdminInfo adminBack;
  adminBack.read(reread);
  EXPECT_EQ(adminBack.backupPath, std::optional<QString>(QString()));
  EXPECT_TRUE(adminBack.dailyBackup);  // not written
  ServerLocations placesBack;
  placesBack.read(reread);
  EXPECT_EQ(placesBack.lookupsPath, "/data/Lookups");
  EXPECT_EQ(placesBack.helpFile, places.helpFile);
  DetailViewSettings detailBack;
  detailBack.read(reread);
  EXPECT_TRUE(detailBack.boldFont);
  EXPECT_EQ(detailBack.zoomScale, 150);
  EXPECT_EQ(detailBack.lastProb, 42);
  BackupReminderSetting reminder;
  reminder.read(reread);
  // The file has no reminder key at this point, so 1 is the default. Writing 0 and reading it back
  // shows that a stored zero is not mistaken for a missing key.
  EXPECT_EQ(reminder.interval, 1);
  reminder.interval = 0;
  reminder.write(reread);
  BackupReminderSetting reminderBack;
  reminderBack.read(reread);
  EXPECT_EQ(reminderBack.interval, 0);
}

TEST(TableMapper, RenamesTablesAndFields) {
  TIniMemo sys;
  sys.setLines({"[TableRenames]", "Log=WorkLog", "Product=Ignored", "People=Staff", "", "[Log:FieldRenames]",
                "_Title=_Subject", "_NotInTheSet=_Other", "", "[Log:DefaultWidths]", "_TITLE=40", "_ID=0",
                "_OWNER=wide"});
  TableMapper map;
  map.applyTableRenames(sys);
  EXPECT_EQ(map.table("Log"), "WorkLog");
  EXPECT_EQ(map.table("LOG"), "WorkLog");
  EXPECT_EQ(map.table("Product"), "Product");  // not renamable
  EXPECT_EQ(map.table("People"), "People");    // renamed later in start-up
  // The People rename is a step of its own. Until it runs the mapper gives the plain name back,
  // even though the rename is already in the settings.
  map.applyPeopleRename(sys);
  EXPECT_EQ(map.table("People"), "Staff");
  map.loadFieldRenames(sys);
  // Lookup ignores case: the rename is stored under _Title and found as _TITLE. A field outside
  // the known set keeps its name even when the settings rename it.
  EXPECT_EQ(map.field("_TITLE"), "_Subject");
  EXPECT_EQ(map.field("_NotInTheSet"), "_NotInTheSet");
  EXPECT_EQ(map.field("_ID"), "_ID");
  // Only a positive number counts as a width: _TITLE=40 is kept, while _ID=0 and _OWNER=wide are
  // dropped, which leaves one entry.
  const auto widths = TableMapper::defaultWidths(sys, "Log");
  EXPECT_EQ(widths.size(), 1);
  EXPECT_EQ(widths.value("_TITLE"), 40);
}

TEST(TableMapper, RejectsIllegalRenames) {
  // The long field name has 44 characters and is refused for its length, whereas 39 pass in the
  // check after the loop. The other rows are refused for a slash, a backslash or a parent
  // directory in the new name.
  struct Case {
    const char *section, *line, *message;
  } cases[] = {
      {"Log:FieldRenames", "_Title=_A_Very_Long_Field_Name_That_Goes_On_Too_Far",
       "Illegal field rename, field: _Title = _A_Very_Long_Field_Name_That_Goes_On_Too_Far"},
      {"Log:FieldRenames", "_OWNER=../x", "Illegal field rename, field: _OWNER = ../x"},
      {"TableRenames", "Log=../../etc/passwd", "Illegal table rename, table: Log = ../../etc/passwd"},
      {"TableRenames", "Status=sub/Status", "Illegal table rename, table: Status = sub/Status"},
      {"TableRenames", "LogRel=a\\b", "Illegal table rename, table: LogRel = a\\b"},
  };
  for (const Case& c : cases) {
    TIniMemo sys;
    sys.setLines({QString("[") + c.section + "]", c.line});
    TableMapper map;
    // Both loaders run for each row. A row with a field rename has no table section, so it passes
    // the first call and must throw from the second.
    try {
      map.applyTableRenames(sys);
      map.loadFieldRenames(sys);
      FAIL() << c.line;
    } catch (const IniMemoError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  TIniMemo exact;
  exact.setLines({"[Log:FieldRenames]", "_Title=" + QString(39, 'x')});
  TableMapper ok;
  ok.loadFieldRenames(exact);  // 40 characters in all is allowed
  EXPECT_EQ(ok.field("_Title").size(), 39);
}

TEST(UserRegistry, LivesInTheUserConfigurationDirectory) {
  QTemporaryDir tmp;
  // A null array means the variable was not set at all, which is different from set but empty. The
  // end of the test relies on this to choose between unsetting and restoring.
  const QByteArray old = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
  EXPECT_EQ(userRegistryFile(), tmp.path() + "/Zephlon/Kesta/registry.ini");
  // The parent steps in the key cannot climb out of the configuration directory: Software and both
  // ".." parts disappear and only Evil remains below it.
  EXPECT_EQ(userRegistryFile("Software\\..\\..\\Evil"), tmp.path() + "/Evil/registry.ini");
  {
    // The first registry object is gone before the second one reads, so the values must have come
    // through the file.
    UserRegistry reg;
    EXPECT_EQ(reg.readInteger("Settings", "Version32", 0), 0);
    reg.writeInteger("Settings", "Version32", 0x01000000);
    reg.writeBool("Login", "AutomaticLogin", true);
  }
  UserRegistry again;
  EXPECT_EQ(again.readInteger("Settings", "Version32", 0), 0x01000000);
  EXPECT_TRUE(again.readBool("Login", "AutomaticLogin", false));
  if (old.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", old);
}

TEST(PathCheck, MissingPathShowsTheMessageAndEnds) {
  QTemporaryDir tmp;
  ui::ScopedMessageScript script;
  // With this terminator the end of the program arrives as a ProgramHalted exception, so the test
  // can go on and look at the message.
  auto old = os::setTerminator(os::throwingTerminator());
  checkPath(tmp.path(), true);  // exists: nothing happens
  script->expect("Initialization Error", ui::OK);
  EXPECT_THROW(checkPath(tmp.path() + "/KestaSys.ini", false), os::ProgramHalted);
  os::setTerminator(old);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_TRUE(script->shown().at(0).request.text.startsWith("Cannot Access file :\r" + tmp.path()));
}
