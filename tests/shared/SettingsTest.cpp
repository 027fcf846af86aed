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
  MailInfoType m;
  m.read(empty);
  EXPECT_EQ(m.mailType, 1);
  EXPECT_EQ(m.smtpTimeout, 120);

  TIniMemo sys;
  sys.setLines({"[Templates]", "PrintTemplate=Mine.htm", "MailImages=0", "", "[Mail]", "SMTPServer=mail.example",
                "SMTPTimout=30"});
  t.read(sys);
  m.read(sys);
  EXPECT_EQ(t.printTemplate, "Mine.htm");
  EXPECT_FALSE(t.mailImages);
  EXPECT_EQ(t.mailTemplate, "Default.htm");
  EXPECT_EQ(m.smtpServer, "mail.example");
  EXPECT_EQ(m.smtpTimeout, 30);

  // A round trip through a memo keeps every field.
  TIniMemo copy;
  m.write(copy);
  MailInfoType back;
  back.read(copy);
  EXPECT_EQ(back.smtpServer, m.smtpServer);
  EXPECT_EQ(back.smtpTimeout, 30);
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
  map.applyPeopleRename(sys);
  EXPECT_EQ(map.table("People"), "Staff");
  map.loadFieldRenames(sys);
  EXPECT_EQ(map.field("_TITLE"), "_Subject");
  EXPECT_EQ(map.field("_NotInTheSet"), "_NotInTheSet");
  EXPECT_EQ(map.field("_ID"), "_ID");
  const auto widths = TableMapper::defaultWidths(sys, "Log");
  EXPECT_EQ(widths.size(), 1);
  EXPECT_EQ(widths.value("_TITLE"), 40);
}

TEST(TableMapper, RejectsIllegalRenames) {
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
  const QByteArray old = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
  EXPECT_EQ(userRegistryFile(), tmp.path() + "/Zephlon/Kesta/registry.ini");
  EXPECT_EQ(userRegistryFile("Software\\..\\..\\Evil"), tmp.path() + "/Evil/registry.ini");
  {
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
  auto old = os::setTerminator(os::throwingTerminator());
  checkPath(tmp.path(), true);  // exists: nothing happens
  script->expect("Initialization Error", ui::OK);
  EXPECT_THROW(checkPath(tmp.path() + "/KestaSys.ini", false), os::ProgramHalted);
  os::setTerminator(old);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_TRUE(script->shown().at(0).request.text.startsWith("Cannot Access file :\r" + tmp.path()));
}
