// Whole-program runs of the client against server directories made by
// KestaInit, headless, with the message log in place of message boxes.
#include "shared/ShutdownInfo.h"
#include "shared/TIniMemo.h"
#include "tests/support/ProgramCopies.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using kesta::test::kExecutable;
using kesta::test::readAll;

// The version given here is what makes the copy count as newer than the client under test.
void installStandin(const QString& path, const QString& version) {
  kesta::test::copyWithVersion(STANDIN_BIN, path, version);
}

// Holds one message per entry, with title, text and button separated by tabs. The error output
// serves only to explain a failed check, and the exit code stays -1 until a process has run.
struct RunResult {
  int exitCode = -1;
  QStringList messages;
  QString err;
};

// The temporary directory holds the servers, the user configuration and the logs of one test, so
// nothing reaches the real user's settings. The server member names the directory made last, and
// the helpers for settings keys act on that one.
class KestaRun : public ::testing::Test {
 public:
  QTemporaryDir tmp;
  QString server;

  void SetUp() override {
    // These two directories are handed to the client through its environment in run, so they are
    // made before anything starts.
    QDir().mkpath(tmp.path() + "/config");
    QDir().mkpath(tmp.path() + "/logs");
    makeServer("server");
  }

  // A fresh server directory made by KestaInit.
  void makeServer(const QString& name) {
    server = tmp.path() + "/" + name;
    QProcess init;
    // Demo passwords, so that the runs can log in ("kesta-" + the user ID).
    init.start(KESTAINIT_BIN, {server, "--demo", "0"});
    // A failed ASSERT leaves only this helper, not the test that called it. The failure is still
    // recorded, but the caller goes on with whatever directory there is.
    ASSERT_TRUE(init.waitForFinished(120000));
    ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
  }

  // The settings file is opened for this one change and the object is gone on return, so the
  // change is made before a following run starts the client.
  void setKey(const QString& section, const QString& key, const QString& value) {
    kesta::TIniMemo ini(server + "/KestaSys.ini");
    ini.writeString(section, key, value);
  }
  void deleteKey(const QString& section, const QString& key) {
    kesta::TIniMemo ini(server + "/KestaSys.ini");
    ini.deleteKey(section, key);
  }

  // Starts the client as a separate process and collects what it left behind. A run over 60
  // seconds is recorded as a failure, but the result is still filled in, so the caller's own
  // checks follow.
  RunResult run(const QStringList& args, const QString& answers = QString()) {
    const QString msgLog = tmp.path() + "/messages.log";
    // The log of an earlier run is removed first, so the messages read below belong to this run
    // alone.
    QFile::remove(msgLog);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTA_MESSAGE_LOG", msgLog);
    if (!answers.isEmpty()) env.insert("KESTA_MESSAGE_ANSWERS", answers);
    // The login is answered as user ID and password with a slash between them. lastLogin later
    // looks for that same ID.
    env.insert("KESTA_LOGIN_ANSWERS", "JSMITH/kesta-jsmith");
    env.insert("XDG_CONFIG_HOME", tmp.path() + "/config");
    env.insert("KESTA_STANDIN_LOG", tmp.path() + "/logs");
    p.setProcessEnvironment(env);
    p.start(KESTA_BIN, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    RunResult r;
    r.exitCode = p.exitCode();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    // Skipping empty parts makes an empty log an empty list. A plain split would give one empty
    // entry, and the checks for no messages would fail.
    r.messages = QString::fromUtf8(readAll(msgLog)).split('\n', Qt::SkipEmptyParts);
    return r;
  }

  // Whether a run got as far as the login: the user ID is remembered for
  // the workstation's user.
  QString lastLogin() {
    kesta::TIniMemo reg(tmp.path() + "/config/Zephlon/Kesta/registry.ini");
    // An empty result means that no login was remembered, whether the registry file is absent or
    // only the key.
    return QFile::exists(reg.fileName()) ? reg.readString("Login", "LoginID") : QString();
  }

  // Gives one line for each start of the named program, with its arguments separated by tabs.
  QStringList started(const QString& name) {
    QThread::msleep(300);  // detached programs need a moment
    return QString::fromUtf8(readAll(tmp.path() + "/logs/" + name + ".log")).split('\n', Qt::SkipEmptyParts);
  }
};

}  // namespace

TEST_F(KestaRun, StartUpOutcomes) {
  struct Case {
    const char* name;
    std::function<void(KestaRun&)> prepare;
    QStringList args;  // %S is the server directory
    // A message is written as it stands in the log: title, text and button with tabs between, and
    // line breaks as a backslash and an r. %S is the server directory here too, and a * stands for
    // text that is not compared.
    QStringList messages;
    // True when the run must get as far as the login. Rows that fail earlier, such as the missing
    // Log directory, leave it false.
    bool logsIn = false;
  } cases[] = {
      {"good directory, halt after opening Log", [](KestaRun&) {}, {"/P", "%S", "/Halt", "3", "/Notimer"}, {}, true},
      {"a new directory opens the main window on its tabs without a message", [](KestaRun&) {},
       {"/P", "%S", "/Halt", "4", "/Notimer"}, {}, true},
      // Halt stages 5 and 6 end after the main window's creation, whose end
      // shows the Read Me (here a missing one, so that it says so).
      {"halt after the main window's creation (5)",
       [](KestaRun& t) {
         t.setKey("Settings", "ReadMe", "1");
         QFile::remove(t.server + "/ReadMe.HTM");
       },
       {"/P", "%S", "/Halt", "5", "/Notimer"}, {"Cannot load readme\tCannot open file \"%S/ReadMe.HTM\"*\tOK"}, true},
      {"halt after the main window's creation (6)",
       [](KestaRun& t) {
         t.setKey("Settings", "ReadMe", "1");
         QFile::remove(t.server + "/ReadMe.HTM");
       },
       {"/P", "%S", "/Halt", "6", "/Notimer"}, {"Cannot load readme\tCannot open file \"%S/ReadMe.HTM\"*\tOK"}, true},
      {"unknown switch is reported and passed over", [](KestaRun&) {}, {"/Bogus", "/P", "%S", "/Halt", "3"},
       {"Invalid Argument\t/Bogus\tOK"}, true},
      {"missing value after /P", [](KestaRun&) {}, {"/Halt", "3", "/P"},
       {"Required Argument Missing\tRequired argument missing /P\tOK"}},
      {"missing NetFileDir", [](KestaRun& t) { t.deleteKey("Settings", "NetFileDir"); }, {"/P", "%S", "/Halt", "3"},
       {"Initialization Error\tInitialization Error\\rNetwork locking directory is not defined.\tOK"}},
      {"missing Log directory", [](KestaRun& t) { t.setKey("Log", "Path", "NoSuchDir"); }, {"/p", "%S", "/halt", "3"},
       {"Initialization Error\tInitialization Error\\rIncorrect Database path for \"Log\"\\rPath not found: "
        "%S/NoSuchDir\tOK"}},
      {"Log directory without tables",
       [](KestaRun& t) {
         // The directory exists but has no tables, so the path check passes and the user logs in.
         // The failure comes only when the table is opened, unlike the row before, which stops
         // ahead of the login.
         QDir().mkpath(t.server + "/Empty");
         t.setKey("Log", "Path", "Empty");
       },
       {"/P", "%S", "/Halt", "3"},
       {"Cannot Open Database\tCannot open Table.\\r\\r*\tOK"}, true},
      {"missing Default.zkp warns and goes on", [](KestaRun& t) { QFile::remove(t.server + "/Default.zkp"); },
       {"/P", "%S", "/Halt", "3"},
       {"Initialization Error\tThe default tab settings file does not exist:\\r%S/Default.zkp.\\r\\rNo default tab "
        "settings will be used.\tOK"}, true},
      {"settings file named as a plain argument", [](KestaRun&) {}, {"/P", "%S", "%S/KestaSys.ini", "/Halt", "3"}, {},
       true},
      {"a manual shutdown in force ends the client before login",
       [](KestaRun& t) {
         // The memo and the record live only in this function, so the shutdown is in the file
         // before the client starts. The row needs no /Halt, because the shutdown itself ends the
         // client.
         kesta::TIniMemo ini(t.server + "/KestaSys.ini");
         kesta::ShutdownInfo info;
         info.Shutdown = true;
         info.write(ini);
       },
       {"/P", "%S"},
       {"System Shutdown\t*\tOK"}},
      {"missing settings file", [](KestaRun&) {}, {"/P", "%S", "/F", "%S/Nope.ini", "/Halt", "3"},
       {"Initialization Error\tCannot Access file :\\r%S/Nope.ini\\r\\rMake sure that the path is correct and \\r"
        "that your server is available.\\r\\rZephlon Kesta cannot continue.\tOK"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each row gets a server directory of its own, case1, case2 and so on, so that keys and files
    // changed by one row don't carry over to the next.
    makeServer(QString("case%1").arg(++n));
    // The configuration directory is shared by the rows. A login remembered from an earlier row
    // would otherwise pass for one of this run.
    QFile::remove(tmp.path() + "/config/Zephlon/Kesta/registry.ini");
    c.prepare(*this);
    QStringList args;
    // The argument is taken by value because replace changes the string in place and the table is
    // const.
    for (QString a : c.args) args << a.replace("%S", server);
    const RunResult r = run(args);
    // This must be an ASSERT: the loop below indexes r.messages by the expected count and would
    // run past the end of a shorter list.
    ASSERT_EQ(r.messages.size(), c.messages.size()) << c.name << ": " << r.messages.join('\n').toStdString()
                                                    << r.err.toStdString();
    EXPECT_EQ(lastLogin() == "JSMITH", c.logsIn) << c.name;
    for (int i = 0; i < c.messages.size(); ++i) {
      QString expected = QString(c.messages[i]).replace("%S", server);
      if (expected.contains('*')) {
        // The conversion is unanchored, so other text may come before or after the match. Expected
        // texts without a * are compared whole.
        EXPECT_TRUE(QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                           expected, QRegularExpression::UnanchoredWildcardConversion))
                        .match(r.messages[i])
                        .hasMatch())
            << c.name << ": " << r.messages[i].toStdString();
      } else {
        EXPECT_EQ(r.messages[i], expected) << c.name;
      }
    }
  }
}

TEST_F(KestaRun, NewerClientOnTheServerHandsOverToTheUpdater) {
  // Both the client and the updater on the server carry the higher version, so the client stops
  // its own start and leaves the rest to the updater.
  installStandin(server + "/Kesta", "9.0.0.0");
  installStandin(server + "/Kestaup", "9.0.0.0");
  const RunResult r = run({"/P", server, "/Halt", "3", "/Notimer"});
  EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
  const QStringList up = started("Kestaup");
  ASSERT_EQ(up.size(), 1);
  // The updater receives the server directory and, after /L, the directory of the running client.
  EXPECT_EQ(up[0], server + "\t/L\t" + QFileInfo(KESTA_BIN).absolutePath());
  // The arguments were left for the updater to give back to the new client.
  kesta::TIniMemo reg(tmp.path() + "/config/Zephlon/Kesta/registry.ini");
  // The count covers /P, the server path, /Halt, 3 and /Notimer, which makes five; the program
  // name is not included.
  EXPECT_EQ(reg.readInteger("Update", "ArgCount", 0), 5);
}

TEST_F(KestaRun, AnUntrustedServerClientIsNotHandedOver) {
  installStandin(server + "/Kesta", "9.0.0.0");
  installStandin(server + "/Kestaup", "9.0.0.0");
  // The set-up matches the test before except that other users may write to the updater. That
  // alone must keep it from being started, and the client then carries on with its normal run
  // without a message.
  QFile::setPermissions(server + "/Kestaup", kExecutable | QFile::WriteOther);
  const RunResult r = run({"/P", server, "/Halt", "3", "/Notimer"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
  EXPECT_TRUE(started("Kestaup").isEmpty());
}
