// The login over People fixtures: the dialog driven without its modal loop,
// automatic login, the older digest, relogin that leaves everything as it
// was, and the connection rows.
#include "LoginTestSupport.h"

#include "client/startup/CheckUpgrade.h"
#include "client/startup/KestaApplication.h"
#include "client/startup/LoginForm.h"
#include "client/startup/UpdateDBForm.h"

#include "shared/ShutdownInfo.h"
#include "shared/ShutdownWatch.h"

#include <QPushButton>
#include <stdexcept>

using namespace logintest;

namespace {

const std::vector<Person> kTeam = {
    {"ADMIN", "System", "a-pass", ""},        {"MCHEN", "System", "m-pass", "wkstn"},
    {"BJONES", "user", "", ""},               {"OLD", "User", "", "", 1},
    {"LEGACY", "Admin", "old-pass", "", 0, true}, {"ROAM", "User", "r-pass", "ELSEWHERE"},
    {"FREE", "User", "f-pass", ""},           {"ODD", "Wizard", "o-pass", ""},
};

struct Step {
  QString user;  // "Cancel" presses Cancel
  QString password;
  int checkEnabled = -1;  // after typing the user ID: 1 enabled, 0 disabled
};

struct Scenario {
  const char* name;
  std::vector<Person> people;
  QString loginId;        // registry Login\LoginID
  bool automatic = false;  // registry Login\AutomaticLogin
  std::vector<Step> steps;  // empty: the dialog must not be shown
  LoginOutcome outcome;
  QStringList captions;   // message boxes, in order
  QString user;           // logged-in user afterwards ("" nobody)
  QString group;
  QString writtenLoginId;  // registry Login\LoginID afterwards
};

}  // namespace

class Login : public ServerFixture {};

TEST_F(Login, Scenarios) {
  const Scenario scenarios[] = {
      {"empty People logs in ADMIN as System", {}, "", false, {{"", ""}}, LoginOutcome::LoggedIn, {}, "ADMIN",
       "System", ""},
      {"a user without a password", kTeam, "", false, {{"bjones", ""}}, LoginOutcome::LoggedIn, {}, "BJONES", "User",
       "BJONES"},
      {"an inactive user fails", kTeam, "", false, {{"OLD", ""}, {"Cancel", ""}}, LoginOutcome::Cancelled,
       {"Invalid Login"}, "", "", ""},
      {"four wrong attempts abort", kTeam, "", false,
       {{"MCHEN", "x"}, {"MCHEN", "y"}, {"MCHEN", "z"}, {"MCHEN", "m-pas"}}, LoginOutcome::Aborted,
       {"Invalid Login", "Invalid Login", "Invalid Login"}, "", "", ""},
      {"an unknown user counts as a failed attempt", kTeam, "", false, {{"NOBODY", "m-pass"}, {"MCHEN", "m-pass"}},
       LoginOutcome::LoggedIn, {"Invalid Login"}, "MCHEN", "System", "MCHEN"},
      {"admin in lower case: box disabled, LoginID not written", kTeam, "MCHEN", false,
       {{"admin", "a-pass", 0}}, LoginOutcome::LoggedIn, {}, "ADMIN", "System", "MCHEN"},
      {"automatic login from the named workstation", kTeam, "MCHEN", true, {}, LoginOutcome::LoggedIn, {}, "MCHEN",
       "System", "MCHEN"},
      {"automatic login refused without a named workstation", kTeam, "FREE", true, {{"Cancel", "", 1}},
       LoginOutcome::Cancelled, {}, "", "", "FREE"},
      {"automatic login from another workstation", kTeam, "ROAM", true, {{"Cancel", ""}}, LoginOutcome::Cancelled,
       {"Cannot Autologin"}, "", "", "ROAM"},
      {"automatic login never for Admin", kTeam, "ADMIN", true, {{"Cancel", "", 0}}, LoginOutcome::Cancelled, {}, "",
       "", "ADMIN"},
      {"an unknown group logs in as a guest", kTeam, "", false, {{"ODD", "o-pass"}}, LoginOutcome::LoggedIn,
       {"Unknown Group"}, "ODD", "Guest", "ODD"},
      {"People with only inactive users is not empty", {{"OLD", "User", "", "", 1}}, "", false,
       {{"", ""}, {"ADMIN", ""}, {"Cancel", ""}}, LoginOutcome::Cancelled, {"Invalid Login"}, "", "", ""},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    resetState();
    setPeople(s.people);
    clearTable("Log", "Login");
    clearTable("Log", "SysInfo");
    if (!s.loginId.isEmpty()) app().registry->writeString("Login", "LoginID", s.loginId);
    app().registry->writeBool("Login", "AutomaticLogin", s.automatic);
    ui::ScopedMessageScript script;
    for (const QString& c : s.captions) script->expect(c, ui::OK);
    bool shown = false;
    setLoginFormRunner([&](TLoginForm& form) {
      shown = true;
      EXPECT_EQ(form.windowTitle(), "Zephlon Kesta Login");
      for (const Step& step : s.steps) {
        if (step.user == "Cancel") {
          if (step.checkEnabled >= 0) EXPECT_EQ(form.AutoLoginCheck->isEnabled(), step.checkEnabled == 1);
          form.CancelButtonClick();
          return;
        }
        form.UserIdEdit->setText(step.user);
        if (step.checkEnabled >= 0) EXPECT_EQ(form.AutoLoginCheck->isEnabled(), step.checkEnabled == 1);
        form.PasswordEdit->setText(step.password);
        form.OKButtonClick();
      }
    });
    const LoginOutcome outcome = login(true);
    EXPECT_EQ(outcome, s.outcome);
    EXPECT_EQ(shown, !s.steps.empty());
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    EXPECT_EQ(app().login.userId, s.user);
    EXPECT_EQ(app().login.loggedIn, !s.user.isEmpty());
    if (!s.user.isEmpty()) EXPECT_EQ(checker.currentGroup(), s.group);
    EXPECT_EQ(app().registry->readString("Login", "LoginID"), s.writtenLoginId);
    // Nobody logged in: no connection rows.
    if (s.user.isEmpty()) EXPECT_TRUE(rows("Log", "Login").isEmpty());
  }
}

TEST_F(Login, TheOlderDigestIsAcceptedOnceAndReplacedByAHash) {
  setPeople(kTeam);
  const QString before = storedPassword("LEGACY");
  ASSERT_EQ(storedPasswordKind(before), StoredPasswordKind::Digest);
  for (int run = 0; run < 2; ++run) {
    resetState();
    setLoginFormRunner([](TLoginForm& form) {
      form.UserIdEdit->setText("LEGACY");
      form.PasswordEdit->setText("old-pass");
      form.OKButtonClick();
    });
    ui::ScopedMessageScript script;
    EXPECT_EQ(login(false), LoginOutcome::LoggedIn) << "run " << run;
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    const QString stored = storedPassword("LEGACY");
    EXPECT_EQ(storedPasswordKind(stored), StoredPasswordKind::Hash);
    EXPECT_FALSE(stored.contains("old-pass"));
    EXPECT_TRUE(passwordMatches("old-pass", stored));
    EXPECT_FALSE(passwordMatches(before, stored));  // the digest itself no longer opens it
  }
}

TEST_F(Login, AFailedOrCancelledReloginLeavesEverythingAsItWas) {
  setPeople(kTeam);
  setLoginFormRunner([](TLoginForm& form) {
    form.UserIdEdit->setText("FREE");
    form.PasswordEdit->setText("f-pass");
    form.OKButtonClick();
  });
  ASSERT_EQ(login(true), LoginOutcome::LoggedIn);
  app().loginSettings.fieldHints = false;  // something only the login sets
  const loginInformation before = app().login;
  const QStringList sysInfo = rows("Log", "SysInfo");
  const QStringList logins = rows("Log", "Login");
  ASSERT_EQ(logins.size(), 1);
  ASSERT_TRUE(logins[0].startsWith("WKSTN|FREE|"));

  struct Case {
    const char* name;
    std::vector<Step> steps;
    QStringList captions;
  } cases[] = {
      {"wrong password of a System user, then Cancel", {{"MCHEN", "wrong"}, {"Cancel", ""}},
       {"Invalid Login"}},
      {"four failed attempts", {{"ADMIN", "1"}, {"ADMIN", "2"}, {"ADMIN", "3"}, {"ADMIN", "4"}},
       {"Invalid Login", "Invalid Login", "Invalid Login", "Invalid User ID"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::ScopedMessageScript script;
    for (const QString& caption : c.captions) script->expect(caption, ui::OK);
    setLoginFormRunner([&](TLoginForm& form) {
      for (const Step& step : c.steps) {
        if (step.user == "Cancel") return form.CancelButtonClick();
        form.UserIdEdit->setText(step.user);
        form.PasswordEdit->setText(step.password);
        form.OKButtonClick();
      }
    });
    EXPECT_FALSE(relogin());
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    EXPECT_EQ(app().login.userId, before.userId);
    EXPECT_EQ(app().login.fullName, before.fullName);
    EXPECT_TRUE(app().login.loggedIn);
    EXPECT_EQ(checker.currentGroup(), "User");
    EXPECT_FALSE(app().loginSettings.fieldHints);
    EXPECT_EQ(rows("Log", "SysInfo"), sysInfo);
    EXPECT_EQ(rows("Log", "Login"), logins);
  }

  // A successful relogin replaces the user and the connection rows.
  setLoginFormRunner([](TLoginForm& form) {
    form.UserIdEdit->setText("MCHEN");
    form.PasswordEdit->setText("m-pass");
    form.OKButtonClick();
  });
  EXPECT_TRUE(relogin());
  EXPECT_EQ(app().login.userId, "MCHEN");
  EXPECT_EQ(checker.currentGroup(), "System");
  EXPECT_TRUE(app().loginSettings.fieldHints);
  const QStringList after = rows("Log", "Login");
  ASSERT_EQ(after.size(), 1);
  EXPECT_TRUE(after[0].startsWith("WKSTN|MCHEN|"));
  const QStringList stats = rows("Log", "SysInfo");
  ASSERT_EQ(stats.size(), 2);
  EXPECT_TRUE(stats[0].startsWith("FREE|WKSTN|0|")) << stats[0].toStdString();
  EXPECT_TRUE(stats[1].startsWith("MCHEN|WKSTN|1|")) << stats[1].toStdString();
}

TEST_F(Login, ConnectionRowsCountLoginsAndClearAtLogout) {
  setPeople(kTeam);
  for (int i = 0; i < 2; ++i) {
    resetState();
    setLoginFormRunner([](TLoginForm& form) {
      form.UserIdEdit->setText("BJONES");
      form.OKButtonClick();
    });
    ASSERT_EQ(login(true), LoginOutcome::LoggedIn);
  }
  db::TTable stats;
  stats.DatabaseName = "Log";
  stats.TableName = "SysInfo";
  stats.Open();
  ASSERT_TRUE(stats.FindKey({engine::Value("BJONES")}));
  EXPECT_EQ(stats.FieldByName("Connects")->AsInteger(), 2);
  EXPECT_EQ(stats.FieldByName("Connected")->AsInteger(), 1);
  EXPECT_FALSE(stats.FieldByName("Conn_last")->IsNull());
  stats.Close();
  recordLogout();
  EXPECT_TRUE(rows("Log", "Login").isEmpty());
  EXPECT_TRUE(rows("Log", "SysInfo")[0].startsWith("BJONES|WKSTN|0|"));
}

// The shutdown watch, the repair offer and the exception handler end the
// program at once; each records the disconnection first, as a normal end
// does: the user's Login row goes and SysInfo says not connected.
TEST_F(Login, AForcedEndRecordsTheDisconnectionFirst) {
  struct Case {
    const char* name;
    std::function<void(ui::ScriptedMessageService&)> end;
  } cases[] = {
      {"shutdown watch",
       [this](ui::ScriptedMessageService& script) {
         ShutdownInfo info;
         info.Shutdown = true;
         info.write(*app().systemSettings);
         ShutdownWatch watch;
         script.expect("System Shutdown", ui::OK);
         watch.check(*app().systemSettings, true);  // warns; the next check ends it
         watch.check(*app().systemSettings, true);
       }},
      {"repair offer",
       [](ui::ScriptedMessageService& script) {
         script.expect("Cannot Open Database", ui::No);
         offerRepair("Log");
       }},
      {"exception handler before the main window is ready",
       [](ui::ScriptedMessageService& script) {
         script.expect("Zephlon Kesta", ui::OK);
         handleException(std::make_exception_ptr(std::runtime_error("out of memory")));
       }},
  };
  setPeople(kTeam);
  const os::BeforeForcedEnd oldHook = os::setBeforeForcedEnd({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetState();
    os::setApplicationTerminating(false);
    recordLogoutOnForcedEnd();
    setLoginFormRunner([](TLoginForm& form) {
      form.UserIdEdit->setText("BJONES");
      form.OKButtonClick();
    });
    ASSERT_EQ(login(true), LoginOutcome::LoggedIn);
    ASSERT_EQ(rows("Log", "Login").size(), 1);
    ui::ScopedMessageScript script;
    EXPECT_THROW(c.end(*script), os::ProgramHalted);
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    EXPECT_TRUE(rows("Log", "Login").isEmpty());
    const QStringList stats = rows("Log", "SysInfo");
    ASSERT_EQ(stats.size(), 1);
    EXPECT_TRUE(stats[0].startsWith("BJONES|WKSTN|0|")) << stats[0].toStdString();
    app().systemSettings->eraseSection(kDatabaseAdminSection);
  }
  os::setBeforeForcedEnd(oldHook);
  os::setApplicationTerminating(false);
}

TEST_F(Login, FullNamesAndPersonHints) {
  setPeople(kTeam);
  EXPECT_EQ(fullName("mchen"), "M chen");
  EXPECT_EQ(fullName("NOBODY"), "");
  setPeople({});
  EXPECT_EQ(fullName("MCHEN"), "M chen");  // remembered for the session
  EXPECT_EQ(personHint("Owner|Who does the work", "MCHEN"), "Owner - M chen|Who does the work");
  EXPECT_EQ(personHint("Owner", "MCHEN"), "Owner - M chen");
  EXPECT_EQ(personHint("Owner", "NOBODY"), "Owner");
}

// User IDs are compared without regard to case: a user written in lower
// case has a full name, asked for in any case.
TEST_F(Login, FullNamesIgnoreTheCaseOfTheUserId) {
  setPeople({{"rlee", "User", "", ""}, {"MCHEN", "User", "", ""}});
  for (const char* id : {"RLEE", "rlee", "Rlee"}) EXPECT_EQ(fullName(id), "r lee") << id;
  EXPECT_EQ(fullName("mchen"), "M chen");
  EXPECT_EQ(fullName("nobody"), "");
}

TEST(LoginSecrets, DigestScramblerAndHashes) {
  EXPECT_EQ(passwordDigest(""), 0);
  EXPECT_NE(passwordDigest("a"), passwordDigest("b"));
  EXPECT_NE(passwordDigest("ab"), passwordDigest("ba"));  // the half sums tell the order
  struct {
    QString stored;
    QString typed;
    bool matches;
  } cases[] = {
      {"", "", true},
      {"", "x", false},
      {QString::number(passwordDigest("secret")), "secret", true},
      {QString::number(passwordDigest("secret")), "Secret", false},
      {"0", "", true},
      {"not a password form", "not a password form", false},
  };
  for (const auto& c : cases) EXPECT_EQ(passwordMatches(c.typed, c.stored), c.matches) << c.stored.toStdString();
  const QString hash = hashPassword("secret");
  EXPECT_TRUE(hash.startsWith("$argon2id$"));
  EXPECT_NE(hash, hashPassword("secret"));  // salted
  EXPECT_TRUE(passwordMatches("secret", hash));
  EXPECT_FALSE(passwordMatches("secreT", hash));

  for (const QString& text : {QString("log=1"), QString(""), QString("Ünïcode=2")}) {
    const QString s = scramble(text);
    EXPECT_EQ(s, s.toUpper());
    EXPECT_EQ(unscramble(s).value_or("?"), text);
    if (!text.isEmpty()) {
      EXPECT_NE(s, scramble(text, 0x1234));
    }
  }
  EXPECT_FALSE(unscramble("0G").has_value());
  EXPECT_FALSE(unscramble("ABC").has_value());
  EXPECT_THROW(unscramble(QString(200, 'A')), ScrambleError);
  EXPECT_NO_THROW(unscramble(QString(198, 'A')));
}

TEST_F(Login, PeopleOfAnOlderDatabaseIsUpgradedOnlyByAnAdministratorWhosePasswordWasChecked) {
  // People without the user settings memo, as an older installation has it.
  engine::TableDef old = lookups().tableDefinition("People");
  old.fields.erase(old.fields.begin() + old.fieldIndex("_Settings"));
  lookups().createTable("People", old, true);
  setPeople({{"ADMIN", "System", "a-pass", ""}, {"BJONES", "User", "", ""}});
  setUpdateDBFormRunner([](TUpdateDBForm& form) { form.upgradeButton()->click(); });

  // A wrong password never reaches the upgrade; a user is refused it and the
  // program ends.
  {
    ui::ScopedMessageScript script;
    script->expect("Invalid Login", ui::OK);
    script->expect("Upgrade Database", ui::OK);
    setLoginFormRunner([](TLoginForm& form) {
      form.UserIdEdit->setText("ADMIN");
      form.PasswordEdit->setText("wrong");
      form.OKButtonClick();
      form.UserIdEdit->setText("BJONES");
      form.PasswordEdit->setText("");
      form.OKButtonClick();
    });
    EXPECT_THROW(login(true), os::ProgramHalted);
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    EXPECT_FALSE(app().login.loggedIn);
    EXPECT_LT(lookups().tableDefinition("People").fieldIndex("_Settings"), 0);
  }
  resetState();
  {
    ui::ScopedMessageScript script;
    script->expect("Update Complete", ui::OK);
    setLoginFormRunner([](TLoginForm& form) {
      form.UserIdEdit->setText("ADMIN");
      form.PasswordEdit->setText("a-pass");
      form.OKButtonClick();
    });
    EXPECT_EQ(login(true), LoginOutcome::LoggedIn);
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    EXPECT_EQ(app().login.userId, "ADMIN");
    EXPECT_GE(lookups().tableDefinition("People").fieldIndex("_Settings"), 0);
  }
  setUpdateDBFormRunner(nullptr);
}

TEST_F(Login, ConnectedUsersFromTheLockListAndTheLoginRows) {
  setPeople(kTeam);
  setLoginFormRunner([](TLoginForm& form) {
    form.UserIdEdit->setText("BJONES");
    form.OKButtonClick();
  });
  ASSERT_EQ(login(true), LoginOutcome::LoggedIn);
  db::TTable log;
  log.DatabaseName = "Log";
  log.TableName = "Log";
  log.Open();
  QStringList users = connectedUsers(log);
  ASSERT_EQ(users.size(), 1);
  EXPECT_TRUE(users[0].startsWith("BJONES=WKSTN=20")) << users[0].toStdString();
  recordLogout();
  EXPECT_EQ(connectedUsers(log), QStringList{"???=WKSTN="});
}
