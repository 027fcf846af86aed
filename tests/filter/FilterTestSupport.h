#pragma once
// A temporary server directory whose "Log" and "Lookups" databases hold
// every table of an installation, one engine session installed for the
// datasets, a pinned clock, and helpers to write and delete rows (also
// through a second session, as another workstation would).

#include "client/data/FilterTable.h"
#include "platform/db/TTable.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/os/Clock.h"
#include "shared/TableDefinitions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace kesta::client::test {

using engine::Value;
using FieldValues = std::vector<std::pair<QString, Value>>;

inline QDateTime pinnedNow() { return QDateTime(QDate(2026, 12, 15), QTime(10, 0)); }
inline double day(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  return engine::daySerial(y, m, d, h, mi, s);
}

class FilterFixture : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  std::unique_ptr<engine::Session> session;
  os::ClockFunction savedClock;

  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    for (const char* d : {"/net", "/log", "/lookups"}) QDir().mkpath(tmp.path() + d);
    qputenv("KESTA_ENGINE_CONFIG", (tmp.path() + "/engine.cfg").toUtf8());
    QFile cfg(tmp.path() + "/engine.cfg");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[SYSTEM\\INIT]\nLOCAL SHARE=FALSE\n");
    cfg.close();
    session = newSession();
    db::setSession(session.get());
    createTables(session->database("Log"), logDatabaseTables());
    createTables(session->database("Lookups"), lookupsDatabaseTables());
    savedClock = os::setClock([] { return pinnedNow(); });
  }

  void TearDown() override {
    os::setClock(savedClock);
    db::setSession(nullptr);
  }

  // A session of its own, as another workstation's.
  std::unique_ptr<engine::Session> newSession() {
    auto s = std::make_unique<engine::Session>();
    s->setNetFileDir((tmp.path() + "/net").toStdString());
    s->setNetUserName("TESTER");
    s->addAlias("Log", (tmp.path() + "/log").toStdString());
    s->addAlias("Lookups", (tmp.path() + "/lookups").toStdString());
    return s;
  }

  static std::unique_ptr<db::TTable> table(const QString& database, const QString& name) {
    auto t = std::make_unique<db::TTable>();
    t->DatabaseName = database;
    t->TableName = name;
    return t;
  }

  static std::unique_ptr<TFilterTable> view(const QString& name = "Log") {
    auto t = std::make_unique<TFilterTable>();
    t->DatabaseName = "Log";
    t->TableName = name;
    return t;
  }

  void add(const QString& name, const FieldValues& values) {
    auto t = table("Log", name);
    t->Open();
    t->Append();
    for (const auto& [field, value] : values) t->FieldByName(field)->setValue(value);
    t->Post();
  }
  void addRequest(int id, const FieldValues& values) {
    FieldValues all{{"_ID", Value(id)}};
    all.insert(all.end(), values.begin(), values.end());
    add("Log", all);
  }
  void updateRequest(int id, const FieldValues& values) {
    auto t = table("Log", "Log");
    t->Open();
    ASSERT_TRUE(t->FindKey({Value(id)})) << id;
    t->Edit();
    for (const auto& [field, value] : values) t->FieldByName(field)->setValue(value);
    t->Post();
  }
  // Appends a change row for the request, as a save would.
  void addChange(int id) { add("LogChg", {{"_ID", Value(id)}, {"_UPDATED", Value(day(2026, 12, 15))}}); }

  // Deletes requests through a second session: another workstation.
  void deleteElsewhere(std::initializer_list<int> ids) {
    auto other = newSession();
    auto c = other->database("Log").openTable("Log");
    for (int id : ids) {
      ASSERT_TRUE(c->findKey({Value(id)})) << id;
      c->deleteRecord();
    }
  }

  // The IDs in the table's order, through its own navigation.
  static QList<int> ids(db::TTable& t) {
    QList<int> out;
    for (t.First(); !t.Eof(); t.Next()) out.append(t.FieldByName("_ID")->AsInteger());
    return out;
  }
};

}  // namespace kesta::client::test
