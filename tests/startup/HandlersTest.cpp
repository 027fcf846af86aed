#include "client/startup/AppState.h"
#include "client/startup/KestaApplication.h"

#include <QElapsedTimer>
#include <QWidget>
#include <gtest/gtest.h>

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
