// Engine against raw SQLite on the same files, in the same process.
//
// Scan: a full scan in primary-key order through an engine cursor that reads
// every field, against one raw statement that reads every column.
// Post: one transaction that updates a record of the work-request table and
// appends a row to the change table, through engine cursors, against the
// same raw transaction.
//
// Tables of about 20 fields and 1 KB a row are built once per size in
// KESTA_BENCH_DATA (default ./bench-data) and reused.
#include "platform/engine/Cursor.h"
#include "platform/engine/Session.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace kesta::engine;

namespace {

// A variable that is set but empty counts as unset, and the default is relative, so the tables
// then land under the current working directory.
std::string dataDir() {
  const char* d = std::getenv("KESTA_BENCH_DATA");
  return d && *d ? d : "bench-data";
}

// The order of the fields is part of the contract: tablesOf and BM_PostEngine address them by
// position, for example 0 for "_ID", 6 for "_STATUS", 16 for "_UPDATED" and 20 for "_Approved". A
// field inserted in the middle shifts every later number there.
TableDef workRequestTable() {
  TableDef d;
  d.fields = {{"_ID", FieldType::Integer, 0, true},         {"_Title", FieldType::String, 60, false},
              {"_AUTHOR", FieldType::String, 16, false},    {"_OWNER", FieldType::String, 16, false},
              {"_CO_OWNER", FieldType::String, 16, false},  {"_CLOSED_BY", FieldType::String, 16, false},
              {"_STATUS", FieldType::String, 20, false},    {"_Ext_Status", FieldType::String, 20, false},
              {"_PRIORITY", FieldType::String, 20, false},  {"_Customer", FieldType::String, 40, false},
              {"_Project", FieldType::String, 40, false},   {"_Product", FieldType::String, 40, false},
              {"_Req_Type", FieldType::String, 20, false},  {"_OPEN_DATE", FieldType::DateTime, 0, false},
              {"_CREATE_DATE", FieldType::DateTime, 0, false}, {"_CLOSE_DATE", FieldType::DateTime, 0, false},
              {"_UPDATED", FieldType::DateTime, 0, false},  {"_DESCRIPTION", FieldType::Memo, 0, false},
              {"_Est_Effort", FieldType::Float, 0, false},  {"_Act_Effort", FieldType::Float, 0, false},
              {"_Approved", FieldType::Logical, 0, false}};
  // The key on "_ID" serves both the ordered scans and the search by id. The second index holds
  // none of the fields a benchmark post changes ("_UPDATED", "_STATUS"), so an update leaves its
  // key values as they are.
  d.indexes = {{"", true, true, false, {"_ID"}},
               {"_OWNER_IDX", false, false, false, {"_OWNER", "_CLOSE_DATE", "_PRIORITY"}}};
  return d;
}

// Field 0 numbers itself: BM_PostEngine sets only fields 1 to 4, while BM_PostRaw has to draw the
// number from the table's counter.
TableDef changeTable() {
  TableDef d;
  d.fields = {{"_Change_Id", FieldType::AutoInc, 0, true},
              {"_ID", FieldType::Integer, 0, true},
              {"_UPDATED", FieldType::DateTime, 0, false},
              {"_UPDATED_BY", FieldType::String, 16, false},
              {"_Change_Info", FieldType::Memo, 0, false}};
  d.indexes = {{"", true, true, false, {"_Change_Id"}}, {"_ID_IDX", false, false, false, {"_ID"}}};
  return d;
}

// The draws use the literal sizes 8 and 5 of these two arrays, so a changed list needs its modulus
// changed wherever it is drawn from.
const char* kPeople[] = {"ANN", "BOB", "CAT", "DAN", "EVE", "FRED", "GINA", "HAL"};
const char* kStatus[] = {"Open", "Assigned", "In Progress", "Resolved", "Closed"};

// The directory holding tables of n rows, built when missing.
std::string tablesOf(int n) {
  // Only Log is filled with n rows. LogChg starts empty and grows with each post, also across
  // runs, since the directory is kept.
  const fs::path dir = fs::path(dataDir()) / std::to_string(n);
  const fs::path done = dir / "complete";
  // Only the marker is checked. After a change to the table definitions or the generated data, an
  // existing directory has to be deleted by hand to be rebuilt.
  if (fs::exists(done)) return dir.string();
  // A directory without the marker is the rest of an interrupted build; it is dropped so that the
  // tables are created from nothing.
  fs::remove_all(dir);
  fs::create_directories(dir / "net");
  Session s;
  s.setNetFileDir((dir / "net").string());
  Database& db = s.database(dir.string());
  db.createTable("Log", workRequestTable());
  db.createTable("LogChg", changeTable());
  auto c = db.openTable("Log");
  // The fixed seed gives the same rows on every build. One draw more or less in the loop changes
  // all the values after it.
  std::mt19937 rng(42);
  const std::string text =
      "The printer on the second floor jams when printing duplex pages from the accounting "
      "application. Steps to reproduce: open a report, choose print, select both sides. ";
  db.startTransaction();
  for (int id = 1; id <= n; ++id) {
    c->append();
    c->setValue(0, id);
    c->setValue(1, "Work request number " + std::to_string(id) + " about the printer");
    for (int f = 2; f <= 5; ++f) c->setValue(f, kPeople[rng() % 8]);
    c->setValue(6, kStatus[rng() % 5]);
    c->setValue(7, "Acknowledged");
    c->setValue(8, std::to_string(1 + rng() % 5) + "-Normal");
    c->setValue(9, "Customer Company " + std::to_string(rng() % 100));
    c->setValue(10, "Project " + std::to_string(rng() % 30));
    c->setValue(11, "Product " + std::to_string(rng() % 12));
    c->setValue(12, "Problem");
    // Dates are day numbers with the time as a fraction. Request 4500 gets day 40000 + 1500 =
    // 41500: opened at 41500.25, updated at 41501.75 and, if closed, at 41520.5.
    const double day = 40000 + id % 3000;
    c->setValue(13, day + 0.25);
    c->setValue(14, day + 0.25);
    // About a third of the requests get a close date; in the others the field stays unset.
    if (rng() % 3 == 0) c->setValue(15, day + 20.5);
    c->setValue(16, day + 1.75);
    // Four copies of the 165-character text make 660 characters, the bulk of the row.
    c->setValue(17, text + text + text + text + "Request " + std::to_string(id) + ".");
    c->setValue(18, 1.5 * (rng() % 10));
    c->setValue(19, 0.5 * (rng() % 10));
    c->setValue(20, rng() % 2 == 0);
    c->post();
    // Committing every 20000 rows bounds the size of one transaction. With n = 100000 the last
    // commit here falls on the last row, and the commit after the loop closes an empty
    // transaction; for other sizes it saves the remainder.
    if (id % 20000 == 0) {
      db.commit();
      db.startTransaction();
    }
  }
  db.commit();
  // Written only after the last commit, so the marker never stands beside a half-filled table. If
  // it cannot be created, the next call builds again.
  FILE* f = std::fopen(done.c_str(), "w");
  if (f) std::fclose(f);
  return dir.string();
}

// Folds each value into a sum so that reading it cannot be optimized away. The cases mirror the
// switch in BM_ScanRaw, so both scans do like work per value; change them together.
void consume(const Value& v, std::int64_t& acc) {
  switch (v.kind()) {
    case ValueKind::Int:
    case ValueKind::Bool: acc += v.asInt(); break;
    case ValueKind::Float: acc += static_cast<std::int64_t>(v.asFloat()); break;
    case ValueKind::Text:
    // Length plus first byte makes the scan touch the text itself: "ANN" adds 3 + 65 = 68.
    case ValueKind::Bytes: acc += static_cast<std::int64_t>(v.textView().size()) + v.textView()[0]; break;
    default: ++acc;
  }
}

void BM_ScanEngine(benchmark::State& state) {
  const std::string dir = tablesOf(static_cast<int>(state.range(0)));
  Session s;
  s.setNetFileDir(dir + "/net");
  Database& db = s.database(dir);
  for (auto _ : state) {
    // Opening the cursor is inside the timed loop, as preparing the statement is in BM_ScanRaw;
    // the session and database are set up once outside it.
    auto c = db.openTable("Log", {.readOnly = true});
    const int nf = c->fieldCount();
    std::int64_t acc = 0, rows = 0;
    for (bool ok = c->first(); ok; ok = c->next()) {
      for (int f = 0; f < nf; ++f) consume(c->value(f), acc);
      ++rows;
    }
    benchmark::DoNotOptimize(acc);
    // Posts update Log rows but never add or remove any, so the count must still be n in a reused
    // directory.
    if (rows != state.range(0)) state.SkipWithError("wrong row count");
  }
}

void BM_ScanRaw(benchmark::State& state) {
  const std::string dir = tablesOf(static_cast<int>(state.range(0)));
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir + "/Log.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM \"Log\" ORDER BY \"_ID\"", -1, &st, nullptr);
    const int nf = sqlite3_column_count(st);
    std::int64_t acc = 0, rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int f = 0; f < nf; ++f) {
        switch (sqlite3_column_type(st, f)) {
          case SQLITE_INTEGER: acc += sqlite3_column_int64(st, f); break;
          case SQLITE_FLOAT: acc += static_cast<std::int64_t>(sqlite3_column_double(st, f)); break;
          case SQLITE_TEXT: {
            // The text is fetched before its byte count, the order SQLite advises, and the pointer
            // holds only until the next step.
            const unsigned char* t = sqlite3_column_text(st, f);
            acc += sqlite3_column_bytes(st, f) + t[0];
            break;
          }
          default: ++acc;
        }
      }
      ++rows;
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(acc);
    if (rows != state.range(0)) state.SkipWithError("wrong row count");
  }
  sqlite3_close(db);
}

// Uses the same seed as BM_PostRaw and draws in the same order, id and then status, so both update
// the same sequence of requests.
void BM_PostEngine(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string dir = tablesOf(n);
  Session s;
  s.setNetFileDir(dir + "/net");
  Database& db = s.database(dir);
  auto log = db.openTable("Log");
  auto chg = db.openTable("LogChg");
  std::mt19937 rng(7);
  double now = 46000;
  for (auto _ : state) {
    // The remainder lies in 0 to n - 1, and adding 1 gives an existing id: with n = 100000, a draw
    // of 250000 gives 50001.
    const int id = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
    now += 0.001;
    db.startTransaction();
    // The search positions the cursor on the record that edit() then changes, so it has to come
    // first.
    if (!log->findKey({id})) state.SkipWithError("record not found");
    log->edit();
    log->setValue(16, now);
    log->setValue(6, kStatus[rng() % 5]);
    log->post();
    chg->append();
    chg->setValue(1, id);
    chg->setValue(2, now);
    chg->setValue(3, "BENCH");
    chg->setValue(4, "_STATUS=Open>Assigned\n_UPDATED=changed");
    chg->post();
    db.commit();
  }
}

void BM_PostRaw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string dir = tablesOf(n);
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/Log.db").c_str(), &db);
  sqlite3_busy_timeout(db, 10000);
  // Runs before the first BEGIN, because SQLite refuses to change the sync setting inside a
  // transaction. The settings are given for each of the two files, and one COMMIT then covers
  // both.
  sqlite3_exec(db, ("ATTACH '" + dir + "/LogChg.db' AS chg; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                    " PRAGMA chg.journal_mode=DELETE; PRAGMA chg.synchronous=FULL;").c_str(),
               nullptr, nullptr, nullptr);
  sqlite3_stmt *upd = nullptr, *ins = nullptr, *counter = nullptr;
  sqlite3_prepare_v2(db, "UPDATE \"Log\" SET \"_UPDATED\"=?, \"_STATUS\"=? WHERE \"_ID\"=?", -1, &upd, nullptr);
  // Raises the stored counter and returns the new value in one statement: a stored 17 becomes 18,
  // and 18 is the change id.
  sqlite3_prepare_v2(db, "UPDATE chg.kesta_info SET value=CAST(value AS INTEGER)+1 WHERE key='autoinc' RETURNING value", -1,
                     &counter, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO chg.\"LogChg\"(\"_Change_Id\", \"_ID\", \"_UPDATED\", \"_UPDATED_BY\", \"_Change_Info\") "
                     "VALUES(?,?,?,?,?)",
                     -1, &ins, nullptr);
  std::mt19937 rng(7);
  double now = 47000;
  for (auto _ : state) {
    const int id = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
    now += 0.001;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_double(upd, 1, now);
    sqlite3_bind_text(upd, 2, kStatus[rng() % 5], -1, SQLITE_STATIC);
    sqlite3_bind_int(upd, 3, id);
    sqlite3_step(upd);
    // A statement must be reset before it can be bound again in the next round.
    sqlite3_reset(upd);
    sqlite3_step(counter);
    // Read before the reset, which discards the returned row.
    const std::int64_t changeId = sqlite3_column_int64(counter, 0);
    sqlite3_reset(counter);
    sqlite3_bind_int64(ins, 1, changeId);
    sqlite3_bind_int(ins, 2, id);
    sqlite3_bind_double(ins, 3, now);
    sqlite3_bind_text(ins, 4, "BENCH", -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 5, "_STATUS=Open>Assigned\n_UPDATED=changed", -1, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("commit failed");
  }
  // All statements are finalized first, since sqlite3_close refuses a connection that still has
  // some.
  sqlite3_finalize(upd);
  sqlite3_finalize(ins);
  sqlite3_finalize(counter);
  sqlite3_close(db);
}

}  // namespace

// Real time is measured because waiting for the disk does not show in CPU time. The scans are
// registered ahead of the posts and so run first by default.
BENCHMARK(BM_ScanEngine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ScanRaw)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PostEngine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PostRaw)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
