// Whole-program runs of Kesta on a server directory made by KestaInit: the
// automatic login from the workstation named in the user's record, the
// scripted dialog, and the connection rows cleared at the end.
#include "AutoLoginSetup.h"
#include "client/startup/LoginSecrets.h"
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/os/System.h"
#include "shared/ShutdownInfo.h"
#include "shared/TIniMemo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace kesta;

namespace {

class KestaLoginRun : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  QString server;

  void SetUp() override {
    // The runs stand in for the user "TESTER".
    if (!engine::Session::testSwitchesBuilt()) GTEST_SKIP() << "needs a build with KESTA_TEST_SWITCHES";
    server = tmp.path() + "/server";
    QProcess init;
    init.start(KESTAINIT_BIN, {server});
    ASSERT_TRUE(init.waitForFinished(120000));
    ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
    QDir().mkpath(tmp.path() + "/config/Zephlon/Kesta");
  }

  // Changes MCHEN's record directly in the table file.
  void setMchen(const QString& netLogin, const QString& password) {
    engine::Session s;
    s.setNetFileDir((server + "/Net").toStdString());
    engine::Database& db = s.database((server + "/Lookups").toStdString());
    auto c = db.openTable("People");
    ASSERT_TRUE(c->findKey({engine::Value("MCHEN")}));
    c->edit();
    c->setValue("_Net_Login", engine::Value(netLogin.toStdString()));
    c->setValue("_Password", engine::Value(client::hashPassword(password).toStdString()));
    c->post();
  }

  void setRegistry(const QString& loginId, bool automatic) {
    TIniMemo reg(tmp.path() + "/config/Zephlon/Kesta/registry.ini");
    reg.writeString("Login", "LoginID", loginId);
    reg.writeBool("Login", "AutomaticLogin", automatic);
  }

  QStringList rows(const QString& table) {
    engine::Session s;
    s.setNetFileDir((server + "/Net").toStdString());
    engine::Database& db = s.database((server + "/Log").toStdString());
    auto c = db.openTable(table.toStdString());
    QStringList out;
    for (c->first(); !c->eof(); c->next()) {
      QStringList f;
      for (int i = 0; i < c->fieldCount(); ++i) f << QString::fromStdString(c->value(i).asString());
      out << f.join('|');
    }
    return out;
  }

  struct Result {
    int exitCode = -1;
    QStringList messages;
  };
  QString messageLog() const { return tmp.path() + "/messages.log"; }
  // Starts Kesta, as TESTER, with the login answers.
  void start(QProcess& p, const QString& loginAnswers, const QStringList& arguments,
             const QStringList& moreEnvironment = {}) {
    QFile::remove(messageLog());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTA_MESSAGE_LOG", messageLog());
    env.insert("XDG_CONFIG_HOME", tmp.path() + "/config");
    env.insert("KESTA_NET_USER", "tester");
    env.remove("KESTA_LOGIN_ANSWERS");
    if (!loginAnswers.isEmpty()) env.insert("KESTA_LOGIN_ANSWERS", loginAnswers);
    for (const QString& kv : moreEnvironment) env.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(KESTA_BIN, QStringList{"/P", server} + arguments);
  }
  Result finish(QProcess& p) {
    EXPECT_TRUE(p.waitForFinished(60000));
    Result r;
    r.exitCode = p.exitCode();
    QFile f(messageLog());
    if (f.open(QIODevice::ReadOnly)) r.messages = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    return r;
  }
  Result run(const QString& loginAnswers = QString()) {
    QProcess p;
    // The run ends once the main window has loaded its tabs.
    start(p, loginAnswers, {"/Notimer", "/Halt", "4"});
    return finish(p);
  }
};

}  // namespace

TEST_F(KestaLoginRun, AutomaticLoginFromTheNamedWorkstation) {
  // The record names this process's account; the rows carry the engine's
  // network user name.
  logintest::setUpAutomaticLogin(server, tmp.path() + "/config", "MCHEN", os::networkUserName().toLower());
  const Result r = run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
  const QStringList stats = rows("SysInfo");
  ASSERT_EQ(stats.size(), 1);
  // Written at the login (one connect, a time), cleared at the end.
  EXPECT_TRUE(stats[0].startsWith("MCHEN|TESTER|0|")) << stats[0].toStdString();
  EXPECT_TRUE(stats[0].endsWith("|1")) << stats[0].toStdString();
  EXPECT_TRUE(rows("Login").isEmpty());
}

TEST_F(KestaLoginRun, AnEnvironmentNameDoesNotLogInAutomatically) {
  // KESTA_NET_USER names the engine's user; the automatic login asks the
  // operating system who runs the program.
  logintest::setUpAutomaticLogin(server, tmp.path() + "/config", "MCHEN", "TESTER");
  const Result r = run();
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(r.messages.size(), 1) << r.messages.join('\n').toStdString();
  EXPECT_TRUE(r.messages[0].startsWith("Cannot Autologin\tCannot autologin user.\\r\\rMCHEN can only autologin from a PC "
                                       "with a network name: TESTER."))
      << r.messages[0].toStdString();
  EXPECT_TRUE(rows("SysInfo").isEmpty());
}

TEST_F(KestaLoginRun, TheScriptedDialogAndNoLogin) {
  setMchen("", "m-pass");
  setRegistry("MCHEN", true);  // no workstation named: no automatic login
  Result r = run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
  EXPECT_TRUE(rows("SysInfo").isEmpty());  // nobody logged in

  r = run("MCHEN/wrong,mchen/m-pass");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.messages, QStringList{"Invalid Login\tPlease Re-enter your Password.\tOK"});
  const QStringList stats = rows("SysInfo");
  ASSERT_EQ(stats.size(), 1);
  EXPECT_TRUE(stats[0].startsWith("MCHEN|TESTER|0|")) << stats[0].toStdString();
  EXPECT_TRUE(rows("Login").isEmpty());
}

// A client ended at once rather than by its user (here the shutdown watch
// and the halt stages after the main window's creation) records its
// disconnection first: no Login row stays behind, and SysInfo says the user
// is not connected.
TEST_F(KestaLoginRun, AForcedEndRecordsTheDisconnection) {
  setMchen("", "m-pass");
  struct Case {
    const char* name;
    QStringList arguments;
    bool shutDown;  // a shutdown is set once the user is in
  } cases[] = {
      {"shutdown watch", {}, true},
      {"halt stage 5", {"/Notimer", "/Halt", "5"}, false},
      {"halt stage 6", {"/Notimer", "/Halt", "6"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess p;
    // The shutdown check comes every four ticks of the timer.
    start(p, "MCHEN/m-pass", c.arguments, {"KESTA_TIMER_INTERVAL_MS=50"});
    if (c.shutDown) {
      QElapsedTimer clock;
      clock.start();
      while (rows("Login").isEmpty() && clock.elapsed() < 60000 && p.state() != QProcess::NotRunning)
        QThread::msleep(100);
      ASSERT_EQ(rows("Login").size(), 1) << p.readAllStandardError().toStdString();
      TIniMemo ini(server + "/KestaSys.ini");
      ShutdownInfo info;
      info.Shutdown = true;
      info.write(ini);
    }
    const Result r = finish(p);
    EXPECT_EQ(r.exitCode, 0);
    if (c.shutDown) {
      ASSERT_EQ(r.messages.size(), 1) << r.messages.join('\n').toStdString();
      EXPECT_TRUE(r.messages[0].startsWith("System Shutdown\t")) << r.messages[0].toStdString();
      TIniMemo ini(server + "/KestaSys.ini");
      ini.eraseSection(kDatabaseAdminSection);
    } else {
      EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
    }
    EXPECT_TRUE(rows("Login").isEmpty());
    const QStringList stats = rows("SysInfo");
    ASSERT_EQ(stats.size(), 1);
    EXPECT_TRUE(stats[0].startsWith("MCHEN|TESTER|0|")) << stats[0].toStdString();
  }
}
