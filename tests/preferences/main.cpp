// preferences_tests: the QtTest classes of window placement, the backup
// reminder and the start-up windows, in one process with one QApplication.

#include "tests/preferences/PrefsTests.h"

#include <QTest>

using namespace kesta::client::test;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int status = 0;
  for (auto make : {makePlacementTest, makeBackupReminderTest, makeStartupWindowsTest}) {
    std::unique_ptr<QObject> test = make();
    status |= QTest::qExec(test.get(), argc, argv);
  }
  return status;
}
