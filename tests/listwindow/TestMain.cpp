// The one main of listwindow_tests: runs every registered test class.
#include "tests/listwindow/TestMain.h"
#include "tests/support/OffscreenScreens.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv) {
  // The screen of a small laptop: 1400 by 900.
  kesta::test::useOffscreenScreens({QRect(0, 0, 1400, 900)});
  QApplication application(argc, argv);
  QStringList args = QApplication::arguments();
  QString only;
  if (const qsizetype at = args.indexOf(QStringLiteral("-class")); at > 0 && at + 1 < args.size()) {
    only = args.at(at + 1);
    args.remove(at, 2);
  }
  int failed = 0;
  for (const auto& c : kesta::test::testClasses()) {
    if (!only.isEmpty() && only != QLatin1String(c.name)) continue;
    std::unique_ptr<QObject> test = c.make();
    failed += QTest::qExec(test.get(), args);
  }
  return failed == 0 ? 0 : 1;
}
