#pragma once
// TRulesForm: the rules editor ("Rules Setup"). It edits the field rules of
// one table at a time (the work-request table or a lookup list): the table's
// fields by their current labels on the left, the selected field's rule on
// the right (label, default, lookup list, hint, usage notes, access level,
// text case, requirement) and, for a conditional requirement, its
// conditions. A saved rule reaches every open window of the table at once
// (window notice 4) and other workstations at their next look for changes.
//
// Only a user with the Edit Rules right opens it, and the right is checked
// again before anything is written. One instance per program run.

#include "client/controls/ZephForm.h"
#include "client/data/RulesEdit.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TTable.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <memory>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kesta::client {

class TKestaDBEdit;
class TKestaDBMemo;
class TMyAppUtils;
class TPrtImage;

class TRulesForm : public TZephForm {
  Q_OBJECT
 public:
  // Opens the editor on the table (database alias and table name), its list
  // name ("Work Request" or a lookup list's display name) and, when given,
  // the field to select. Refused with a message for a user without the
  // Edit Rules right. Returns the window, or nullptr.
  static TRulesForm* ShowRulesEditor(const QString& database, const QString& table, const QString& listName,
                                     const QString& fieldName = QString(), QAbstractButton* button = nullptr);
  static TRulesForm* instance();
  // Makes the Admin menu's "R&ules..." open the editor on the work-request
  // table.
  static void install();
  // Whether the logged-in user holds the Edit Rules right.
  static bool mayEditRules();

  ~TRulesForm() override;

  // Upper case.
  const QString& tableName() const { return tableName_; }
  const QString& listName() const { return listName_; }
  db::TTable& ruleTab() { return *ruleTab_; }
  db::TTable& mandRuleTab() { return *mandRuleTab_; }
  // The field selected (its name as the table has it); empty when none.
  QString selectedField() const;
  // Selects the field (name without regard to case) and shows its rule, as
  // a click on it in the list.
  bool selectField(const QString& fieldName);
  bool editing() const;

  // The commands.
  void EditButtonClick();
  void NewButtonClick() { EditButtonClick(); }
  // Saves without a question; Save1Click (menu item, F2) asks first.
  void SaveButtonClick();
  void Save1Click();
  void CancelButtonClick();
  void DeleteButtonClick();
  void RefreshForm();
  void MandNewClick();
  void MandEditClick();
  void MandDeleteClick();
  // A combo's choice (AccessEdit, CaseEdit, RequireEdit).
  void AccessEditChange(QComboBox* combo);
  // The usage notes in their memo window (the memo button and a
  // double-click on the memo): caption the field's item text + " Notes".
  void ShowNotesButtonClick();
  QMainWindow* memoWindow() const { return memoWindow_; }
  QPushButton* showNotesButton() const { return showNotes_; }
  // Report: the rules of the table in the grid report, titled "Rules for "
  // + the field panel's text. Returns the report window (null when none).
  TPrtImage* ReportClick();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  TRulesForm();
  bool openOn(const QString& database, const QString& table, const QString& listName, const QString& fieldName);
  void buildWindow();
  void rebuildFieldList();
  void FieldListClick();
  // Moves RuleTab to the rule row of the field; false when it has none.
  bool locateRule(const QString& fieldName);
  void setDetailArea(bool found);
  void fillConditions(bool conditional);
  void updateButtons();
  void setConditionButtons(bool listFocused);
  bool postRule();
  void afterConditionWrite();
  void sendUpdateMessage();
  int storedValue(const QString& column) const;
  QString labelOfField(const QString& fieldName) const;
  QString itemTextOf(const QString& fieldName) const;
  QString fieldOfItemText(const QString& text) const;
  RuleKey currentKey() const;
  bool refuseWithoutRight();

  QString databaseName_;
  QString inTableName_;
  QString tableName_;
  QString listName_;
  bool mayChange_ = false;
  bool loading_ = false;
  bool conditionsChanged_ = false;
  bool saveByButton_ = false;
  bool closing_ = false;
  // Upper-case field name -> the rule row's stored field name and label,
  // for rows without the Hidden flag.
  QStringList ruleFields_;
  QHash<QString, QString> ruleLabels_;
  QHash<QString, int> ruleFlags_;

  std::unique_ptr<db::TTable> ruleTab_;
  std::unique_ptr<db::TTable> mandRuleTab_;
  std::unique_ptr<db::TTable> inTab_;
  TMyAppUtils* utils_ = nullptr;
  db::TDataSource* dataRule_ = nullptr;
  db::TDataSource* dataMand_ = nullptr;

  QLabel* fieldPanel_ = nullptr;
  QListWidget* fieldList_ = nullptr;
  QLineEdit* databaseColumn_ = nullptr;
  TKestaDBEdit* label_ = nullptr;
  TKestaDBEdit* default_ = nullptr;
  TKestaDBEdit* lookup_ = nullptr;
  TKestaDBEdit* hint_ = nullptr;
  TKestaDBMemo* help_ = nullptr;
  QComboBox* accessEdit_ = nullptr;
  QComboBox* caseEdit_ = nullptr;
  QComboBox* requireEdit_ = nullptr;
  QLabel* mandHeader_ = nullptr;
  QListWidget* mandList_ = nullptr;
  QPushButton* mandNew_ = nullptr;
  QPushButton* mandEdit_ = nullptr;
  QPushButton* mandDelete_ = nullptr;
  QPushButton* showNotes_ = nullptr;
  QPointer<QMainWindow> memoWindow_;
  QAction* edit_ = nullptr;
  QAction* new_ = nullptr;
  QAction* save_ = nullptr;
  QAction* cancel_ = nullptr;
  QAction* delete_ = nullptr;
  QAction* saveButton_ = nullptr;
};

}  // namespace kesta::client
