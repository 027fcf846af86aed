#pragma once
// The demo server directories of the benchmarks: made by KestaInit's library
// with n demo work requests, once per size, in KESTA_BENCH_DATA (default
// ./bench-data), and kept for later runs (a file "complete" marks a finished
// one). demo(n) installs an engine session on the directory for the datasets.
// The views of the benchmarks share their status filter.

#include "client/data/FilterTable.h"
#include "platform/db/TTable.h"
#include "platform/engine/Session.h"
#include "tests/support/TempServer.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace kesta::bench {

inline std::string dataDir() {
  const char* d = std::getenv("KESTA_BENCH_DATA");
  return d && *d ? d : "bench-data";
}

// The server directory with n demo requests, made when missing.
inline std::string demoOf(int n) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::absolute(fs::path(dataDir()) / ("demo-" + std::to_string(n)));
  const fs::path done = dir / "complete";
  if (fs::exists(done)) return dir.string();
  fs::remove_all(dir);
  fs::create_directories(dir.parent_path());
  test::makeServer(QString::fromStdString(dir.string()), n);
  FILE* f = std::fopen(done.c_str(), "w");
  if (f) std::fclose(f);
  return dir.string();
}

struct Demo {
  std::string dir;
  std::unique_ptr<engine::Session> session;
};

// The directory of n requests with its session, which becomes the session
// of the datasets.
inline Demo& demo(int n) {
  static std::map<int, std::unique_ptr<Demo>> cache;
  auto& d = cache[n];
  if (!d) {
    d = std::make_unique<Demo>();
    d->dir = demoOf(n);
    test::useEngineConfig(QString::fromStdString(d->dir) + "/engine.cfg");
    d->session = std::make_unique<engine::Session>();
    test::attachSession(*d->session, QString::fromStdString(d->dir));
  }
  db::setSession(d->session.get());
  return *d;
}

// The filter condition of the open requests: "_STATUS" one of "Open" and
// "In Progress".
inline void filterOpenStatuses(client::TFilterTable& table) {
  client::TFilteritem* status = table.FilterList().AddItem();
  status->FieldName = "_STATUS";
  status->Type = client::TFilteritem::ValueList;
  status->Values = QStringList{"Open", "In Progress"};
  status->MatchWhole = true;
  status->Level = 1;
}

}  // namespace kesta::bench
