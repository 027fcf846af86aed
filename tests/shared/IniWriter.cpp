// ini_writer FILE PREFIX COUNT: writes COUNT keys PREFIX0..PREFIXn, each in
// its own read-modify-write, into section [Keys] of FILE.
#include "shared/TIniMemo.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();
  if (a.size() != 4) {
    std::fprintf(stderr, "usage: ini_writer FILE PREFIX COUNT\n");
    return 2;
  }
  kesta::TIniMemo ini(a[1]);
  const int count = a[3].toInt();
  try {
    for (int i = 0; i < count; ++i) ini.writeInteger("Keys", a[2] + QString::number(i), i);
  } catch (const kesta::IniMemoError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
