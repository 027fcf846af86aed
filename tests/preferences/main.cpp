// preferences_tests: the QtTest classes of window placement, the backup
// reminder and the start-up windows, in one process with one QApplication.

#include "tests/preferences/PrefsTests.h"
#include "tests/support/OffscreenScreens.h"

#include <QTest>

using namespace kesta::client::test;

int main(int argc, char** argv) {
  // A 1400 by 900 primary screen and a larger one below it (the offscreen
  // platform keeps windows off negative coordinates).
  kesta::test::useOffscreenScreens({QRect(0, 0, 1400, 900), QRect(0, 900, 1280, 1024)});
  QApplication app(argc, argv);
  int status = 0;
  for (auto make : {makePlacementTest, makeBackupReminderTest, makeStartupWindowsTest}) {
    std::unique_ptr<QObject> test = make();
    status |= QTest::qExec(test.get(), argc, argv);
  }
  return status;
}
