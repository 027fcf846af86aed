// Scans of the work-request table with its calculated fields.
//
// Plain: a scan that needs no calculated field (the cost of the
// calculation hook alone). DueDate: a scan that needs "_Due_Date", with
// every request's target a `Target` value (20 distinct values), so that the
// per-scan cache decides the cost; the counter "lookups" is the number of
// `Target` searches per scan and must stay at 20. Tree: a scan that needs
// the child-link totals over trees of five requests.
//
// The tables are built once per size in a temporary directory.
#include "client/data/LogCalc.h"
#include "platform/db/TTable.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "shared/TableDefinitions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace kesta;
using engine::Value;

namespace {

constexpr int kTargets = 20;

struct Data {
  QTemporaryDir dir;
  std::unique_ptr<engine::Session> session;
};

void append(db::TTable& t, const std::vector<std::pair<const char*, Value>>& values) {
  t.Append();
  for (const auto& [name, v] : values) t.FieldByName(QLatin1String(name))->setValue(v);
  t.Post();
}

// A server directory with n requests, the targets and the links.
Data& data(int n) {
  static std::map<int, std::unique_ptr<Data>> cache;
  auto& d = cache[n];
  if (d) {
    db::setSession(d->session.get());
    return *d;
  }
  d = std::make_unique<Data>();
  const QString root = d->dir.path();
  for (const char* sub : {"/net", "/log", "/lookups"}) QDir().mkpath(root + sub);
  qputenv("KESTA_ENGINE_CONFIG", (root + "/engine.cfg").toUtf8());
  QFile cfg(root + "/engine.cfg");
  if (cfg.open(QIODevice::WriteOnly)) cfg.write("[SYSTEM\\INIT]\nLOCAL SHARE=FALSE\n");
  cfg.close();
  d->session = std::make_unique<engine::Session>();
  d->session->setNetFileDir((root + "/net").toStdString());
  d->session->addAlias("Log", (root + "/log").toStdString());
  d->session->addAlias("Lookups", (root + "/lookups").toStdString());
  db::setSession(d->session.get());
  createTables(d->session->database("Log"), logDatabaseTables());
  createTables(d->session->database("Lookups"), lookupsDatabaseTables());

  auto fill = [](const char* database, const char* table, const auto& body) {
    db::TTable t;
    t.DatabaseName = database;
    t.TableName = table;
    t.Open();
    engine::Database& db = t.database();
    db.startTransaction();
    body(t);
    db.commit();
  };
  fill("Lookups", "Target", [](db::TTable& t) {
    for (int i = 0; i < kTargets; ++i)
      append(t, {{"_Target", Value("Release " + std::to_string(i))},
                 {"_Delivery_Date", i % 4 ? Value(engine::daySerial(2027, 1 + i % 12, 1)) : Value()}});
  });
  fill("Log", "Log", [n](db::TTable& t) {
    for (int id = 1; id <= n; ++id)
      append(t, {{"_ID", Value(id)},
                 {"_Title", Value("Request " + std::to_string(id))},
                 {"_Target", Value("Release " + std::to_string(id % kTargets))},
                 {"_OPEN_DATE", Value(engine::daySerial(2026, 1, 1) + id % 300)},
                 {"_Est_Effort", Value(double(id % 7))},
                 {"_Act_Effort", Value(double(id % 5))}});
  });
  // Trees of five: the first request of each five is the parent of the
  // second and third, the second of the fourth and fifth.
  fill("Log", "LogRel", [n](db::TTable& t) {
    auto link = [&](int parent, int child) {
      append(t, {{"_ID", Value(parent)}, {"_Relation", Value(2)}, {"_OTHER_ID", Value(child)}});
      append(t, {{"_ID", Value(child)}, {"_Relation", Value(1)}, {"_OTHER_ID", Value(parent)}});
    };
    for (int base = 1; base + 4 <= n; base += 5) {
      link(base, base + 1);
      link(base, base + 2);
      link(base + 1, base + 3);
      link(base + 1, base + 4);
    }
  });
  return *d;
}

void scan(benchmark::State& state, const QStringList& needed, const char* readField) {
  data(int(state.range(0)));
  client::LogCalc calc;
  db::TTable log;
  log.DatabaseName = "Log";
  log.TableName = "Log";
  calc.prepare(log);
  log.Open();
  const db::TField* field = log.FieldByName(QLatin1String(readField));
  int lookups = 0;
  int scans = 0;
  for (auto _ : state) {
    const int before = calc.targetLookups();
    client::LogCalc::ScanScope scope(calc, log, needed);
    double sum = 0;
    for (log.First(); !log.Eof(); log.Next()) sum += field->AsFloat();
    benchmark::DoNotOptimize(sum);
    lookups += calc.targetLookups() - before;
    ++scans;
  }
  state.counters["lookups"] = scans ? double(lookups) / scans : 0;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ScanPlain(benchmark::State& state) { scan(state, {}, "_ID"); }
void BM_ScanDueDate(benchmark::State& state) { scan(state, {"_Due_Date"}, "_Due_Date"); }
void BM_ScanTree(benchmark::State& state) { scan(state, {"_Children", "_Tot_Est_Effort"}, "_Tot_Est_Effort"); }

BENCHMARK(BM_ScanPlain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDueDate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
