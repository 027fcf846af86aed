// Permission groups, levels, rights text, the admin menu and the table
// access levels kept scrambled in the system settings.
#include "client/startup/LoginSecrets.h"
#include "client/startup/Permission.h"
#include "client/startup/PermissionForm.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kesta;
using namespace kesta::client;

TEST(Permission, GroupsInAnyCaseLevelsAndRights) {
  TZephPermission p;
  int changes = 0;
  // Counts the notifications, to be compared with the number of setGroup calls below.
  p.OnChange = [&](TZephPermission&) { ++changes; };
  struct {
    const char* name;
    const char* group;
    int level;
    const char* rights;
  } cases[] = {
      {"guest", "Guest", -1, ""},
      {"USER", "User", 0, "Edit Records"},
      {"admin", "Admin", 1, "Edit Records, Edit Tables"},
      {"System", "System", 2, "Edit Records, Edit Tables, Edit Rules"},
      {"Wizard", "Guest", -1, ""},
      {"", "Guest", -1, ""},
  };
  // For an unknown or empty name levelOf gives -1 and setGroup falls back to Guest, so a misspelt
  // group never gains rights.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.levelOf(c.name), c.level);
    p.setGroup(c.name);
    EXPECT_EQ(p.currentGroup(), c.group);
    EXPECT_EQ(p.level(), c.level);
    EXPECT_EQ(p.rightsText(), c.rights);
  }
  // One change for each of the six cases. The last one goes from Guest to Guest, so OnChange fires
  // even when the group stays the same.
  EXPECT_EQ(changes, 6);
  // Asking a level does not change the group.
  p.setGroup("Admin");
  EXPECT_EQ(p.levelOf("System"), 2);
  EXPECT_EQ(p.currentGroup(), "Admin");
  try {
    // Names collide without regard to case: "ADMIN" meets the existing "Admin", and the message
    // repeats the caller's spelling.
    p.addGroup("ADMIN", 0, 0);
    FAIL() << "duplicate group accepted";
  } catch (const PermissionError& e) {
    EXPECT_EQ(e.message(), "Groupname aleady Exists: ADMIN");
  }
  p.addGroup("Auditor", right::EditTables, 1);
  p.setGroup("auditor");
  // The text lists just the right that was passed to addGroup; Edit Records is not added to it.
  EXPECT_EQ(p.rightsText(), "Edit Tables");
}

TEST(Permission, TableAccessRoundTripAndDecoding) {
  QTemporaryDir tmp;
  TIniMemo ini(tmp.path() + "/KestaSys.ini");
  ini.writeString("Settings", "MailEnabled", "1");
  TZephPermission p;
  p.setSettings(&ini);
  // Taken from the settings so that the cases below can scramble their own malformed values with
  // the key tableLevel will use.
  const std::uint16_t seed = p.scrambleSeed();
  struct {
    const char* name;
    std::function<void()> prepare;
    int level;
  } cases[] = {
      {"missing key", [] {}, 1},
      {"saved User", [&] { p.saveTableAccess("Status", 0); }, 0},
      {"saved System", [&] { p.saveTableAccess("Status", 2); }, 2},
      {"value copied from another table",
       [&] {
         p.saveTableAccess("Priority", 0);
         ini.writeString("TableAccess", "Status", ini.readString("TableAccess", "Priority"));
       },
       1},
      {"level out of range", [&] { ini.writeString("TableAccess", "Status", scramble("status=3", seed)); }, 1},
      {"not a level", [&] { ini.writeString("TableAccess", "Status", scramble("status=x", seed)); }, 1},
      {"not hex", [&] { ini.writeString("TableAccess", "Status", "status=0"); }, 1},
  };
  // The cases share one settings file and run in order, so "missing key" has to stay first.
  // Whatever cannot be read as a level from 0 to 2 counts as level 1. The table name is part of
  // the scrambled text, so the value saved for Priority gives 1 under Status, not 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    EXPECT_EQ(p.tableLevel("Status"), c.level);
  }
  // The stored value is scrambled, never the level in the clear.
  p.saveTableAccess("Status", 0);
  EXPECT_FALSE(ini.readString("TableAccess", "Status").contains("status"));
  // What each group may do with a table of each level.
  for (int tableLevel = 0; tableLevel <= 2; ++tableLevel) {
    p.saveTableAccess("Status", tableLevel);
    for (const char* group : {"Guest", "User", "Admin", "System"}) {
      p.setGroup(group);
      // Access needs a group level at or above the table's. At table level 1, User (0) is refused
      // and Admin (1) is let in; Guest (-1) is refused even at table level 0.
      EXPECT_EQ(p.tableAccess("Status"), p.level() >= tableLevel) << group << " " << tableLevel;
    }
  }
  // Another key for the scrambler reads the stored values as missing.
  p.saveTableAccess("Status", 2);
  ini.writeString("Settings", "ScrambleSeed", QString::number(seed + 1));
  // Level 2 was saved just before, so a result of 1 can only be the fallback. It also shows that
  // the seed is read from the settings again after setSettings.
  EXPECT_EQ(p.tableLevel("Status"), 1);
  // A value too long to unscramble is the caller's error.
  ini.writeString("TableAccess", "Status", QString(202, 'A'));
  // The 202 digits are valid hex and even in number, so only the length is at fault. Unlike the
  // malformed values above, this is thrown to the caller and not turned into level 1.
  EXPECT_THROW(p.tableLevel("Status"), ScrambleError);
}

TEST(Permission, AdminMenuAndPropertiesDialog) {
  static int argc = 1;
  static char name[] = "login_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  QMainWindow w;
  auto* util = new QAction("Database Utility", &w);
  // adminMenu is handed only the window, so it finds the actions as children by object name; the
  // visible text plays no part.
  util->setObjectName("DBUtility1");
  auto* backup = new QAction("Backup Reminder", &w);
  backup->setObjectName("BackupRem1");
  TZephPermission p;
  for (const char* group : {"Guest", "User", "Admin", "System"}) {
    p.setGroup(group);
    for (bool enable : {true, false}) {
      p.adminMenu(&w, enable);
      // Both conditions must hold: with enable true the actions open for Admin (1) and System (2)
      // but not for User (0), and with enable false they close for everyone.
      EXPECT_EQ(util->isEnabled(), enable && p.level() > 0) << group;
      EXPECT_EQ(backup->isEnabled(), enable && p.level() > 0) << group;
    }
  }
  QTemporaryDir tmp;
  TIniMemo ini(tmp.path() + "/KestaSys.ini");
  ini.writeString("Settings", "MailEnabled", "1");
  // Set before the form is built, because the combo box already shows the table's stored level
  // after construction.
  p.setSettings(&ini);
  TLookupPropForm form(p, "Priority values", "Priority", "/srv/Lookups");
  EXPECT_EQ(form.AccessCombo->currentText(), "Admin");  // no key: level 1
  // The index is the level itself: 1 shows Admin, and choosing 2 is saved as level 2 by the OK
  // handler.
  form.AccessCombo->setCurrentIndex(2);
  form.OKButtonClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(p.tableLevel("Priority"), 2);
}
