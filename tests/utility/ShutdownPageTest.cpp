/*
 * Checks the rules of the shutdown page: status light and text, the messages of the manual box,
 * applying to an ini file, and the hour lists. The page holds two copies of the settings, current
 * as edited and saved as last stored; the tests set them directly or through load and apply. The
 * time is an argument, so results do not hang on the machine's clock. Message boxes are answered
 * by a ScopedMessageScript, which has to exist before the call that may ask.
 */
#include "utility/ShutdownPage.h"

#include "platform/msg/ScriptedMessageService.h"
#include "platform/os/Clock.h"
#include "shared/TIniMemo.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kesta::utility;
using kesta::ShutdownInfo;

namespace {

// Half an hour into the nightly() window of 23 to 2, while kNoon lies outside it. Other hours or
// times would change which rows count as in force.
const QDateTime kNight(QDate(2026, 12, 16), QTime(23, 30));
const QDateTime kNoon(QDate(2026, 12, 16), QTime(12, 0));

ShutdownInfo nightly() {
  ShutdownInfo r;
  r.ShutdownActive = true;
  r.DisableHour = 23;
  r.EnableHour = 2;
  return r;
}

// A time of 0 stands for none: the text then goes from the connection line straight to "Kesta is
// shutdown.", while 46000.5 adds a "Kesta was disabled at" line.
ShutdownInfo manual(double when = 0) {
  ShutdownInfo r;
  r.Shutdown = true;
  r.ShutDownTime = when;
  return r;
}

}  // namespace

TEST(ShutdownPage, ActiveUsersText) {
  EXPECT_EQ(activeUsersText({true, {}, {}}), "No network connections\r");
  EXPECT_EQ(activeUsersText({true, {"ANNA"}, {}}), "1 network connection: ANNA\r");
  // One name more than is listed: five appear, then dots, while the number still counts all six.
  EXPECT_EQ(activeUsersText({true, {"A", "B", "C", "D", "E", "F"}, {}}), "6 network connections: A,B,C,D,E...\r");
  // A count that could not be made is not shown as "No network connections".
  const QString failed = activeUsersText({false, {}, "Table does not exist: Log"});
  EXPECT_FALSE(failed.contains("No network connections"));
  EXPECT_TRUE(failed.contains("cannot be counted")) << failed.toStdString();
}

TEST(ShutdownPage, LightAndText) {
  const UserCount none{true, {}, {}}, two{true, {"ANNA", "BEN"}, {}};
  // In these rows equal copies leave Apply disabled, and copies that differ give a yellow light
  // with Apply enabled. Red blinks while users are still connected.
  struct Case {
    const char* name;
    ShutdownInfo current, saved;
    QDateTime now;
    UserCount users;
    Light light;
    bool blinking, apply;
    QString textEnd;
  } cases[] = {
      {"all clear", {}, {}, kNoon, none, Light::Green, false, false, "\rKesta is enabled and accessible by users."},
      {"manual applied, users on", manual(46000.5), manual(46000.5), kNoon, two, Light::Red, true, false,
       "Uncheck the Manual Shutdown button to enable Kesta."},
      {"manual applied, nobody on", manual(), manual(), kNoon, none, Light::Red, false, false,
       "No network connections\rKesta is shutdown.\rUncheck the Manual Shutdown button to enable Kesta."},
      {"manual pending", manual(), {}, kNoon, none, Light::Yellow, false, true,
       "\rKesta will be disabled when the changes are applied."},
      {"schedule in force, saved", nightly(), nightly(), kNight, two, Light::Red, true, false,
       "change the shutdown period to enable Kesta."},
      {"schedule in force, pending", nightly(), {}, kNight, none, Light::Yellow, false, true,
       "\rKesta will be disabled when the changes are applied."},
      {"schedule saved, not in force", nightly(), nightly(), kNoon, none, Light::Green, false, false,
       "accessible by users."},
      {"manual lifted, pending", {}, manual(), kNoon, none, Light::Yellow, false, true,
       "\rKesta will be enabled when the changes are applied."},
  };
  for (const Case& c : cases) {
    ShutdownPage p;
    p.current = c.current;
    p.saved = c.saved;
    const ShutdownStatus s = p.status(c.users, c.now);
    EXPECT_EQ(s.light, c.light) << c.name;
    EXPECT_EQ(s.blinking, c.blinking) << c.name;
    EXPECT_EQ(s.applyEnabled, c.apply) << c.name;
    EXPECT_TRUE(s.text.endsWith(c.textEnd)) << c.name << ": " << s.text.toStdString();
    EXPECT_TRUE(s.text.startsWith(activeUsersText(c.users))) << c.name;
  }
  ShutdownPage p;
  p.current = p.saved = manual(46000.5);
  EXPECT_TRUE(p.status(none, kNoon).text.contains("\rKesta was disabled at "));
  // The duration follows the current schedule, in force or not: at noon the window from 23 to 2,
  // across midnight, still reads 3 hours.
  p.current = nightly();
  EXPECT_EQ(p.status(none, kNoon).duration, "3 hours and 0 minutes");
  p.current.ShutdownActive = false;
  EXPECT_EQ(p.status(none, kNoon).duration, " Disabled");
}

TEST(ShutdownPage, ManualShutdownBoxMessages) {
  // A message is expected where current and saved agree before the click; taking back a change
  // that was not applied passes silently.
  struct Case {
    const char* name;
    ShutdownInfo current, saved;
    bool checked;
    const char* caption;  // nullptr: no message
    bool shutdownAfter;
  } cases[] = {
      {"check when enabled", {}, {}, true, "Confirm Kesta Shutdown", true},
      {"check when already shut down", manual(), manual(), true, "Kesta Is Disabled", true},
      {"re-check after unchecking", {}, manual(), true, nullptr, true},
      {"uncheck when shut down", manual(), manual(), false, "Confirm Kesta Enable", false},
      {"uncheck a pending shutdown", manual(), {}, false, nullptr, false},
      {"uncheck when enabled", {}, {}, false, "Kesta Is Enabled", false},
  };
  for (const Case& c : cases) {
    kesta::ui::ScopedMessageScript script;
    if (c.caption) script->expect(c.caption, kesta::ui::OK);
    ShutdownPage p;
    p.current = c.current;
    p.saved = c.saved;
    p.manualShutdownClick(c.checked, kNoon);
    EXPECT_TRUE(script->satisfied()) << c.name << ": " << script->report().toStdString();
    EXPECT_EQ(p.current.Shutdown, c.shutdownAfter) << c.name;
  }
}

TEST(ShutdownPage, ApplyAsksOnlyWhenItShutsKestaDown) {
  QTemporaryDir tmp;
  const QString path = tmp.path() + "/KestaSys.ini";
  {
    // The inner scope closes the file, so its text is on disk before TIniMemo opens the path.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Settings]\nNetFileDir=Net\n");
  }
  kesta::TIniMemo ini(path);
  ShutdownPage p;
  p.load(ini);

  // Moving a schedule that is not in force now asks nothing.
  p.current = nightly();
  {
    kesta::ui::ScopedMessageScript script;
    EXPECT_TRUE(p.apply(ini, kNoon));
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  }
  EXPECT_TRUE(p.saved.ShutdownActive);
  EXPECT_FALSE(p.pendingChanges());

  // A manual shutdown asks; No writes nothing.
  p.current.Shutdown = true;
  {
    kesta::ui::ScopedMessageScript script;
    script->expect("Confirm Kesta Shutdown", kesta::ui::No);
    EXPECT_FALSE(p.apply(ini, kNoon));
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  }
  // No must leave the file as it was, although current.Shutdown stays true for the second try.
  EXPECT_FALSE(ini.readBool("Database Admin", "Shutdown"));
  {
    kesta::ui::ScopedMessageScript script;
    script->expect("Confirm Kesta Shutdown", kesta::ui::Yes);
    EXPECT_TRUE(p.apply(ini, kNoon));
    EXPECT_EQ(script->shown().at(0).request.text,
              "Shutdown Kesta?\r\rActive copies of kesta will be terminated within 2 minutes.");
  }
  // Read back through a fresh ShutdownInfo, so that the check covers the file and not the page's
  // own copies.
  ShutdownInfo r;
  r.read(ini);
  EXPECT_TRUE(r.Shutdown);
  EXPECT_DOUBLE_EQ(r.ShutDownTime, kesta::os::toDaySerial(kNoon));
}

TEST(ShutdownPage, HourLists) {
  // The lists run from 1 to 12, so midnight and noon share position 11 and the pm flag tells them
  // apart. The position is (hour + 11) % 12: 13 gives 24 % 12 = 0, and 23 gives 34 % 12 = 10.
  struct Case {
    int hour, position;
    bool pm;
  } cases[] = {{0, 11, false}, {1, 0, false}, {11, 10, false}, {12, 11, true}, {13, 0, true}, {23, 10, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(ShutdownPage::hourListPosition(c.hour), c.position) << c.hour;
    EXPECT_EQ(ShutdownPage::isPm(c.hour), c.pm) << c.hour;
    EXPECT_EQ(ShutdownPage::hourFromLists(c.position, c.pm), c.hour) << c.hour;
  }
}
