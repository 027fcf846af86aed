#pragma once

#include <optional>
// The Notes page of the detail window and the memo windows.
//
// TNotesPage fills the window's Notes page: the notes memo of the current
// note, its author and date, the row of note tabs (1 = oldest, the newest
// rightmost; the discuss and flag notes show their marker picture instead
// of their number) and the buttons Show, Add and Delete. Its notes table
// (TabComments) holds the current request's notes, newest first. A new or
// changed note is saved with the request (the request editor posts it in
// the save's transaction) or, when another note is chosen, in a
// transaction of its own; either way the note's number is taken inside the
// transaction that posts it.
//
// TViewMemoForm is the larger memo window of the description, the notes or
// the resolution: it shows the same text document as the memo, so edits go
// straight into the record.

#include "client/controls/NotesForm.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTabWidget;

namespace kesta::db {
class TTable;
}

namespace kesta::client {

class TProbForm;
class TRequestEditor;
class TWorkData;

class TViewMemoForm : public QMainWindow {
  Q_OBJECT
 public:
  // Shows the memo's document; the caption is the label and the request's
  // ID text (the label alone without one). Saves its place per field.
  TViewMemoForm(TProbForm& form, QPlainTextEdit& memo, const QString& fieldName, QWidget* parent = nullptr);
  ~TViewMemoForm() override;
  void showFor(const QString& label, const QString& idText);
  QPlainTextEdit* editor() const { return view_; }
  // Prints the memo text with the caption as its title (portrait); a
  // failure is shown. False when nothing was printed.
  bool Print();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void followReadOnly();
  TProbForm& form_;
  QPointer<QPlainTextEdit> memo_;
  QPlainTextEdit* view_ = nullptr;
  QString field_;
  QString section_;
};

class TNotesPage : public QObject {
  Q_OBJECT
 public:
  // Builds the page's controls into the (empty) page widget.
  TNotesPage(TProbForm& form, QWidget* page, QTabWidget* pages);
  ~TNotesPage() override;

  db::TTable& comments() const { return *comments_; }

  // Re-reads the notes of the request shown and rebuilds the tabs.
  void refresh();
  // The captions of the Notes and Resolution pages and the note tabs.
  void UpdateTabs();
  // Add Note: the request goes into edit; a new note is started with the
  // pending number (the lowest minus one) and gets the focus.
  void AddComment();
  // Delete Note after asking; the flag or discuss marker of the note is
  // cleared with it.
  void DeleteMemoButtonClick();
  // Chooses note tab index (0 = oldest).
  void ComtabChange(int index);
  // Posts a new or changed note now, in its own transaction (before
  // another note is chosen). False when it could not be (the user was told).
  bool postPending();
  // The memo window of one of the three memos ("_Description",
  // "_Comments", "_Resolution").
  void viewMemoShow(const QString& fieldName);
  void CloseMemos();
  // Shows the note with that number (window notice 8 from the search).
  void showNote(qint64 commentId);
  // Clear: removes the discuss marker (on the discussion note) or the
  // logged-in user's name from the flag note's recipients, after asking.
  // The request is left in edit; the changed note goes with its save.
  void ClearMarkButtonClick();
  // Enables Clear on the request's discussion note and on its flag note
  // while the request is flagged for the logged-in user.
  void refreshClearButton();
  QPushButton* clearButton() const { return clear_; }

 protected:
  // The detail window's notices: a look for changes (6) re-reads the notes
  // when another workstation changed them; notice 8 shows a note.
  bool eventFilter(QObject* watched, QEvent* e) override;

 public:
  QPlainTextEdit* memo() const { return memo_; }
  QTabBar* tabs() const { return tabs_; }
  int noteCount() const { return count_; }
  // After a save or a cancel of the request: the notes are read again when
  // they may differ from what is shown.
  void followTable();

 private:
  void loadNote();
  void textEdited();
  void stateChanged();
  qint64 requestId() const;
  bool logEditing() const;
  qint64 logInt(const char* field) const;

  TProbForm& form_;
  QTabWidget* pages_;
  QWidget* page_;
  std::unique_ptr<db::TTable> comments_;
  QPlainTextEdit* memo_ = nullptr;
  QLabel* noteLabel_ = nullptr;
  QLineEdit* author_ = nullptr;
  QLineEdit* date_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* show_ = nullptr;
  QPushButton* clear_ = nullptr;
  qint64 pending_ = 0;
  qint64 shownFor_ = -1;
  int count_ = 0;
  bool rebuilding_ = false;
  // What the note tabs were last built from; a rebuild from the same is
  // skipped (a request's edit and save change none of it). Cleared by
  // refresh(), which always builds them.
  struct TabsKey {
    qint64 request = -1, discuss = 0, flag = 0;
    int count = -1;
    bool inserting = false;
    bool operator==(const TabsKey&) const = default;
  };
  std::optional<TabsKey> tabsKey_;
  bool notesMayDiffer();
  void setPageCaption(int index, const QString& caption);
  // The note shown was edited, or another note chosen, since the notes
  // were last read: a save or a cancel reads them again.
  bool notesDirty_ = false;
  bool loading_ = false;
  bool hadText_ = false;
  QPointer<TViewMemoForm> memoWindows_[3];
};

}  // namespace kesta::client
