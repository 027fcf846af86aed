// shutdown_writer FILE COUNT: applies COUNT shutdown records to FILE, record
// i being shutdownRecord(i) of ShutdownTest.cpp, each in its own write.
#include "shared/ShutdownInfo.h"
#include "shared/TIniMemo.h"
#include "tests/shared/ShutdownRecords.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();
  if (a.size() != 3) {
    std::fprintf(stderr, "usage: shutdown_writer FILE COUNT\n");
    return 2;
  }
  kesta::TIniMemo ini(a[1]);
  try {
    for (int i = 1; i <= a[2].toInt(); ++i) shutdownRecord(i).write(ini);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
