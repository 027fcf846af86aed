#pragma once
// A temporary database "Work" with a table of things to edit ("Things") and a
// lookup table ("Status": the value, "_INACTIVE" and "_ALL_IDX"), one engine
// session installed for the datasets, a scripted message service, and a shown
// window to put controls on.

#include "platform/db/TDataSource.h"
#include "platform/db/TTable.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <stdexcept>

namespace kesta::client::test {

using engine::FieldType;
using engine::Value;

inline engine::TableDef thingsTable() {
  engine::TableDef d;
  d.fields = {{"_ID", FieldType::Integer, 0, true},  {"Title", FieldType::String, 20, false},
              {"Hours", FieldType::Integer, 0, false}, {"Due", FieldType::Date, 0, false},
              {"Done", FieldType::SmallInt, 0, false}, {"Flag", FieldType::Logical, 0, false},
              {"Notes", FieldType::Memo, 0, false},    {"Status", FieldType::String, 20, false}};
  d.indexes = {{"", true, true, false, {"_ID"}}};
  return d;
}

inline engine::TableDef statusTable() {
  engine::TableDef d;
  d.fields = {{"Status", FieldType::String, 20, true}, {"_INACTIVE", FieldType::SmallInt, 0, false}};
  d.indexes = {{"", true, true, true, {"Status"}}, {"_ALL_IDX", false, false, true, {"_INACTIVE", "Status"}}};
  return d;
}

class ControlsServer {
 public:
  QTemporaryDir tmp;
  std::unique_ptr<engine::Session> session;
  ui::ScopedMessageScript script;

  ControlsServer() {
    if (!tmp.isValid()) throw std::runtime_error("no temporary directory");
    QDir().mkpath(tmp.path() + "/net");
    QDir().mkpath(tmp.path() + "/work");
    qputenv("KESTA_ENGINE_CONFIG", (tmp.path() + "/engine.cfg").toUtf8());
    QFile cfg(tmp.path() + "/engine.cfg");
    if (!cfg.open(QIODevice::WriteOnly)) throw std::runtime_error("engine.cfg");
    cfg.write("[SYSTEM\\INIT]\nLOCAL SHARE=FALSE\n");
    cfg.close();
    session = newSession("TESTER");
    db::setSession(session.get());
    session->database("Work").createTable("Things", thingsTable());
    session->database("Work").createTable("Status", statusTable());
  }
  ~ControlsServer() { db::setSession(nullptr); }

  // A session of its own, as another workstation's user.
  std::unique_ptr<engine::Session> newSession(const std::string& user) {
    auto s = std::make_unique<engine::Session>();
    s->setNetFileDir((tmp.path() + "/net").toStdString());
    s->setNetUserName(user);
    s->addAlias("Work", (tmp.path() + "/work").toStdString());
    return s;
  }

  std::unique_ptr<db::TTable> table(const QString& name) {
    auto t = std::make_unique<db::TTable>();
    t->DatabaseName = "Work";
    t->TableName = name;
    return t;
  }

  // Thing 1 "First" (8 hours, due 15 Dec 2026, done 1, flag true) and
  // thing 2 "Second" (empty fields).
  void addThings() {
    auto t = table("Things");
    t->Open();
    t->Append();
    t->FieldByName("_ID")->setAsInteger(1);
    t->FieldByName("Title")->setAsString("First");
    t->FieldByName("Hours")->setAsInteger(8);
    t->FieldByName("Due")->setAsQDateTime(QDateTime(QDate(2026, 12, 15), QTime(0, 0)));
    t->FieldByName("Done")->setAsInteger(1);
    t->FieldByName("Flag")->setAsBoolean(true);
    t->FieldByName("Notes")->setAsString("line one\nline two");
    t->Post();
    t->Append();
    t->FieldByName("_ID")->setAsInteger(2);
    t->FieldByName("Title")->setAsString("Second");
    t->Post();
  }

  // "Open" and "closed" active, "Old" inactive.
  void addStatuses() {
    auto t = table("Status");
    t->Open();
    for (auto [name, inactive] : {std::pair{"Open", 0}, {"closed", 0}, {"Old", 1}}) {
      t->Append();
      t->FieldByName("Status")->setAsString(name);
      t->FieldByName("_INACTIVE")->setAsInteger(inactive);
      t->Post();
    }
  }
};

// A top-level window shown and active, so that focus moves as a user's does.
inline std::unique_ptr<QWidget> shownWindow() {
  auto w = std::make_unique<QWidget>();
  w->resize(500, 400);
  w->show();
  QApplication::setActiveWindow(w.get());
  w->activateWindow();
  if (!QTest::qWaitForWindowActive(w.get())) qWarning("window not active");
  return w;
}

// The value of a field read back from the table through a fresh dataset.
inline QString storedText(ControlsServer& s, int id, const QString& field) {
  auto t = s.table("Things");
  t->Open();
  if (!t->FindKey({Value(id)})) return QStringLiteral("<missing>");
  return t->FieldByName(field)->AsString();
}

}  // namespace kesta::client::test
