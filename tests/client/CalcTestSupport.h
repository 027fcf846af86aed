#pragma once
// A temporary server directory with the "Log" and "Lookups" databases made
// from the installation's table definitions, a pinned clock, a fresh client
// state with a logged-in user, and helpers to write rows.

#include "client/startup/AppState.h"
#include "platform/db/TTable.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/os/Clock.h"
#include "shared/TableDefinitions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

namespace kesta::client::test {

using engine::Value;
using FieldValues = std::vector<std::pair<QString, Value>>;

// 15 December 2026, 10:00 local time.
inline QDateTime pinnedNow() { return QDateTime(QDate(2026, 12, 15), QTime(10, 0)); }
inline double day(int y, int m, int d, int h = 0, int mi = 0) { return engine::daySerial(y, m, d, h, mi); }

class CalcFixture : public ::testing::Test {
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
    session = std::make_unique<engine::Session>();
    session->setNetFileDir((tmp.path() + "/net").toStdString());
    session->setNetUserName("TESTER");
    session->addAlias("Log", (tmp.path() + "/log").toStdString());
    session->addAlias("Lookups", (tmp.path() + "/lookups").toStdString());
    db::setSession(session.get());
    createTables(session->database("Log"), logDatabaseTables());
    createTables(session->database("Lookups"), lookupsDatabaseTables());

    resetApp();
    app().currentUserId = QStringLiteral("JOE");
    savedClock = os::setClock([] { return pinnedNow(); });
  }

  void TearDown() override {
    os::setClock(savedClock);
    db::setSession(nullptr);
    resetApp();
  }

  static std::unique_ptr<db::TTable> table(const QString& database, const QString& name) {
    auto t = std::make_unique<db::TTable>();
    t->DatabaseName = database;
    t->TableName = name;
    return t;
  }

  // Appends one row with the given field values.
  void add(const QString& database, const QString& name, const FieldValues& values) {
    auto t = table(database, name);
    t->Open();
    t->Append();
    for (const auto& [field, value] : values) t->FieldByName(field)->setValue(value);
    t->Post();
  }
  void addRequest(int id, const FieldValues& values) {
    FieldValues all{{"_ID", Value(id)}, {"_Title", Value(QString("Request %1").arg(id).toStdString())}};
    all.insert(all.end(), values.begin(), values.end());
    add("Log", "Log", all);
  }
  // A link stored from both sides, as the detail window writes it: `child`
  // becomes a child of `parent`.
  void addChild(int parent, int child) {
    add("Log", "LogRel", {{"_ID", Value(parent)}, {"_Relation", Value(2)}, {"_OTHER_ID", Value(child)}});
    add("Log", "LogRel", {{"_ID", Value(child)}, {"_Relation", Value(1)}, {"_OTHER_ID", Value(parent)}});
  }
};

}  // namespace kesta::client::test
