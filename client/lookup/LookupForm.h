#pragma once
// TLookupForm: the lookup choices window, where the value lists of the
// lookup database (status, priority, customers, ... and People) are kept.
// One list at a time: its values in a one-column grid with a letter bar on
// the left, every field of the chosen value in a generated panel on the
// right. Values are found by typing or by the letter bar, added, edited,
// made inactive or deleted, viewed, printed and reported; the list's access
// level is set in its properties.
//
// For People the panel also has the "_Perm" combo, the person's
// "Options..." button and a "Password..." button. A person's group,
// another person's password and another person's options need the
// edit-rules right, and nobody gives a level above their own; the save path
// checks the row again (client/data/PeopleAccess.h). Passwords are kept
// only as the login's hash.
//
// There is one such window in a program run (ShowLookupChoices).

#include "client/controls/ZephForm.h"
#include "client/data/PeopleAccess.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace kesta::db {
class TDataSource;
class TTable;
}  // namespace kesta::db

namespace kesta::client {

class TFilterDBGrid;
class TFilterTable;
class TIndexTabs;
class TRuleBinding;
class TRules;
class TTableDetail;

// The password change of one person: the current password (asked only
// when the person is the user who changes it), the new one and its
// confirmation.
class TPasswordForm : public QDialog {
  Q_OBJECT
 public:
  TPasswordForm(const QString& userId, bool askCurrent, QWidget* parent = nullptr);
  QLineEdit* currentEdit() const { return current_; }
  QLineEdit* newEdit() const { return new_; }
  QLineEdit* confirmEdit() const { return confirm_; }
  QString current() const;
  QString password() const;
  QString confirmation() const;
  // Runs the dialog; tests install a runner that fills it and answers.
  using Runner = std::function<bool(TPasswordForm&)>;
  static Runner setRunner(Runner runner);
  bool run();

 private:
  QLineEdit* current_ = nullptr;
  QLineEdit* new_ = nullptr;
  QLineEdit* confirm_ = nullptr;
};

// The table properties dialog: display name, table name and path, and the
// list's access level.
class TTablePropForm : public QDialog {
  Q_OBJECT
 public:
  TTablePropForm(const QString& displayName, const QString& tableName, const QString& path, int level,
                 QWidget* parent = nullptr);
  QComboBox* levelCombo() const { return level_; }
  QPushButton* okButton() const { return ok_; }
  int level() const;
  using Runner = std::function<bool(TTablePropForm&)>;
  static Runner setRunner(Runner runner);
  bool run();

 private:
  QComboBox* level_ = nullptr;
  QPushButton* ok_ = nullptr;
  int stored_;
};

class TLookupForm : public TZephForm {
  Q_OBJECT
 public:
  // Opens the window (made on first use) on the list of the table name,
  // or in list-choosing mode when it is empty; with a value, on that value
  // (a value not in the list starts a new row holding it). The button, when
  // given, is held down meanwhile.
  static TLookupForm* ShowLookupChoices(const QString& tableName, QAbstractButton* button = nullptr,
                                        const QString& value = QString());
  static TLookupForm* instance();
  // Closes and frees the window (program end, tests).
  static void destroyInstance();
  // The options dialog for a person (installed by the options module); the
  // person "Options..." button is enabled only while one is installed. True
  // when the person's record was changed.
  using OptionsOpener = std::function<bool(const QString& person, QWidget* parent)>;
  static void setOptionsOpener(OptionsOpener opener);
  void OptionsButtonClick();

  ~TLookupForm() override;

  // Opens on a list (empty: list-choosing mode) and a value.
  void OpenOn(const QString& tableName, const QString& value);
  // Shows the list (its table name); false when it is not a lookup list.
  bool SelectList(const QString& tableName);
  // The list chooser.
  void SelectFieldClick();

  // ---- the parts ----------------------------------------------------------------------
  TFilterTable* table() const { return looktab_.get(); }
  TFilterDBGrid* grid() const { return grid_; }
  TTableDetail* detail() const { return tableDetail_; }
  TIndexTabs* indexTabs() const { return indexTabs_; }
  QListWidget* tablesListBox() const { return tablesListBox_; }
  QCheckBox* showInactiveBox() const { return showInactive_; }
  QLabel* titlePanel() const { return titlePanel_; }
  QLabel* searchStatus() const { return searchStatus_; }
  QPushButton* optionsButton() const { return optionsButton_; }
  QPushButton* passwordButton() const { return passwordButton_; }
  QString currentTableName() const { return tableName_; }
  QString displayName() const { return displayName_; }
  bool mayEdit() const { return mayEdit_; }
  QString searchText() const { return search_; }
  bool isAdminRow() const;

  // ---- commands ---------------------------------------------------------------------
  void NewButtonClick();
  void EditButtonClick();
  // Saves a pending edit without the save question; false when it stayed.
  bool SaveButtonClick();
  void CancelButtonClick();
  void DeleteButtonClick();
  void PasswordButtonClick();
  void PropertiesClick();
  void DetailClick(int mode);
  void ViewAllClick();
  void ReportClick();
  // Usage Notes: the usage notes of the focused control's field, in front.
  void ShowUsageNotes();
  void setShowInactive(bool on);
  void IndexTabsButtonClick(const QString& caption);
  // One key typed into the grid (type-ahead search).
  void GridKeyPress(int key, const QString& text);

  bool FindValue(const QString& text);
  void SeekValue(const QString& text);

  // The person's new password after the checks (no dialog): the current
  // password must match when the person is the user. True when stored.
  bool ChangePassword(const QString& current, const QString& password, const QString& confirm);

  // The user who saves, from the login and the permission checker.
  static PeopleEditor currentEditor();

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  TLookupForm();
  void buildMenus();
  void buildParts();
  void enableCommands(bool on);
  void tableListClick();
  void chooseList(int itemIndex);
  void buildDetail();
  void setAdminFieldAccess();
  void SetTableRange();
  void refreshGrid();
  void refreshOptionsButton();
  void sizeWindow();
  bool postPending();
  bool saveRecord();
  void beforePost(db::TTable& t);
  void afterPost(db::TTable& t);
  void beforeEdit(db::TTable& t);
  void beforeInsert(db::TTable& t);
  void afterCancel(db::TTable& t);
  void beforeDelete(db::TTable& t);
  void dataStateChanged();
  void dataChanged();
  void duplicateMessage();
  void deleteRow();
  void widenColumns(bool memos);
  void narrowColumns();
  QString firstText() const;
  bool isPeople() const;
  QStringList displayFieldNames() const;
  std::unique_ptr<TFilterTable> reportCopy();

  std::unique_ptr<TFilterTable> looktab_;
  std::unique_ptr<db::TTable> lookDup_;
  db::TDataSource* dataLookup_ = nullptr;
  TFilterDBGrid* grid_ = nullptr;
  TTableDetail* tableDetail_ = nullptr;
  TIndexTabs* indexTabs_ = nullptr;
  QWidget* tablesPanel_ = nullptr;
  QToolButton* setupFieldButton_ = nullptr;
  QListWidget* tablesListBox_ = nullptr;
  QCheckBox* showInactive_ = nullptr;
  QAction* showInactiveItem_ = nullptr;
  QLabel* titlePanel_ = nullptr;
  QLabel* searchStatus_ = nullptr;
  TRuleBinding* binding_ = nullptr;
  TRules* rules_ = nullptr;

  QPointer<QWidget> inactiveBox_;
  QPointer<QWidget> permCombo_;
  QPointer<QPushButton> optionsButton_;
  QPointer<QPushButton> passwordButton_;

  QString tableName_;
  QString displayName_;
  QString reportTitle_;
  QString search_;
  bool mayEdit_ = false;
  bool inserting_ = false;
  bool saveByButton_ = false;
  bool closing_ = false;
  bool optionsChanged_ = false;
  PersonBefore before_;
  QString beforeName_;
  QString beforeInactive_;
};

// Makes the people set-up and the field set-up live: the Admin menu's
// "&People..." and "Field Setup...", the System Information window's
// People button, and "Setup" of the bad-value question.
void installLookupForm();

}  // namespace kesta::client
