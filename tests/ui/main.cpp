// ui_tests: the QtTest classes of the user-interface foundation, run in one
// process with one QApplication, and the helper-process modes some of them
// start.

#include "tests/ui/UiTests.h"

#include <QTest>
#include <cstring>

using namespace kesta::ui::test;

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--console-probe") == 0) return consoleProbe();
  if (argc >= 3 && std::strcmp(argv[1], "--log-probe") == 0) return logProbe(std::atoi(argv[2]));

  QApplication app(argc, argv);
  int status = 0;
  for (auto make : {makeMessageServiceTest, makeErrorFormTest, makeTraceTest, makePrintServiceTest}) {
    std::unique_ptr<QObject> test = make();
    status |= QTest::qExec(test.get(), argc, argv);
  }
  return status;
}
