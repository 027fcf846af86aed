#pragma once
// Lookup lists: the administrator-kept tables of the "Lookups" database
// (status, customer status, priority, customer, project, target, product,
// request type, and the people) from which work-request fields take their
// values. A value can be retired by marking it inactive ("_INACTIVE" = 1):
// requests that hold it keep it, but it can no longer be chosen.
//
// TLookups is the registry of the lists and the value check: whether a
// typed text is an active value, an inactive one or unknown, what the user
// may do about it (add it, make it active, open the list) and the stored
// spelling that replaces the typed one. The questions go to a window
// through BadValueAsker; without one the check only answers.

#include "client/data/FilterTable.h"
#include "client/data/Rules.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kesta::client {

// The state of a text in a lookup table.
enum LookupValueState : int { vsActive = 0, vsNotFound = 1, vsInactive = 4 };

// Results of a check and answers of the bad-value question.
enum LookupCheck : int {
  lcAccepted = 0,
  lcNotFound = 1,    // also: cancelled, or the list could not be read
  lcQuickAdd = 2,
  lcSetup = 3,       // open the lookup choices window on the list
  lcInactive = 4,
  lcMakeActive = 5,
};

// Help contexts of the bad-value question.
inline constexpr int kHelpValueNotFound = 359;
inline constexpr int kHelpValueInactive = 158;

struct TLookupItem {
  TFilterTable* table = nullptr;
  QString tableName;
  db::TTable* servedTable = nullptr;
  QString servedField;   // empty: none
  QString fixedName;     // empty: the served field's display label
  bool listed = true;
  int accessLevel = 1;   // lowest level allowed to change the list
  bool owned = false;
};

// What the bad-value question shows.
struct BadValueRequest {
  QString tableName;   // the lookup list
  QString fieldLabel;  // display label of the field checked
  QString text;        // the value typed
  int state = vsNotFound;
  int helpContext = 0;
  bool mayEdit = false;  // the first button (Quick Add / Make Active) is offered
  QString caption() const;
  QString message() const;
};

// A value that was not accepted by CheckAll.
struct LookupRefusal {
  QString field;
  int result = lcNotFound;
};

class TLookups : public QObject {
  Q_OBJECT
 public:
  explicit TLookups(QObject* parent = nullptr);
  ~TLookups() override;

  // Adds a list. Without an existing table a new TFilterTable is made on
  // the database; an existing table that is already open is not changed.
  int Register(const QString& database, const QString& displayName, TFilterTable* existing, db::TTable* servedTable,
               const QString& servedField, const QString& tableName);
  int Count() const { return int(items_.size()); }
  const TLookupItem& Item(int i) const { return *items_.at(size_t(i)); }
  int IndexOf(const QString& tableName) const;  // -1 when absent
  TLookupItem* ItemOf(const QString& tableName) const;
  TFilterTable* TableOf(const QString& tableName) const;
  QString DisplayNameOf(const QString& tableName) const;
  int IndexOfTable(const db::TTable* table) const;
  // The list serving a field (its table and field names, without regard to
  // case), or none.
  TLookupItem* TableForField(const db::TField& field) const;
  TLookupItem* TableForField(const QString& tableName, const QString& fieldName) const;
  // Display names of the listed lists with their indexes.
  QList<QPair<QString, int>> ListNames() const;

  // Report templates name side tables by other names ("notes=logcmt").
  QStringList TableMap = {QStringLiteral("notes=logcmt"), QStringLiteral("related=logrel"),
                          QStringLiteral("attach=logatt")};
  // The name through the map (lower case), and its lookup table.
  QString MapTableName(const QString& name) const;
  TFilterTable* MapName(const QString& name) const;

  // Opens the lists; an open routine, when set, does it (the open-table
  // helper). Off closes them. False when one could not be opened.
  std::function<bool(db::TTable&)> OpenRoutine;
  bool OpenAll(bool on);
  // Opens one list for a check; a failure is reported ("Cannot Check
  // Value") and gives false. Never ends the program.
  bool openForCheck(db::TTable& table, const QString& text);

  // Access levels of the lists (from the permission checker's table access).
  void LoadAccess();
  // Re-reads the list's level; whether the user may add to or change it.
  bool MayEdit(const QString& tableName);

  // ---- values ---------------------------------------------------------------------
  // The state of a text: searched without regard to letter case among the
  // active values (inactive blank or 0), then among the inactive ones. The
  // stored spelling of a found value is given back.
  static int ValueState(db::TTable& table, const QString& text, QString* stored = nullptr);
  // The active values in index order (inactive blank or 0), every value
  // whatever its first character.
  static QStringList ActiveValues(db::TTable& table);

  // The texts the lookup fields showed when the current request was shown:
  // an inactive value a request already holds may stay.
  void RememberOriginal(const QString& fieldName, const QString& text);
  QString OriginalText(const QString& fieldName) const;
  void ClearOriginals() { originals_.clear(); }
  // Every served field of the record remembered at once.
  void RememberRecord(const db::TTable& record);

  // The question about a bad value (the window's TBadValueForm); it answers
  // lcQuickAdd, lcSetup, lcMakeActive or the state itself (cancel). None:
  // no question, the state is the answer.
  std::function<int(const BadValueRequest&)> BadValueAsker;
  // Opens the lookup choices window on the list with the text (answer 3).
  std::function<void(db::TTable& lookup, const QString& text)> OnSetup;

  // The check of one value of a list (the core of CheckField). The text
  // becomes the stored spelling when accepted; the field, when given,
  // takes it.
  int CheckValue(db::TTable& lookup, db::TField* field, QString& text, const QString& fieldLabel = QString());
  // The check of a field's value: a calendar field accepts a date; else the
  // field's list decides, with the user's answer carried out (quick add,
  // make active, setup).
  int CheckField(const TRules* rules, db::TField& field, QString& text);
  // Every served field of the record with a non-empty text, in registration
  // order; the first value not accepted is returned.
  std::optional<LookupRefusal> CheckAll(const TRules* rules, db::TTable& record);

  // Adds the text as an active value ("_Perm" "Guest" for a person).
  bool QuickAdd(db::TTable& lookup, const QString& text);
  // Makes an inactive value active again.
  bool MakeActive(db::TTable& lookup, const QString& text);

  // The list named by a field's rule "LookupTab".
  TFilterTable* LookupTableByRule(const TRules& rules, const QString& fieldName) const;

 private:
  std::vector<std::unique_ptr<TLookupItem>> items_;
  QHash<QString, QString> originals_;  // upper-case field name -> text
};

// Registers the nine lists of the work requests in their order: People
// (the given People table, or a new one), Status, ExtStat, Priority,
// Company, Project, Target, Product, ReqType, served by the given
// work-request table.
void registerStandardLookups(TLookups& lookups, db::TTable* log, TFilterTable* people = nullptr,
                             const QString& database = QStringLiteral("Lookups"));

// The process's registry (created on first use unless one was installed).
TLookups& lookups();
void setLookups(TLookups* registry);

}  // namespace kesta::client
