#pragma once
// Writing the field rules as the rules editor does: the condition rows of a
// rule ("RulesReq") with their numbers, and a rule deleted together with its
// conditions. Window-free, so that the writes can be checked on the engine.
//
// A condition's "ID" is the highest "ID" among its rule's conditions plus
// one, read and written inside one write transaction, so two workstations
// adding a condition to one rule at the same moment get different numbers.

#include "platform/db/TTable.h"

#include <QString>

namespace kesta::client {

// The key of a rule: its table and field, upper case.
struct RuleKey {
  QString table;
  QString field;
};

// Inserts a condition row for the rule into `conditions` (an open `RulesReq`
// table) and posts it: "MasterFld" upper case, "Value" as given (empty: the
// deciding field must not be blank), "Type" 0. Returns the new row's "ID".
// Nothing is written (and 0 returned) without a deciding field.
int insertCondition(db::TTable& conditions, const RuleKey& rule, const QString& masterField, const QString& value);

// Changes the condition row with the ID: its deciding field and value.
// False when the row is not there (another workstation deleted it).
bool changeCondition(db::TTable& conditions, const RuleKey& rule, int id, const QString& masterField,
                     const QString& value);

// Deletes the condition row with the ID; false when it is not there.
bool deleteCondition(db::TTable& conditions, const RuleKey& rule, int id);

// Deletes the rule row `rules` stands on and every condition row of that
// rule, in one write transaction of the database: either both are gone or
// neither. `conditions` is an open `RulesReq` table of the same database;
// the rows of other rules are not touched.
void deleteRuleWithConditions(db::TTable& rules, db::TTable& conditions);

// Whether the row `conditions` stands on belongs to the rule. Table and
// field names are compared without regard to case, as the rules engine
// reads them (rows written by hand may not be upper case).
bool isConditionOf(const db::TTable& conditions, const RuleKey& rule);

// Moves `conditions` to the rule's row with the ID; false when there is none.
bool findCondition(db::TTable& conditions, const RuleKey& rule, int id);

}  // namespace kesta::client
