// Whole-program runs of the updater on a server directory and a workstation
// directory, with stand-in client and setup programs that record how they
// were started, and the message log in place of message boxes.
#include "shared/HandOff.h"
#include "tests/support/ProgramCopies.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>
#include <QThread>

namespace {

using kesta::test::readAll;

// ASSERT_TRUE leaves only this function, not the test that called it. The permissions are set
// last, so they apply whatever mode the file was created with.
void writeAll(const QString& path, const QByteArray& bytes, QFile::Permissions perms) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
  f.close();
  f.setPermissions(perms);
}

// Mode 0755: everybody may read and run, only the owner may write.
const QFile::Permissions kExec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// An exitCode of -1 stands until run() fills it in; messages holds one entry per message box.
struct RunResult {
  int exitCode = -1;
  QString out;
  QStringList messages;  // caption \t text \t answer
};

class Workspace {
 public:
  QTemporaryDir tmp;
  QString server, station, logs, config;

  Workspace() {
    // QTemporaryDir makes a directory that only its owner can enter; the run under another user id
    // has to get through it.
    QFile::setPermissions(tmp.path(), kExec);
    server = tmp.path() + "/server";
    station = tmp.path() + "/station";
    logs = tmp.path() + "/logs";
    config = tmp.path() + "/config";
    for (const QString& d : {server, station, logs, config}) {
      QDir().mkpath(d);
      QFile::setPermissions(d, d == logs || d == config ? kExec | QFile::WriteGroup | QFile::WriteOther : kExec);
    }
    writeAll(server + "/Kestaup", readAll(KESTAUP_BIN), kExec);
    install(server, "Setup", "1.0.0.0");
  }

  // A stand-in program whose version record says the given version; an
  // empty version gives a file without a record.
  void install(const QString& dir, const QString& name, const QString& version) {
    kesta::test::copyWithVersion(STANDIN_BIN, dir + "/" + name, version);
  }

  // One entry per start: the working directory, then the arguments, separated by tabs. An empty
  // list means the program was not started.
  QStringList started(const QString& name) const {
    const QString text = QString::fromUtf8(readAll(logs + "/" + name + ".log"));
    return text.split('\n', Qt::SkipEmptyParts);
  }

  RunResult run(const QStringList& args, bool unprivileged = false) {
    const QString msgLog = logs + "/messages.log";
    // The service appends, so a log from an earlier run in this workspace would be mixed into the
    // result.
    QFile::remove(msgLog);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTA_MESSAGE_LOG", msgLog);
    env.insert("KESTA_PAUSE_SCALE", "0.001");
    env.insert("KESTA_STANDIN_LOG", logs);
    env.insert("XDG_CONFIG_HOME", config);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(tmp.path());
    // Root is not held back by permission bits, so a test of a read-only directory has to give up
    // root first. Any other user is already bound by them and starts the updater directly.
    if (unprivileged && ::geteuid() == 0)
      p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", server + "/Kestaup"} + args);
    else
      p.start(server + "/Kestaup", args);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(p.waitForFinished(60000));
    RunResult r;
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.messages = QString::fromUtf8(readAll(msgLog)).split('\n', Qt::SkipEmptyParts);
    // Programs started by the updater are detached: give them a moment.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QThread::msleep(20);
    return r;
  }
};

}  // namespace

TEST(Kestaup, StartedByHandSaysSoAndDoesNothingElse) {
  Workspace w;
  const RunResult r = w.run({});
  // A single entry: the box is the only message, and its line breaks appear in escaped form.
  EXPECT_EQ(r.messages, QStringList{"Zephlon Kesta Client Update\tThe Zephlon Kesta Client Update program\\r"
                                    "cannot be directly run by a user.\\r\tOK"});
  EXPECT_TRUE(w.started("Setup").isEmpty());
  EXPECT_TRUE(r.out.startsWith("Updating Zephlon Kesta Client..."));
}

TEST(Kestaup, NewerClientReplacesTheOldOneAndRestartsItWithItsArguments) {
  Workspace w;
  w.install(w.server, "Kesta", "2.0.0.0");
  w.install(w.station, "Kesta", "1.0.0.0");
  // The client left its command line for the updater before handing over.
  qputenv("XDG_CONFIG_HOME", w.config.toUtf8());
  // The hand-off is stored under the configuration directory of this process, so the variable must
  // name the one that run() gives the updater. The 0 takes the place of a process id: there is no
  // client to wait for.
  kesta::leaveHandOff({0, w.station, {"/P", "/srv/my kesta", "/T"}});
  qunsetenv("XDG_CONFIG_HOME");

  const RunResult r = w.run({"/L", w.station});
  EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
  EXPECT_EQ(readAll(w.station + "/Kesta"), readAll(w.server + "/Kesta"));
  EXPECT_TRUE(QFileInfo(w.station + "/Kesta").isExecutable());
  EXPECT_TRUE(r.out.contains("Copying Kesta... Done."));
  EXPECT_TRUE(r.out.contains("Restarting Kesta... Ok.")) << r.out.toStdString();
  // The new client starts in the server directory with the arguments from the hand-off. "/srv/my
  // kesta" stays one field, so its blank did not split it.
  EXPECT_EQ(w.started("Kesta"), QStringList{w.server + "\t/P\t/srv/my kesta\t/T"});
  EXPECT_TRUE(w.started("Setup").isEmpty());
  // No temporary copy is left behind.
  EXPECT_EQ(QDir(w.station).entryList(QDir::Files | QDir::Hidden), QStringList{"Kesta"});
}

TEST(Kestaup, NothingNewerRunsSetupInstead) {
  struct Case {
    const char* name;
    QString serverVersion;
    bool sameDirectory;
  } cases[] = {
      {"equal versions", "1.0.0.0", false},
      {"older on the server", "0.9.0.0", false},
      {"workstation is the server", "2.0.0.0", true},
  };
  for (const Case& c : cases) {
    Workspace w;
    w.install(w.server, "Kesta", c.serverVersion);
    w.install(w.station, "Kesta", "1.0.0.0");
    const QByteArray before = readAll(w.station + "/Kesta");
    // A trailing "/" on the local directory makes no difference.
    const RunResult r = w.run({"/Localpath", (c.sameDirectory ? w.server : w.station) + "/"});
    EXPECT_TRUE(r.messages.isEmpty()) << c.name;
    EXPECT_EQ(readAll(w.station + "/Kesta"), before) << c.name;
    // One field only: Setup runs once, in the server directory, without arguments.
    EXPECT_EQ(w.started("Setup"), QStringList{w.server}) << c.name;
    EXPECT_TRUE(w.started("Kesta").isEmpty()) << c.name;
  }
}

TEST(Kestaup, FailuresAreReportedAndLeaveTheOldClientWhole) {
  struct Case {
    const char* name;
    QStringList args;                // %S is the station directory
    QString serverVersion;           // empty: a server client without a record
    // setupRuns tells the two outcomes apart: a failed copy still goes on to Setup, while a
    // missing client or a bad argument ends the run.
    bool stationClient, readOnly, untrusted, setupRuns;
    QString message;
  } cases[] = {
      {"no client on the workstation", {"/L", "%S"}, "2.0.0.0", false, false, false, false,
       "Cannot Locate Kesta\tCannot locate the Zephlon Kesta Client Program:\\r\\r   %S/Kesta\\r\\r\tOK"},
      {"read-only workstation directory", {"%S"}, "2.0.0.0", true, true, false, true,
       "Zephlon Kesta Client Update\tCopy of Kesta failed.\tOK"},
      {"server client without a version record", {"/l", "%S"}, "", true, false, false, true,
       "Zephlon Kesta Client Update\tNo Data Available\tOK"},
      {"server client writable by others", {"/L", "%S"}, "2.0.0.0", true, false, true, true,
       "Zephlon Kesta Client Update\tCopy of Kesta failed.\tOK"},
      {"/L as the last argument", {"/L"}, "2.0.0.0", true, false, false, false,
       "Required Argument Missing\tInvalid Parameter. Cannot run Client Update. /L\tOK"},
  };
  for (const Case& c : cases) {
    Workspace w;
    w.install(w.server, "Kesta", c.serverVersion);
    if (c.stationClient) w.install(w.station, "Kesta", "1.0.0.0");
    // Mode 0775: the group's right to write is enough for the updater to refuse the file.
    if (c.untrusted) QFile::setPermissions(w.server + "/Kesta", kExec | QFile::WriteGroup);
    // No write bit for anyone, so the updater cannot create a file here, neither as the owner nor
    // as the other user id.
    if (c.readOnly) QFile::setPermissions(w.station, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    const QByteArray before = readAll(w.station + "/Kesta");
    QStringList args;
    // Takes a copy of each argument, since replace() changes the string in place and the case
    // table is const here.
    for (QString a : c.args) args << a.replace("%S", w.station);
    const RunResult r = w.run(args, c.readOnly);
    EXPECT_EQ(r.messages, QStringList{QString(c.message).replace("%S", w.station)}) << c.name;
    // A failed update must leave the old client byte for byte; where there was none, none may
    // appear.
    EXPECT_EQ(readAll(w.station + "/Kesta"), before) << c.name;
    EXPECT_EQ(w.started("Setup").size(), c.setupRuns ? 1 : 0) << c.name;
    EXPECT_TRUE(w.started("Kesta").isEmpty()) << c.name;
    if (c.stationClient) {
      EXPECT_TRUE(QFileInfo(w.station + "/Kesta").isExecutable()) << c.name;
    }
    // The write permission is needed again to delete the temporary directory.
    QFile::setPermissions(w.station, kExec);
    // Hidden files are counted too, so a partial copy left under a temporary name would be found.
    EXPECT_EQ(QDir(w.station).entryList(QDir::Files | QDir::Hidden).size(), c.stationClient ? 1 : 0) << c.name;
  }
}

TEST(Kestaup, WaitsForTheClientThatStartedItToEnd) {
  Workspace w;
  w.install(w.server, "Kesta", "2.0.0.0");
  w.install(w.station, "Kesta", "1.0.0.0");
  QProcess client;  // the client that is still on its way out
  client.start("sleep", {"1.5"});
  ASSERT_TRUE(client.waitForStarted());
  qputenv("XDG_CONFIG_HOME", w.config.toUtf8());
  // This time the hand-off carries a real process id, and the updater has to hold back until that
  // process has ended.
  kesta::leaveHandOff({client.processId(), w.station, {}});
  qunsetenv("XDG_CONFIG_HOME");
  QElapsedTimer t;
  t.start();
  const RunResult r = w.run({"/L", w.station});
  // A little under the 1.5 seconds of the sleep, because the sleep began before the timer did. The
  // time also includes the 300 ms that run() waits at its end.
  EXPECT_GE(t.elapsed(), 1400);
  EXPECT_TRUE(r.out.contains("Restarting Kesta... Ok."));
  EXPECT_EQ(w.started("Kesta").size(), 1);
  client.waitForFinished();
}
