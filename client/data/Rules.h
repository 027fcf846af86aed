#pragma once
// Field rules: what the administrators set per table and field in the
// `Rules` and `RulesReq` tables of the log database (label, hint, character
// case, the access level needed to edit, a default, a lookup list, a
// calendar, hidden, required always or under conditions on other fields).
//
// TRuleControl owns the two rules tables and one TRules per table name; all
// windows on a table share that TRules. TRules loads the rows once and keeps
// them until another workstation (or the rules editor) changes the rules
// tables: TRuleControl::checkForChanges, run at the look-for-changes tick,
// then marks every TRules unloaded and the next Apply reads them again.
//
// Nothing here needs a window: the required check, the protection check and
// the defaults work on a dataset and, where a window is involved, on the
// texts of its controls handed in as an InputSource.

#include "client/data/ChangeLog.h"
#include "platform/db/TTable.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kesta::client {

// ---- the user as the rules and the lookup lists see him ------------------------

// Supplied by the permission checker at run time (the rules windows install
// it); until then the user is a guest who may edit nothing.
struct UserAccess {
  std::function<int()> level;                      // -1 guest, 0 user, 1 admin, 2 system
  std::function<bool()> anyRight;                  // false: the user may edit nothing
  std::function<int(const QString&)> tableLevel;   // access level (0 to 2) of a lookup list
};
void setUserAccess(UserAccess access);
int currentUserLevel();
bool currentUserHasAnyRight();
int lookupAccessLevel(const QString& table);
// "User", "Admin", "System" (levels 0 to 2); "Guest" below.
QString accessLevelName(int level);

// ---- rules -----------------------------------------------------------------------

enum class CharCase { Mixed = 0, Upper = 1, Lower = 2 };

namespace ruleflag {
inline constexpr int Hidden = 1;
inline constexpr int CannotDelete = 2;
}  // namespace ruleflag

struct RuleCondition {
  int relation = 0;
  QString masterField;       // the deciding field; empty: none
  QString value;             // the value it must equal; empty: it must not be blank
  bool masterKnown = true;   // false: the table lacks the deciding field, so it never holds
};

struct FieldRule {
  QString fieldName;
  bool fromRulesTable = false;  // false: made for a field without a `Rules` row
  bool hasLabel = false;
  QString label;                // the label in force
  QString hint;
  int charCase = 0;
  int protectedLevel = 0;
  int required = 0;             // 0 never, 1 always, 2 under the conditions
  QString defaultValue;
  QString lookupTable;
  bool calendar = false;
  int flags = 0;
  QString help;
  std::vector<RuleCondition> conditions;
  bool hidden() const { return (flags & ruleflag::Hidden) != 0; }
};

// The text of a field as the user sees it: a window hands in its controls'
// texts; nullopt means the field has no control (the required check skips
// it). A check box's caption state is told apart, since the required
// message names it ("is checked.").
struct FieldInput {
  QString text;
  bool checkBox = false;
  bool checked = false;
};
using InputSource = std::function<std::optional<FieldInput>(const QString& fieldName)>;
// Every stored field of the dataset, read from its current record; logical
// fields count as check boxes. Used where no window is involved.
InputSource recordInputs(const db::TTable& dataset);

// A refusal of the save path: the caption and text of its message, and the
// field to put the focus in.
struct RuleProblem {
  QString field;
  QString caption;
  QString message;
};

class TRuleControl;

class TRules {
 public:
  TRules(TRuleControl& owner, QString tableName);

  // Upper case.
  const QString& tableName() const { return tableName_; }
  bool loaded() const { return loaded_; }
  // The rules are read again at the next Apply (the rules editor and a
  // change by another workstation do this).
  void setUnloaded() { loaded_ = false; }
  // Drops the rule records.
  void Unload();
  // How many times the rules were read; a window that remembers the value
  // knows when to apply them again.
  int loadCount() const { return loadCount_; }

  // Loads the rules when they are not loaded (the dataset tells which
  // fields exist) and sets the display labels of the dataset's fields.
  void Apply(db::TTable& dataset);
  // The display labels of every field with a rule and, for generated forms
  // and field choosers, hidden fields made invisible.
  void ApplyFieldProperties(db::TTable& dataset);

  const std::vector<FieldRule>& rules() const { return rules_; }
  const FieldRule* ruleOf(const QString& fieldName) const;

  bool IsCalendar(const QString& fieldName) const;
  QString LookupTableName(const QString& fieldName) const;
  bool HasFlag(const QString& fieldName, int mask) const;
  // The label in force (the rule's label or the default label made from the
  // field name).
  QString LabelOf(const QString& fieldName) const;
  QString HintOf(const QString& fieldName) const;
  CharCase CaseOf(const QString& fieldName) const;
  int ProtectedLevel(const QString& fieldName) const;
  // Whether a user of the level (and rights) may not edit the field: a user
  // without any right edits nothing; otherwise the level must reach the
  // rule's access level.
  bool IsProtectedFor(const QString& fieldName, int level, bool anyRight) const;
  // The same for the logged-in user.
  bool IsProtected(const QString& fieldName) const;
  // Protected, or the dataset cannot be modified: a control on the field is
  // read-only.
  bool IsLocked(const QString& fieldName, const db::TTable& dataset) const;

  // Fills empty fields of a new record from the defaults, in rule order; a
  // value already there (one copied by Duplicate) is kept. A default for a
  // field the table lacks, or one the field cannot take, is reported as
  // "Incorrect Rule" and the other defaults are still applied.
  void ApplyDefaults(db::TTable& dataset);

  // The first field, in rule order, that is required and empty; the
  // message is then RequiredMessage(). Without inputs every field of the
  // record is checked.
  std::optional<RuleProblem> CheckRequired(db::TTable& dataset, const InputSource& inputs = {});
  const QString& RequiredMessage() const { return requiredMessage_; }
  // Whether the field must be filled now (always, or a condition holds),
  // regardless of its own value.
  bool RequiredNow(const QString& fieldName, db::TTable& dataset, const InputSource& inputs = {}) const;

 private:
  friend class TRuleControl;
  void load(db::TTable& dataset);
  FieldRule& ruleRecord(const QString& fieldName);
  // Whether the condition holds and the message that names it.
  bool conditionHolds(const RuleCondition& c, db::TTable& dataset, const InputSource& inputs, QString* text) const;
  QString currentLabel(const QString& fieldName, const db::TTable& dataset) const;

  TRuleControl& owner_;
  QString tableName_;
  std::vector<FieldRule> rules_;
  bool loaded_ = false;
  int loadCount_ = 0;
  QString requiredMessage_;
};

// The protection of the save path: a protected field must hold its original
// value (in edit) or be blank or its default (in insert), whatever window
// or command changed it. Returns the first violation, with the caption
// "Protected Field". Run it on what the user changed, before the save path
// fills fields of its own (close date, update stamps, the new ID).
std::optional<RuleProblem> checkProtected(const TRules& rules, db::TTable& record, const OriginalValues& originals,
                                          bool inserting);
// The required check of the save path with its message "Required Field"
// (error icon, OK) shown through the message service; true when the save
// may go on.
bool checkRequiredAndReport(TRules& rules, db::TTable& record, const InputSource& inputs = {},
                            QString* failedField = nullptr);
// The protection check with its message shown; true when the save may go on.
bool checkProtectedAndReport(const TRules& rules, db::TTable& record, const OriginalValues& originals,
                             bool inserting);

class TRuleControl : public QObject {
  Q_OBJECT
 public:
  explicit TRuleControl(QString databaseName = QStringLiteral("Log"), QObject* parent = nullptr);
  ~TRuleControl() override;

  const QString& databaseName() const { return databaseName_; }
  // Opens the rules tables (at once when open); an open routine, when set,
  // opens them (the open-table helper with its recovery steps). False when
  // they could not be opened; the failure was then reported.
  std::function<bool(db::TTable&)> OpenRoutine;
  bool open();

  // The rules of the dataset's table (created empty on first request).
  TRules& RulesFor(const db::TTable& dataset);
  TRules& RulesFor(const QString& tableName);
  const std::vector<std::unique_ptr<TRules>>& allRules() const { return rules_; }

  // Looks whether `Rules` or `RulesReq` changed since the last look (the
  // engine's data version, no scan); when they did, every TRules is marked
  // unloaded, OnRulesChanged runs and the result is true.
  bool checkForChanges();
  // Marks every TRules unloaded and tells OnRulesChanged.
  void reloadAll();
  std::function<void()> OnRulesChanged;

  db::TTable& rulesTable() { return *rulesTable_; }
  db::TTable& conditionsTable() { return *reqTable_; }

 private:
  bool openOne(db::TTable& table);
  QString databaseName_;
  std::unique_ptr<db::TTable> rulesTable_;
  std::unique_ptr<db::TTable> reqTable_;
  std::vector<std::unique_ptr<TRules>> rules_;
};

// The process's rules registry (created on first use with database "Log"
// unless one was installed; installing nullptr returns to that).
TRuleControl& ruleControl();
void setRuleControl(TRuleControl* control);

}  // namespace kesta::client
