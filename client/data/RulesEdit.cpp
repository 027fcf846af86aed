#include "client/data/RulesEdit.h"

#include "client/data/WriteSupport.h"
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/EngineError.h"

#include <climits>

namespace kesta::client {

using engine::Value;

namespace {

constexpr int kMaxWriteAttempts = 5;

Value text(const QString& s) { return Value(s.toStdString()); }

void writeKey(db::TTable& t, const RuleKey& rule) {
  t.FieldByName(QStringLiteral("TableName"))->setAsString(rule.table.trimmed().toUpper());
  t.FieldByName(QStringLiteral("FieldName"))->setAsString(rule.field.trimmed().toUpper());
}

void writeCondition(db::TTable& t, const RuleKey& rule, const QString& masterField, const QString& value) {
  writeKey(t, rule);
  t.FieldByName(QStringLiteral("MasterFld"))->setAsString(masterField.trimmed().toUpper());
  db::TField* v = t.FieldByName(QStringLiteral("Value"));
  if (value.isEmpty())
    v->Clear();
  else
    v->setAsString(value);
  t.FieldByName(QStringLiteral("Type"))->setAsInteger(0);
}

}  // namespace

void rangeOnRule(db::TTable& conditions, const RuleKey& rule) {
  const QString table = rule.table.trimmed().toUpper(), field = rule.field.trimmed().toUpper();
  conditions.setIndexName(QString());
  conditions.SetRange({text(table), text(field), Value()}, {text(table), text(field), Value(INT_MAX)});
}

bool findCondition(db::TTable& conditions, int id) {
  for (conditions.First(); !conditions.Eof(); conditions.Next())
    if (conditions.FieldByName(QStringLiteral("ID"))->AsInteger() == id) return true;
  return false;
}

int insertCondition(db::TTable& conditions, const RuleKey& rule, const QString& masterField, const QString& value) {
  if (masterField.trimmed().isEmpty()) return 0;
  engine::Database& db = conditions.database();
  const std::string tableName = conditions.TableName.toStdString();
  const QString table = rule.table.trimmed().toUpper(), field = rule.field.trimmed().toUpper();
  for (int attempt = 1;; ++attempt) {
    try {
      // The search cursor is opened before the transaction, so that it reads
      // the rule's last row as the table stands inside it.
      auto search = db.openTable(tableName);
      engine::WriteTransaction tx(db);
      search->setRange({text(table), text(field), Value()}, {text(table), text(field), Value(INT_MAX)});
      const int id = search->last() ? int(search->value("ID").asInt()) + 1 : 1;
      conditions.Insert();
      writeCondition(conditions, rule, masterField, value);
      conditions.FieldByName(QStringLiteral("ID"))->setAsInteger(id);
      conditions.Post();
      tx.commit();
      return id;
    } catch (const engine::EngineError& e) {
      cancelQuietly(conditions);
      if (e.code() != engine::code::Busy || attempt >= kMaxWriteAttempts) throw;
      pauseBeforeRetry(attempt);
    } catch (...) {
      cancelQuietly(conditions);
      throw;
    }
  }
}

bool changeCondition(db::TTable& conditions, const RuleKey& rule, int id, const QString& masterField,
                     const QString& value) {
  if (masterField.trimmed().isEmpty()) return false;
  conditions.Refresh();
  if (!findCondition(conditions, id)) return false;
  conditions.Edit();
  try {
    writeCondition(conditions, rule, masterField, value);
    conditions.Post();
  } catch (...) {
    cancelQuietly(conditions);
    throw;
  }
  return true;
}

bool deleteCondition(db::TTable& conditions, const RuleKey& rule, int id) {
  (void)rule;
  conditions.Refresh();
  if (!findCondition(conditions, id)) return false;
  conditions.Delete();
  return true;
}

void deleteRuleWithConditions(db::TTable& rules, db::TTable& conditions) {
  const RuleKey rule{rules.FieldByName(QStringLiteral("TableName"))->AsString(),
                     rules.FieldByName(QStringLiteral("FieldName"))->AsString()};
  cancelQuietly(conditions);
  engine::Database& db = rules.database();
  {
    engine::WriteTransaction tx(db);
    try {
      rangeOnRule(conditions, rule);
      for (conditions.First(); !conditions.Eof(); conditions.First()) conditions.Delete();
      rules.Delete();
      tx.commit();
    } catch (...) {
      conditions.CancelRange();
      throw;
    }
  }
  conditions.CancelRange();
}

}  // namespace kesta::client
