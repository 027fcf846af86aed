/*
 * Inserts, changes and deletes the condition rows of a field rule, and deletes a rule along with
 * its conditions. Insert and change both store through writeCondition, so a row has the same form
 * whichever wrote it. Change and delete refresh the table first and then position it with
 * findCondition, which tests rows with isConditionOf. Numbering a new row and deleting a whole
 * rule each run inside a write transaction that is committed last.
 */
#include "client/data/RulesEdit.h"

#include "client/data/WriteSupport.h"
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/EngineError.h"

#include <algorithm>

namespace kesta::client {

using engine::Value;

namespace {

constexpr int kMaxWriteAttempts = 5;

Value text(const QString& s) { return Value(s.toStdString()); }

void writeKey(db::TTable& t, const RuleKey& rule) {
  t.FieldByName(QStringLiteral("TableName"))->setAsString(rule.table.trimmed().toUpper());
  t.FieldByName(QStringLiteral("FieldName"))->setAsString(rule.field.trimmed().toUpper());
}

// Expects the table in insert or edit state and leaves posting to the caller. The key is written
// again on a change too, so a row entered by hand as "log" becomes "LOG".
void writeCondition(db::TTable& t, const RuleKey& rule, const QString& masterField, const QString& value) {
  writeKey(t, rule);
  t.FieldByName(QStringLiteral("MasterFld"))->setAsString(masterField.trimmed().toUpper());
  db::TField* v = t.FieldByName(QStringLiteral("Value"));
  // The value is not trimmed: only a zero-length one clears the field, while a single space is
  // stored as text.
  if (value.isEmpty())
    v->Clear();
  else
    v->setAsString(value);
  t.FieldByName(QStringLiteral("Type"))->setAsInteger(0);
}

}  // namespace

bool isConditionOf(const db::TTable& conditions, const RuleKey& rule) {
  return conditions.FieldByName(QStringLiteral("TableName"))->AsString().trimmed().compare(rule.table.trimmed(),
                                                                                          Qt::CaseInsensitive) == 0 &&
         conditions.FieldByName(QStringLiteral("FieldName"))->AsString().trimmed().compare(rule.field.trimmed(),
                                                                                          Qt::CaseInsensitive) == 0;
}

// Scans from the first row and leaves the cursor on the match. After false the cursor is at the
// end, so callers must not edit or delete then.
bool findCondition(db::TTable& conditions, const RuleKey& rule, int id) {
  for (conditions.First(); !conditions.Eof(); conditions.Next())
    if (isConditionOf(conditions, rule) && conditions.FieldByName(QStringLiteral("ID"))->AsInteger() == id) return true;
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
      // The rule's rows, whatever the case of their names.
      int top = 0;
      for (bool ok = search->first(); ok && !search->eof(); ok = search->next())
        if (QString::fromStdString(search->value("TableName").asString()).trimmed().compare(table, Qt::CaseInsensitive) ==
                0 &&
            QString::fromStdString(search->value("FieldName").asString()).trimmed().compare(field, Qt::CaseInsensitive) ==
                0)
          top = std::max(top, int(search->value("ID").asInt()));
      // IDs 1, 2 and 5 give 6, as gaps are not filled. A rule without rows gives 1, which keeps 0
      // free to mean that nothing was written.
      const int id = top + 1;
      conditions.Insert();
      writeCondition(conditions, rule, masterField, value);
      conditions.FieldByName(QStringLiteral("ID"))->setAsInteger(id);
      conditions.Post();
      tx.commit();
      return id;
    } catch (const engine::EngineError& e) {
      // Unwinding has already destroyed the transaction here. The pending insert must go as well,
      // or the next attempt would start on a table still in insert state.
      cancelQuietly(conditions);
      // Busy on attempts 1 to 4 pauses and tries again; on the fifth, or with another error code,
      // the caller gets the exception.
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
  if (!findCondition(conditions, rule, id)) return false;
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
  conditions.Refresh();
  if (!findCondition(conditions, rule, id)) return false;
  conditions.Delete();
  return true;
}

void deleteRuleWithConditions(db::TTable& rules, db::TTable& conditions) {
  // The key is copied out first because it must outlast the rule row it is read from.
  const RuleKey rule{rules.FieldByName(QStringLiteral("TableName"))->AsString(),
                     rules.FieldByName(QStringLiteral("FieldName"))->AsString()};
  cancelQuietly(conditions);
  engine::Database& db = rules.database();
  {
    engine::WriteTransaction tx(db);
    conditions.Refresh();
    // Next is called only for rows that stay: after Delete the cursor already stands on the
    // following row, and a further step would skip it.
    for (conditions.First(); !conditions.Eof();) {
      if (isConditionOf(conditions, rule))
        conditions.Delete();
      else
        conditions.Next();
    }
    rules.Delete();
    tx.commit();
  }
}

}  // namespace kesta::client
