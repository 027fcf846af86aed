#pragma once
// TProbForm: the detail window ("DetailView"). It shows one work request of
// the `Log` table at a time and is where requests are created, edited,
// saved, cancelled, duplicated and deleted. Other windows open it through
// ShowWorkRequest only. There is one per running client; closing hides it.
//
// Its `Log` table (TabLog) follows the list of the tab it was opened from:
// the tab's index, range, filter and sort, so First, Prior, Next and Last
// walk the same list the tab shows. A request outside that list (Goto by
// an ID the tab does not hold) is shown from the whole table, in ID order.
//
// Editing holds the engine's record lock on the request, so a second
// workstation's edit is refused with the message naming the holder.

#include "client/controls/ZephForm.h"
#include "client/detail/DetailLogic.h"

#include <QHash>
#include <QPointer>
#include <memory>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;

namespace kesta::db {
class TDataSource;
class TField;
class TTable;
}  // namespace kesta::db

namespace kesta::client {

class TFilterTable;
class TKestaDataControl;
class TKestaDBCheckBox;
class TKestaLabel;
class TRequestEditor;
class TRuleBinding;
class TRules;
class TWorkData;

class TProbForm : public TZephForm {
  Q_OBJECT
 public:
  // The window of the process (null until first shown).
  static TProbForm* instance();
  // Opens a work request: "-1" a new one, "0" the one shown, else the ID.
  // The list is the tab's view whose order Next and Prior follow (null:
  // keep the list the window has). A given button shows pressed meanwhile.
  static void ShowWorkRequest(const QString& id, QAbstractButton* button, bool bringToFront,
                              TFilterTable* list = nullptr);
  // Makes ShowWorkRequest the client's way of opening work requests.
  static void install();
  // Closes and frees the window (program end): its settings are written.
  static void destroyInstance();

  explicit TProbForm(QWidget* parent = nullptr);
  ~TProbForm() override;

  // The creation steps; start -1 makes a new request, 0 shows the first of
  // the list, otherwise that ID. False when a table could not be opened.
  bool create(qint64 startId, TFilterTable* list);
  bool ready() const { return ready_; }

  TFilterTable& log() const { return *log_; }
  db::TDataSource& dataLog() const { return *dataLog_; }
  // The ID shown (0 when none).
  qint64 shownId() const;
  QString CaptionText() const;
  void RefreshDisplay();
  void ApplyPermissions();
  // Follows the list of another tab (the window's own copy of its order).
  void followList(TFilterTable* list);
  // Shows the request a click chose in the list the window follows, as Next
  // and Prior move; not while editing, hidden, or following another list.
  // True when the request is shown.
  bool followRow(qint64 id, TFilterTable* list);

  // ---- commands ----
  void NewRecord();
  void NewRelated(detail::RelationKind kind);
  void Duplicate(detail::RelationKind kind);  // None: a plain copy
  void EditButtonClick();
  // The detail report of the shown request in a report mode (view, print,
  // file, application, clipboard).
  void detailReport(int mode);
  // Saves a pending edit; true when the request is saved (or nothing was pending).
  bool SaveButtonClick();
  void CancelButtonClick();
  void Delete1Click();
  void Refresh1Click();
  void First1Click();
  void Previous1Click();
  void Next1Click();
  void Last1Click();
  // Goto by the text of the ID edit.
  void gotoText(const QString& text);
  // Shows the request with the ID; false when there is none.
  bool gotoId(qint64 id);
  void ZoomClick(int percent);
  void setBoldFont(bool on);
  bool boldFont() const;
  void Login1Click();
  void IncDate();
  void DecDate();
  void ApprovedClicked();
  // Posts or cancels a pending edit after asking; false when the user chose
  // to keep editing (or the save failed).
  bool askSave();

  void notice(int code, qint64 param);
  bool canChangeUser() override { return askSave(); }

  // The search dialog walks the window's list (the tab it follows, or the
  // whole table) in the field of the focused control; a found request is
  // shown with the page of that field's control in front.
  TFilterTable* searchList() override;
  QString searchFieldName() const override;
  void showFoundRequest(qint64 id, const QString& field) override;
  void afterSearchReplace() override { Refresh1Click(); }

  // The request a new one is to be related to, and how.
  QString PendingRelationID() const;
  detail::RelationKind PendingRelationKind() const;
  // The record commands without the window (save, delete, checks).
  TRequestEditor& editor() const { return *editor_; }
  TWorkData& workData() const { return *workData_; }
  TRules& rules() const;
  TRuleBinding& ruleBinding() const { return *binding_; }

  // A control by its field (null when the window has none).
  QWidget* controlOf(const QString& fieldName) const;
  // The text a control shows.
  QString textOf(const QString& fieldName) const;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // The next-action date a day on (up) or back, as the arrow keys move it.
  void stepNextAction(bool up);
  struct FieldSpec;
  void buildMenus();
  void buildToolBar();
  void buildCentre();
  void buildControls(QWidget* page);
  // Binds a labelled control to its field of TabLog.
  void bindField(TKestaDataControl* control, const QString& fieldName, TKestaLabel* label, const QString& hint,
                 bool person = false, int page = -1);
  void setUpEditor();
  void setUpCombos();
  bool openTables();
  bool locateId(qint64 id);
  void stateChanged();
  void updateCommands();
  QHash<QByteArray, QPointer<QAction>> actionCache_;
  QHash<QByteArray, QPointer<QObject>> childCache_;

 public:
  // A command or part of the window, found once: the lookups run on every
  // change of state and record, and a search of all the window's children
  // each time costs more than the change itself.
  QAction* cachedAction(const char* name);
  template <typename T>
  T* cachedChild() {
    QPointer<QObject>& p = childCache_[QByteArray(T::staticMetaObject.className())];
    if (!p) p = findChild<T*>();
    return qobject_cast<T*>(p.data());
  }

 private:
  void updatePersonHints();
  QString fullName(const QString& userId);
  void updateDatesHint();
  void updateApprovedCaption();
  void applyZoom(int percent);
  bool writeControls();
  void afterChange();
  void showAll();
  void storeSettings();
  void navigate(const std::function<void()>& step);
  void lockedMessage(const std::exception& e);
  static QString fieldText(db::TTable& t, const QString& name);

  std::unique_ptr<TFilterTable> log_;
  std::unique_ptr<db::TTable> search_;       // TabSearch: IDs in key order
  std::unique_ptr<db::TTable> changeReader_;  // the change log TabLog's refresh reads
  std::unique_ptr<db::TTable> people_;
  std::unique_ptr<TWorkData> workData_;
  std::unique_ptr<TRequestEditor> editor_;
  TRuleBinding* binding_ = nullptr;
  db::TDataSource* dataLog_ = nullptr;
  QPointer<TFilterTable> list_;
  std::vector<TKestaDataControl*> dataControls_;
  QHash<QString, QWidget*> controls_;         // by field name, upper case
  QHash<QString, QString> baseHints_;         // by field name, upper case
  QHash<QString, QString> nameCache_;
  QStringList personFields_;
  QTabWidget* pages_ = nullptr;
  QLineEdit* gotoEdit_ = nullptr;
  QLabel* idLabel_ = nullptr;
  TKestaDBCheckBox* approved_ = nullptr;
  QLabel* userPanel_ = nullptr;
  QLabel* statusText_ = nullptr;
  bool ready_ = false;
  bool saving_ = false;
  qint64 shownId_ = 0;
  QSize size100_;
};

}  // namespace kesta::client
