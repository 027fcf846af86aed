#pragma once
// TTextPopupMenu ("MyPopupTextMenu"): the right-button menu of the
// data-bound edits, lookup combos and memos of every window. Undo, Cut,
// Copy, Paste, Delete and Select All act on the control; memos add Copy To
// File and Paste From File; Usage Notes shows the field's usage notes (for
// lookup combos and the fields of the window's main table); Field Setup
// opens the combo's value list and Rules Setup the rules editor on the
// field, when the window offers them. The items are enabled afresh each
// time the menu opens.
//
// Every labelled data control gets the menu when it is made; other text
// controls that show a field (the notes memo of the detail window) are
// attached with the data set and field they show. Each window has one menu,
// made on first use as a child of the window.
//
// The value lists and the rules editor live in modules above this one:
// they install their openers (installLookupForm, TRulesForm::install).

#include <QMenu>
#include <QPointer>
#include <QString>
#include <functional>

namespace kesta::db {
class TTable;
}

namespace kesta::client {

// The field a command of the menu acts on.
struct TTextPopupField {
  QWidget* control = nullptr;
  QWidget* window = nullptr;
  db::TTable* dataSet = nullptr;
  QString tableName;  // the data set's table name
  QString fieldName;
  QString label;      // the field's display label
  QString text;       // the control's text
};

class TTextPopupMenu : public QMenu {
  Q_OBJECT
 public:
  // What a text control that is no data control shows.
  struct Source {
    std::function<db::TTable*()> dataSet;
    QString fieldName;
  };
  // Gives a control the menu: a data control shows its own field, any
  // other text control the source's.
  static void attach(QWidget* control);
  static void attach(QWidget* control, Source source);
  static bool attached(const QWidget* control);
  // The window's own Delete for a control, in place of the menu's (the
  // notes memo deletes its note).
  static void setDeleteHandler(QWidget* control, std::function<void()> run);
  // The question of Delete on a memo ("Delete Note?" unless set).
  static void setDeleteQuestion(QWidget* control, const QString& text);
  // Whether the window offers "Field Setup..." and "Rules Setup...".
  static void setWindowOffers(QWidget* window, bool fieldSetup, bool rulesSetup);

  // Openers of the value list and of the rules editor on a field.
  using FieldCommand = std::function<void(const TTextPopupField&)>;
  static void setFieldSetupOpener(FieldCommand opener);
  static void setRulesSetupOpener(FieldCommand opener);
  static bool hasFieldSetupOpener();
  static bool hasRulesSetupOpener();
  // The file dialogs of Copy To File and Paste From File: the parent, save
  // or open, the filter and the default extension; an empty name cancels.
  // Tests install a chooser; the previous one is returned.
  using FileChooser = std::function<QString(QWidget* parent, bool save, const QString& filter, const QString& defaultExt)>;
  static FileChooser setFileChooser(FileChooser chooser);
  static constexpr const char* kFileFilter = "Text Files (*.txt);;All Files (*)";

  // The menu of the control's window (made on first use).
  static TTextPopupMenu* of(QWidget* control);
  // Sets the items up for the control; false, and the menu does not open,
  // when the control shows no data set.
  bool prepare(QWidget* control);
  // prepare, then shows the menu at the global position.
  bool popupFor(QWidget* control, const QPoint& globalPos);

  QWidget* control() const { return control_; }
  // The field of the control the menu was prepared for.
  TTextPopupField field() const;
  // An item by its object name ("PopUndo", "PopCut", "PopCopy", "PopPaste",
  // "PopDelete", "PopSelectAll", "PopCopyToFile", "PopPasteFromFile",
  // "PopUsageNotes", "PopFieldSetup", "PopRulesSetup").
  QAction* item(const char* name) const;

  // The commands (on the control the menu was prepared for).
  void DeleteText();
  void CopyToFile();
  void PasteFromFile();
  void ShowUsageNotes();
  void FieldSetup();
  void RulesSetup();

 private:
  explicit TTextPopupMenu(QWidget* window);
  QAction* add(const QString& text, const char* name, const QString& hint, int helpContext,
               const QKeySequence& key, void (TTextPopupMenu::*run)());
  void undo();
  void cut();
  void copy();
  void paste();
  void selectAll();
  db::TTable* dataSet() const;
  QString fieldName() const;
  bool isMemo() const;
  bool isCombo() const;
  bool controlReadOnly() const;
  bool mainTableField() const;

  QPointer<QWidget> control_;
  QAction* undo_ = nullptr;
  QAction* cut_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* paste_ = nullptr;
  QAction* delete_ = nullptr;
  QAction* selectAll_ = nullptr;
  QAction* fileSeparator_ = nullptr;
  QAction* copyToFile_ = nullptr;
  QAction* pasteFromFile_ = nullptr;
  QAction* setupSeparator_ = nullptr;
  QAction* usageNotes_ = nullptr;
  QAction* fieldSetup_ = nullptr;
  QAction* rulesSetup_ = nullptr;
};

}  // namespace kesta::client
