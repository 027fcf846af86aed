/*
 * Gives each test an engine of its own: SetUp writes a configuration file, opens a session on
 * fresh directories and creates the table, which datasets then reach through the installed
 * session. Tests fill it with addItems, take an unopened table from items and read the visible
 * rows back with ids. Tables local to a test body are gone before TearDown withdraws the session,
 * which is itself destroyed with the fixture.
 */
#pragma once
// A temporary server directory with one engine session whose "Log" alias
// holds a small "Items" table, installed as the session of the datasets.

#include "platform/db/TTable.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kesta::db::test {

inline engine::TableDef itemsTable() {
  using FT = engine::FieldType;
  engine::TableDef d;
  d.fields = {{"_ID", FT::Integer, 0, true},   {"_Name", FT::String, 20, false}, {"_Flag", FT::SmallInt, 0, false},
              {"_When", FT::Date, 0, false},   {"_Notes", FT::Memo, 0, false},   {"_Amount", FT::Float, 0, false},
              {"_Inactive", FT::SmallInt, 0, false}, {"_Done", FT::Logical, 0, false}};
  // _ALL_IDX leads with _Inactive, so rows sharing a value lie together in _ID order: of seven
  // added items, 3 and 6 form the block for 1.
  d.indexes = {{"", true, true, false, {"_ID"}},
               {"_NAME_IDX", false, false, true, {"_Name"}},
               {"_ALL_IDX", false, false, false, {"_Inactive", "_ID"}},
               {"_ACTIVE_NAME_IDX", false, false, false, {"_Inactive", "_Name"}}};
  return d;
}

class DbFixture : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  // Declared after tmp, so it is destroyed first, while its directories still exist.
  std::unique_ptr<engine::Session> session;

  QString netDir() const { return tmp.path() + "/net"; }
  QString logDir() const { return tmp.path() + "/log"; }

  void SetUp() override {
    QDir().mkpath(netDir());
    QDir().mkpath(logDir());
    qputenv("KESTA_ENGINE_CONFIG", (tmp.path() + "/engine.cfg").toUtf8());
    QFile cfg(tmp.path() + "/engine.cfg");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[SYSTEM\\INIT]\nLOCAL SHARE=FALSE\n");
    cfg.close();
    session = std::make_unique<engine::Session>();
    session->setNetFileDir(netDir().toStdString());
    session->setNetUserName("TESTER");
    session->addAlias("Log", logDir().toStdString());
    setSession(session.get());
    session->database("Log").createTable("Items", itemsTable());
  }
  void TearDown() override { setSession(nullptr); }

  // Adds items 1..n named "Item <id>" with _Inactive = id % 3 == 0.
  void addItems(int n) {
    TTable t;
    t.DatabaseName = "Log";
    t.TableName = "Items";
    t.Open();
    for (int i = 1; i <= n; ++i) {
      t.Append();
      t.FieldByName("_ID")->setAsInteger(i);
      // Padding to two digits turns 7 into "Item 07", so name order matches ID order up to 99.
      t.FieldByName("_Name")->setAsString(QString("Item %1").arg(i, 2, 10, QChar('0')));
      t.FieldByName("_Inactive")->setAsInteger(i % 3 == 0 ? 1 : 0);
      t.Post();
    }
  }

  std::unique_ptr<TTable> items(const QString& index = QString()) {
    auto t = std::make_unique<TTable>();
    t->DatabaseName = "Log";
    t->TableName = "items";  // names are found without regard to case
    if (!index.isEmpty()) t->setIndexName(index);
    return t;
  }

  // Needs an open table; follows its current index and range and leaves the cursor at the end.
  static QList<int> ids(TTable& t) {
    QList<int> out;
    for (t.First(); !t.Eof(); t.Next()) out.append(t.FieldByName("_ID")->AsInteger());
    return out;
  }
};

}  // namespace kesta::db::test
