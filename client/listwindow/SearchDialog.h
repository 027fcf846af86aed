#pragma once
// Find and replace over the work requests of a list (the main window's
// current tab): TSearchDialog ("Find" / "Replace") and its progress window
// TProgressForm ("Searching...").
//
// Find walks the list from the current request (Next, Prior) or from an end
// (All From First, All From Last) and moves the list to the first request
// whose field matches. Replace All replaces the whole value of the field in
// every matching request of the list; each request is saved through the
// detail window's save path (TReplaceRun), so rights, field protection,
// lookup lists and record locks hold, and each change has its change row.
// The run can be cancelled between two requests and ends with a summary:
// how many were changed, skipped, and why.

#include "client/data/ReplaceRun.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabBar;

namespace kesta::client {

class TFilterTable;
class TTimForm;
class TZephForm;
class TWorkData;

// A small stay-on-top window with a progress bar and "Cancel"; shown only
// when the work lasts longer than half a second.
class TProgressForm : public QDialog {
  Q_OBJECT
 public:
  explicit TProgressForm(QWidget* parent = nullptr);
  void Start(int maximum);
  // Moves the bar (the window appears once 500 ms have passed) and lets
  // the window loop run; false once Cancel was pressed.
  bool Step(int position);
  void Finish();
  bool Cancelled() const { return cancelled_; }
  // Shows the window at once (tests, and long runs known in advance).
  void ShowNow();

 private:
  QProgressBar* bar_;
  QPushButton* cancel_;
  QElapsedTimer clock_;
  bool cancelled_ = false;
  int lastPercent_ = -1;
};

class TSearchDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TSearchDialog(QWidget* owner = nullptr);
  ~TSearchDialog() override;

  // Who may replace: users whose permissions allow administration.
  std::function<bool()> mayReplace;
  // The right to edit work requests and the user's ID, for the saves.
  std::function<bool()> mayEditRecords;
  std::function<QString()> userName;
  // The list moved to a found request (the owner selects its row).
  std::function<void(qint64 id)> onFound;
  // After a replace run changed requests (the owner refreshes its list).
  std::function<void()> afterReplace;

  // Fills "Look In" from the list's fields, selects the field, shows the
  // Find or Replace page and the dialog (not modal).
  void Open(TFilterTable* list, const QString& fieldName, bool replacePage);

  // The commands ("&Find", "Replace &All"); usable without showing.
  bool Find();
  ReplaceSummary ReplaceAll();

  // Search settings, as the controls hold them.
  SearchSpec search() const;
  QString fieldName() const;
  void setFieldName(const QString& name);
  void setSearchText(const QString& text);
  void setReplaceText(const QString& text);
  // "Next", "Prior", "All From First", "All From Last".
  void setDirection(int index);
  void setMatch(bool matchCase, bool matchWhole, bool matchNot);
  // Shows the Find (false) or Replace (true) page.
  void setReplacePage(bool replacePage);
  // True once Open gave the dialog a list and a field.
  bool isSetUp() const;

  // Why replacing is refused for the user or the field (empty: allowed).
  QString replaceRefusal() const;
  QString message() const;
  TProgressForm* progressForm() const { return progress_; }

 private:
  void buildControls();
  void pageChanged();
  void fieldChanged();
  void updateCaption();
  void setMessage(const QString& text);
  std::vector<qint64> listIds();
  bool ensureEditor();

  QPointer<TFilterTable> list_;
  QTabBar* pages_ = nullptr;
  QComboBox* searchText_ = nullptr;
  QComboBox* direction_ = nullptr;
  QComboBox* lookIn_ = nullptr;
  QComboBox* useList_ = nullptr;
  QCheckBox* matchCase_ = nullptr;
  QCheckBox* matchWhole_ = nullptr;
  QCheckBox* matchNot_ = nullptr;
  QPlainTextEdit* message_ = nullptr;
  QLabel* replaceLabel_ = nullptr;
  QComboBox* replaceText_ = nullptr;
  QPushButton* find_ = nullptr;
  QPushButton* replace_ = nullptr;
  QPushButton* replaceAll_ = nullptr;
  TProgressForm* progress_ = nullptr;
  bool running_ = false;
  qint64 lastFound_ = 0;

  std::unique_ptr<TWorkData> work_;
  std::unique_ptr<db::TTable> log_;
  std::unique_ptr<TRequestEditor> editor_;
};

// A window's search commands: the window's one dialog (made on first use)
// on the list and field the window names (TZephForm::searchList,
// searchFieldName); a found request is shown by the window. "Find Next"
// and "Find Prior" repeat the last search without showing the dialog once
// it has been set up, and open it otherwise.
enum class SearchCommand { Find, FindNext, FindPrior, Replace };
TSearchDialog* showFormSearch(TZephForm& form, SearchCommand command);

// The main window's "&Find..." and "&Replace...": the current tab's list
// and the field of the grid's current column.
TSearchDialog* showSearchDialog(TTimForm& main, bool replacePage);

// Makes the search commands of the windows that build them as not yet
// available (the detail window's "&Find...", "Find &Next", "Find &Prior",
// "&Replace...") open the search of that window.
void installRecordSearch();

}  // namespace kesta::client
