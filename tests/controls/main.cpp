// controls_tests: the QtTest classes of the field binding, the labelled
// data-aware controls and the calendar, run in one process with one
// QApplication. "-class NAME" runs only the named class.

#include "tests/controls/ControlsTests.h"
#include "tests/support/OffscreenScreens.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv) {
  kesta::test::useOffscreenScreens({QRect(0, 0, 1400, 900)});
  QApplication app(argc, argv);
  QStringList args = QApplication::arguments();
  QString only;
  if (const qsizetype at = args.indexOf(QStringLiteral("-class")); at > 0 && at + 1 < args.size()) {
    only = args.at(at + 1);
    args.remove(at, 2);
  }
  int status = 0;
  for (const auto& [name, make] : kesta::client::test::controlsTestClasses()) {
    if (!only.isEmpty() && only != QLatin1String(name)) continue;
    std::unique_ptr<QObject> test = make();
    status |= QTest::qExec(test.get(), args);
  }
  return status;
}
