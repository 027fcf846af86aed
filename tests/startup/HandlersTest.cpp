#include "client/startup/AppState.h"
#include "client/startup/KestaApplication.h"
#include "client/startup/OpenTable.h"
#include "client/startup/TSplashForm.h"
#include "platform/db/TTable.h"
#include "platform/engine/Session.h"
#include "platform/os/Terminator.h"
#include "platform/msg/ScriptedMessageService.h"
#include "shared/TIniMemo.h"
#include "tests/support/TempServer.h"

#include <QElapsedTimer>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kesta;
using namespace kesta::client;

TEST(Handlers, ShowHintText) {
  struct Case {
    const char *shortHint, *longHint;
    bool longHints;
    const char* shown;
  } cases[] = {
      {"Save", "Saves the work request", true, "Save\r\nSaves the work request"},
      {"Save", "Saves the work request", false, "Save"},
      {"Save", "", true, "Save"},
      {"Save", "SAVE", true, "Save"},  // the same text in other case is not repeated
  };
  for (const Case& c : cases) EXPECT_EQ(showHintText(c.shortHint, c.longHint, c.longHints), c.shown) << c.longHint;
}

TEST(Handlers, TheSplashWindowIsHiddenOnceTheMainWindowIsReady) {
  int argc = 1;
  char name[] = "startup_tests";
  char* argv[] = {name, nullptr};
  KestaApplication application(argc, argv);
  resetApp();
  QWidget splash;
  splash.show();
  application.installHandlers(&splash);
  auto spin = [](int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  spin(300);
  EXPECT_TRUE(splash.isVisible());
  app().mainWindowReady = true;
  spin(300);
  EXPECT_FALSE(splash.isVisible());
  resetApp();
}

// The splash window's creation sets the hint timing (a hint shows after
// 400 ms, the next one at once while a hint is up, each for 10 s) and the
// `Log` fields that hold user IDs, by their names after the field renames.
TEST(Handlers, TheSplashWindowSetsTheHintTimingAndTheUserNameFields) {
  int argc = 1;
  char name[] = "startup_tests";
  char* argv[] = {name, nullptr};
  KestaApplication application(argc, argv);
  QTemporaryDir tmp;
  const QString server = tmp.path() + "/server";
  kesta::test::makeServer(server);
  {
    TIniMemo sys(server + "/KestaSys.ini");
    sys.writeBool("Settings", "FieldRenames", true);
    sys.writeString("Log:FieldRenames", "_CLOSED_BY", "Closer");
  }
  qputenv("XDG_CONFIG_HOME", (tmp.path() + "/config").toUtf8());
  qunsetenv("KESTA_ENGINE_CONFIG");
  qunsetenv("KESTA_MESSAGE_LOG");
  engine::Session session;
  db::setSession(&session);
  const os::Terminator oldTerminator = os::setTerminator(os::throwingTerminator());
  resetApp();
  {
    ui::ScopedMessageScript script;
    TSplashForm splash({"/P", server, "/Notimer"});
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  }
  setOpenStatusSink({});
  const QStyle* style = QApplication::style();
  EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 400);
  // Moving to another control while a hint may still be up shows its hint
  // at once.
  EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_FallAsleepDelay), 10000);
  EXPECT_EQ(hintTiming().hideAfterMs, 10000);
  EXPECT_EQ(app().userNameFields, QStringList({"_UPDATED_BY", "_DISCUSS_BY", "Closer", "_DESC_AUTHOR", "_RES_AUTHOR",
                                               "_Flag_Names", "_Flagged_By", "_Current_User"}));
  os::setTerminator(oldTerminator);
  db::setSession(nullptr);
  resetApp();
}
