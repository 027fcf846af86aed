/*
 * Puts the process-wide state that the rules code reads into a known condition for one test.
 * open() builds an engine session on a temporary directory and hands it, a rule control and the
 * user-access callbacks to global setters; close() takes them back. In between, a test changes the
 * plain members to alter the user's rights and writes rule and condition rows straight through an
 * engine cursor, bypassing the editor. Extra sessions from makeSession() share the directory,
 * which lets a test play a second workstation.
 */
#pragma once
// A temporary server directory with the "Log" and "Lookups" databases made
// from the installation's table definitions, a scripted message service,
// a rules registry of the test's own, a user whose level the test sets, and
// helpers to write rules. Shared by the GoogleTest and the QtTest programs.

#include "client/data/Rules.h"
#include "platform/db/TTable.h"
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/msg/ScriptedMessageService.h"
#include "shared/TableDefinitions.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

namespace kesta::client::test {

using engine::Value;

// Tests fill this by position as well as by name, as in {"_Ext_Ref_ID", "Reference", 2}, so
// reordering the members would silently change what those rows mean.
struct RuleRow {
  QString field;
  QString label;
  int required = 0;
  int protectedLevel = 0;
  QString defaultValue;
  QString lookup;
  int flags = 0;
  int charCase = 0;
  QString hint;
  int calendar = 0;
};

// An empty value makes a condition that the editor lists as "is not blank"; with "Open" it reads
// "is equal to Open". Conditions of one field are told apart by id.
struct ConditionRow {
  QString field;
  int id = 1;
  QString master;
  QString value;
};

class RulesDb {
 public:
  // Declared first so that it is destroyed last: the session goes before its directory is removed.
  QTemporaryDir tmp;
  std::unique_ptr<engine::Session> session;
  std::unique_ptr<TRuleControl> control;
  std::unique_ptr<ui::ScopedMessageScript> script;
  int level = 0;
  bool anyRight = true;
  // Keys must be lower case, because the lookup lowers the table name first: "Status" finds the
  // entry "status". A table without an entry needs level 1.
  QHash<QString, int> tableLevels;

  // False when the directory could not be made.
  bool open() {
    if (!tmp.isValid()) return false;
    for (const char* d : {"/net", "/log", "/lookups"}) QDir().mkpath(tmp.path() + d);
    qputenv("KESTA_ENGINE_CONFIG", (tmp.path() + "/engine.cfg").toUtf8());
    QFile cfg(tmp.path() + "/engine.cfg");
    if (!cfg.open(QIODevice::WriteOnly)) return false;
    cfg.write("[SYSTEM\\INIT]\nLOCAL SHARE=FALSE\n");
    // Flushes the buffered text to disk before the first session is made; cfg itself lives until
    // the method returns.
    cfg.close();
    session = makeSession("TESTER");
    db::setSession(session.get());
    createTables(session->database("Log"), logDatabaseTables());
    createTables(session->database("Lookups"), lookupsDatabaseTables());
    control = std::make_unique<TRuleControl>();
    setRuleControl(control.get());
    script = std::make_unique<ui::ScopedMessageScript>();
    // The callbacks read the members at each call, so a test can change level halfway through.
    // They hold this, so the object must stay in place until close().
    setUserAccess({[this] { return level; }, [this] { return anyRight; },
                   [this](const QString& t) { return tableLevels.value(t.toLower(), 1); }});
    return true;
  }

  // Each global pointer is cleared before its object goes. The session is only detached here and
  // lives on until the RulesDb is destroyed.
  void close() {
    script.reset();
    setRuleControl(nullptr);
    control.reset();
    setUserAccess({});
    db::setSession(nullptr);
  }

  // Another workstation's connection to the same directory.
  std::unique_ptr<engine::Session> makeSession(const char* user) {
    auto s = std::make_unique<engine::Session>();
    s->setNetFileDir((tmp.path() + "/net").toStdString());
    s->setNetUserName(user);
    s->addAlias("Log", (tmp.path() + "/log").toStdString());
    s->addAlias("Lookups", (tmp.path() + "/lookups").toStdString());
    return s;
  }

  // Takes the session as an argument so that a rule can also be written as another workstation.
  static void writeRule(engine::Session& s, const RuleRow& r, const QString& table = "LOG") {
    auto c = s.database("Log").openTable("Rules");
    c->insert();
    c->setValue("TableName", Value(table.toStdString()));
    c->setValue("FieldName", Value(r.field.toStdString()));
    // Empty texts are left unset, so the field stays blank, while the numbers below are written
    // even when 0.
    if (!r.label.isEmpty()) c->setValue("Label", Value(r.label.toStdString()));
    if (!r.hint.isEmpty()) c->setValue("Hint", Value(r.hint.toStdString()));
    c->setValue("Required", Value(r.required));
    c->setValue("Protected", Value(r.protectedLevel));
    c->setValue("CharCase", Value(r.charCase));
    c->setValue("Flags", Value(r.flags));
    c->setValue("Calendar", Value(r.calendar));
    if (!r.defaultValue.isEmpty()) c->setValue("Default", Value(r.defaultValue.toStdString()));
    if (!r.lookup.isEmpty()) c->setValue("LookupTab", Value(r.lookup.toStdString()));
    c->post();
  }
  void addRule(const RuleRow& r, const QString& table = "LOG") { writeRule(*session, r, table); }

  static void writeCondition(engine::Session& s, const ConditionRow& r, const QString& table = "LOG") {
    auto c = s.database("Log").openTable("RulesReq");
    c->insert();
    c->setValue("TableName", Value(table.toStdString()));
    c->setValue("FieldName", Value(r.field.toStdString()));
    c->setValue("ID", Value(r.id));
    c->setValue("MasterFld", Value(r.master.toStdString()));
    if (!r.value.isEmpty()) c->setValue("Value", Value(r.value.toStdString()));
    c->setValue("Type", Value(0));
    c->post();
  }
  void addCondition(const ConditionRow& r) { writeCondition(*session, r); }

  // An open work-request table with one new record in insert state.
  std::unique_ptr<db::TTable> newRequest() {
    // The record is never posted here, so repeated calls can all use _ID 1.
    auto t = std::make_unique<db::TTable>();
    t->DatabaseName = "Log";
    t->TableName = "Log";
    t->Open();
    t->Insert();
    t->FieldByName("_ID")->setAsInteger(1);
    return t;
  }

  void set(db::TTable& t, const char* field, const QString& text) { t.FieldByName(field)->setAsString(text); }
};

}  // namespace kesta::client::test
