// The open-table helper's recovery, in process, with engine fault injection
// and a scripted message service.
#include "client/startup/AppState.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Startup.h"
#include "platform/os/Launcher.h"
#include "platform/os/Terminator.h"
#include "platform/msg/ScriptedMessageService.h"
#include "tools/ServerDirectory.h"
#include "tests/support/TempServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kesta;
using namespace kesta::client;

namespace {

// Read and execute for everybody but write for the owner alone. The tests add a single write
// permission to this to get a file that must be refused.
const QFile::Permissions kProgram = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Takes the place of the real launcher: it notes each command and reports success, so no program
// is started by these tests.
class RecordingLauncher : public os::Launcher {
 public:
  QStringList started;
  os::LaunchResult startProgram(const QString& p, const QStringList& a, const QString&, os::ShowState) override {
    // Program and arguments are joined with spaces, so a test can compare the whole command as one
    // string.
    started << p + " " + a.join(' ');
    return {true, 40};
  }
  os::LaunchResult openDocument(const QString&) override { return {true, 40}; }
};

// Runs the client's start-up state inside the test process. Session, launcher, terminator and
// application state are global, so SetUp installs them and TearDown puts back or clears them for
// the next test.
class Recovery : public ::testing::Test {
 protected:
  kesta::test::TempServer temp{kesta::test::TempServer::NoDemo, kesta::test::TempServer::EngineConfig::Default};
  // Initialised from temp, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  QString server = temp.server();
  std::unique_ptr<engine::Session> session;
  // Only a view of the launcher. Ownership passes to the os layer in SetUp, so the pointer must
  // not be deleted here or used once TearDown has put the old launcher back.
  RecordingLauncher* launcher = nullptr;
  std::unique_ptr<os::Launcher> oldLauncher;
  os::Terminator oldTerminator;

  void SetUp() override {
    session = std::make_unique<engine::Session>();
    db::setSession(session.get());
    resetApp();
    // The lock-file recovery is allowed once, and that fact is kept outside the fixture. Without
    // the reset, a retry used up by an earlier test would change the result of this one.
    resetLockFileRetry();
    app().serverPath = server;
    app().serverPathGiven = true;
    app().programDirectory = server;
    app().registry = std::make_unique<UserRegistry>();
    launcher = new RecordingLauncher;
    oldLauncher = os::setLauncher(std::unique_ptr<os::Launcher>(launcher));
    oldTerminator = os::setTerminator(os::throwingTerminator());
    // Comes last, when the server path, registry and terminator are in place. An attempt to end
    // the program while loading would therefore throw and not stop the test run.
    loadSettings("Log", "Lookups");
  }
  void TearDown() override {
    os::setTerminator(oldTerminator);
    os::setLauncher(std::move(oldLauncher));
    // The global pointer is cleared before the fixture's session is destroyed, so it is not left
    // dangling.
    db::setSession(nullptr);
    resetApp();
  }

  // The database utility's program file in the server directory, with
  // these permissions; 0 removes it.
  QString installUtility(QFile::Permissions permissions) {
    const QString program = server + "/KestaAdm";
    // Any earlier file goes first, so a case starts from a new file and not from the permissions
    // of the last one. With permissions of 0 nothing is created afterwards.
    QFile::remove(program);
    if (permissions.toInt() != 0) {
      QFile f(program);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("#!/bin/sh\n");
      f.close();
      EXPECT_TRUE(f.setPermissions(permissions));
    }
    return program;
  }

  // The table is only named here, not opened, so that a test can inject a fault or set an event
  // before openTable runs.
  std::unique_ptr<db::TTable> logTable() {
    auto t = std::make_unique<db::TTable>();
    t->DatabaseName = "Log";
    t->TableName = "Log";
    return t;
  }
};

}  // namespace

TEST_F(Recovery, LockFileErrorsDeleteTheLockFilesOnceThenAreReported) {
  ui::ScopedMessageScript script;
  // The fault hits one open. openTable deletes the lock files and tries again, and since the
  // script expects no message, the recovery has to be silent.
  session->injectOpenFault("Log", 11267);
  auto t = logTable();
  EXPECT_TRUE(openTable(*t));
  EXPECT_TRUE(lockFileRetryDone());
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();

  script->expect("Cannot Open Database", ui::OK);
  // A different table and a different lock-file code, yet no second recovery: the single retry is
  // shared by all tables. The error is shown to the user and then passed on to the caller.
  session->injectOpenFault("LogCmt", 11265);
  db::TTable cmt;
  cmt.DatabaseName = "Log";
  cmt.TableName = "LogCmt";
  try {
    openTable(cmt);
    FAIL() << "a second lock-file error must be reported";
  } catch (const engine::EngineError& e) {
    EXPECT_EQ(e.code(), 11265);
  }
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_TRUE(script->shown().at(0).request.text.startsWith("Cannot open Table.\r\r"));
}

TEST_F(Recovery, AnOutOfDateIndexIsRegeneratedSilently) {
  ui::ScopedMessageScript script;
  // The first open fails, the indexes are regenerated and the second open succeeds, with no
  // message and no start of the utility.
  session->injectOpenFault("Log", 12034);
  auto t = logTable();
  EXPECT_TRUE(openTable(*t));
  EXPECT_TRUE(t->Active());
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_TRUE(launcher->started.isEmpty());
}

TEST_F(Recovery, AFailedRegenerationOffersRepairAndStartsTheUtility) {
  // Another user holds the table open, so its indexes cannot be regenerated.
  auto other = temp.newSession("OTHER");
  // The variable must live until the end of the test, because it is this open table that makes the
  // regeneration fail.
  auto held = other->database("Log").openTable("Log");

  installUtility(kProgram);
  ui::ScopedMessageScript script;
  script->expect("Cannot Open Database", ui::Yes);
  session->injectOpenFault("Log", 12034);
  auto t = logTable();
  // Answering Yes starts the utility and then ends the client, which appears here as the
  // exception.
  EXPECT_THROW(openTable(*t), os::ProgramHalted);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(script->shown().at(0).request.text,
            "Table indexes are out of date:: \r\nLog\r\n\r\nWould you like to repair the errors?");
  ASSERT_EQ(launcher->started.size(), 1);
  EXPECT_EQ(launcher->started[0], server + "/KestaAdm /P " + server + " /F " + server + "/KestaSys.ini /T 2 /Repair");
}

// Every start of the database utility (the repair offer, the upgrade
// dialog, the Admin menu, the backup reminder) goes through one function:
// the program file of the server directory must pass the trust rule, and a
// start that does not happen is said, since a user asked for it.
TEST_F(Recovery, TheUtilityStartsOnlyWhenNoOtherUserCouldHavePutItThere) {
  struct Case {
    const char* name;
    QFile::Permissions permissions;
    bool started;
    QString said;  // part of the message, when one is shown
  } cases[] = {
      {"owner-only program file", kProgram, true, ""},
      {"program file writable by its group", kProgram | QFile::WriteGroup, false,
       "/KestaAdm is writable by users other than its owner.\r\rA program is started from the server directory only "
       "when no other user can change it."},
      {"program file writable by all", kProgram | QFile::WriteOther, false, "writable by users other than its owner"},
      {"no program file", {}, false, "/KestaAdm does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launcher->started.clear();
    const QString program = installUtility(c.permissions);
    ui::ScopedMessageScript script;
    // Only a refused start shows a message. The script is new for each case, so the first message
    // shown below belongs to this case.
    if (!c.started) script->expect("Cannot Start Database Utility", ui::OK);
    // Returns to the caller whether or not the utility was started; ending the client is left to
    // the repair offer.
    startDatabaseUtility(1);
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    EXPECT_EQ(launcher->started.size(), c.started ? 1 : 0);
    if (!c.started) {
      const QString text = script->shown().at(0).request.text;
      EXPECT_TRUE(text.startsWith("The database utility was not started:\r\r" + program)) << text.toStdString();
      EXPECT_TRUE(text.contains(c.said)) << text.toStdString();
    }
  }
}

TEST_F(Recovery, TheRepairOfferStartsNoUntrustedUtility) {
  auto other = temp.newSession("OTHER");
  auto held = other->database("Log").openTable("Log");
  installUtility(kProgram | QFile::WriteOther);

  ui::ScopedMessageScript script;
  script->expect("Cannot Open Database", ui::Yes);
  // The refusal follows the accepted offer, so two messages are expected in this order. The client
  // ends even though the utility was not started, since the table is still unusable.
  script->expect("Cannot Start Database Utility", ui::OK);
  session->injectOpenFault("Log", 12034);
  auto t = logTable();
  EXPECT_THROW(openTable(*t), os::ProgramHalted);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_TRUE(launcher->started.isEmpty());
}

TEST_F(Recovery, TheSameIndexErrorRightAfterARegenerationIsReportedNotRetried) {
  ui::ScopedMessageScript script;
  script->expect("Cannot Open Database", ui::OK);
  session->injectOpenFault("Log", 12034);
  auto t = logTable();
  t->BeforeOpen = [&](db::TTable&) {
    // The fault is injected again for the open after the regeneration.
    static int opens = 0;
    // The injected fault is used up by the first open, so a new one is set just before the second.
    // That is the open after the regeneration, and it must lead to a report instead of another
    // regeneration, which could go on without end.
    if (++opens == 2) session->injectOpenFault("Log", 12034);
  };
  // The engine error itself reaches the caller. The message offers only OK, and the program is not
  // ended as it is after the repair offer.
  EXPECT_THROW(openTable(*t), engine::EngineError);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}
