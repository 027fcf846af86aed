#pragma once
// TMyAppUtils: the before-open handlers and calculations of the tables a
// window shows, one instance per window that shows work requests (owned by
// the window). It is created with the window's attachments, `Log` and
// relationships tables and installs its handlers on them at once (as their
// before-open event, ahead of any handler already there); its `Log`
// calculation context (LogCalc) serves every `Log` table the window opens.
//
// How tables get their handlers: a window's `Log`, relationships and
// attachments tables get them from the window's instance (installed as
// their before-open event); the open-table helper runs
//   TMyAppUtils::prepareSharedTable(t)  before every open, which prepares
//                                       `LogCmt`, `Rules`, `People` and every
//                                       table of the lookups database, and
//                                       leaves other tables alone;
//   utils->prepareTable(table)          chooses among all handlers for a
//                                       table of a window.
// prepareTable chooses the handler by the table's name (after the renames
// of the system settings, without regard to case, a ".db" extension
// ignored) or by identity with the tables the instance was created with:
//   `Log`                 -> prepareLog (the calculated fields of LogCalc)
//   `LogRel`              -> prepareRelations ("_Type_Desc", "_Rel_Title")
//   `LogAtt`              -> prepareAttachments ("_Type_Desc")
//   `LogCmt`              -> prepareNotes ("_Note_ID")
//   anything else         -> prepareLookupTable: `Rules`, `People`, and
//                            every other lookup table
// Each handler adds its calculated fields (only those the table does not
// store), installs the calculation, and hooks the field set-up (visibility,
// alignment, labels, value texts, internal fields) into the table's
// after-open event ahead of any handler already there. Calling a handler
// again for the same table is harmless. A handler called on an open table
// sets up its fields at once; added calculated fields come with the next
// open.
//
// Column positions are not a property of the table here: the views place
// "_Tab_Settings" where "_INACTIVE" is and "CurrentLabel" second.

#include "client/data/LogCalc.h"
#include "platform/db/TTable.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace kesta::client {

class TMyAppUtils : public QObject {
 public:
  TMyAppUtils(QObject* owner, db::TTable* attachments, db::TTable* log, db::TTable* relations);
  ~TMyAppUtils() override;

  // Chooses the handler for the table (see above) and runs it.
  void prepareTable(db::TTable& table);
  // The handler of a table opened without a window's instance: `LogCmt`,
  // `Rules`, `People` and the tables of the lookups database (by database
  // alias and name after the renames). False, doing nothing, for any other
  // table.
  static bool prepareSharedTable(db::TTable& table);

  void prepareLog(db::TTable& table);
  void prepareRelations(db::TTable& table);
  void prepareAttachments(db::TTable& table);
  static void prepareNotes(db::TTable& table);
  // `Rules`, `People` or another lookup table, by name.
  static void prepareLookupTable(db::TTable& table);
  static void preparePeople(db::TTable& table);
  static void prepareRules(db::TTable& table);
  // Any other lookup table: small integers shown "Yes"/"No".
  static void prepareYesNo(db::TTable& table);

  // The window's `Log` calculation context.
  LogCalc& calc() { return *calc_; }
  // A printed detail view computes every calculated field.
  void setPrintView(bool on) { calc_->setPrintView(on); }
  bool printView() const { return calc_->printView(); }

  // Re-reads the side tables after changes by other workstations: the
  // window's relationships and attachments tables (when open), and the
  // notes, targets, links and titles the calculations read.
  void refreshSideTables();
  // The window's table of a name (`Log`, `LogRel`, the attachments table,
  // and the notes and targets the calculation has opened), for templates
  // that name a table; nullptr when the window has none open by that name.
  db::TTable* tableByName(const QString& name) const;

  db::TTable* logTable() const { return log_; }
  db::TTable* relationsTable() const { return relations_; }
  db::TTable* attachmentsTable() const { return attachments_; }

  // How side tables are opened (the notes and targets the calculation
  // reads, the request titles of the relationships): the open-table helper
  // unless another opener is installed (tests). Takes effect for instances
  // created afterwards; an empty one restores the helper.
  using TableOpener = std::function<bool(db::TTable&)>;
  static void setTableOpener(TableOpener opener);

  // The decisions behind the calculations.
  // "_User_Type": 1 inactive, 0 the user "Admin", 3 a guest or a group
  // the permission checker does not know, 2 everybody else.
  static int userType(const QString& userId, qint64 inactive, const QString& permission);
  // "_Tab_Settings" from "_Profile_Type" (its low four bits, 0 counting as
  // 1), "_Profile" and the default tab settings file.
  static QString tabSettingsText(qint64 profileType, const QString& profile, const QString& defaultFile);
  // "_Type_Desc" of a relationship: "Peer", "Parent", "Child", "Dependant".
  static QString relationText(qint64 relation);
  // "_Type_Desc" of an attachment.
  static QString attachmentTypeText(qint64 type);
  // The text a value of a rule column shows ("Protected", "CharCase",
  // "Required", "Flags"); the number itself when it has no name.
  static QString ruleValueText(const QString& column, const engine::Value& value);

 private:
  QString relatedTitle(const db::TTable& relations, qint64 otherId);

  QPointer<db::TTable> attachments_;
  QPointer<db::TTable> log_;
  QPointer<db::TTable> relations_;
  std::unique_ptr<LogCalc> calc_;
  std::unique_ptr<db::TTable> titles_;  // `Log` read for the relationships' titles
  bool titlesFailed_ = false;
  TableOpener opener_;
};

}  // namespace kesta::client
