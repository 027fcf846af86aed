/*
 * Shows, adds, edits and deletes the notes of a request, one at a time, with a tab for each.
 * TNotesPage keeps a table of its own, limited by a range to the request in shownFor_: refresh()
 * reads it, loadNote() puts the current row into the controls and UpdateTabs() derives captions,
 * tabs and buttons. Signals of the request's data source and the user's clicks drive these steps.
 * Rows run newest first but tabs oldest first, so positions are converted between the two.
 * TViewMemoForm is a second view on the document of a memo.
 */
#include "client/detail/NotesPage.h"

#include "client/controls/MemoCommands.h"
#include "client/data/WriteSupport.h"

#include "client/data/FilterTable.h"
#include "client/data/Names.h"
#include "client/data/Notes.h"
#include "client/data/RequestSave.h"
#include "client/data/WorkData.h"
#include "client/detail/AttentionForm.h"
#include "client/detail/MarkerLogic.h"
#include "client/detail/ProbForm.h"
#include "client/preferences/WindowPlacement.h"
#include "client/reports/ExportEntry.h"
#include "client/startup/AppState.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "platform/base/QtError.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/os/Clock.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/msg/WindowNotice.h"
#include "platform/ui/FontChoice.h"
#include "platform/ui/Help.h"
#include "platform/ui/PrintService.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace kesta::client {
namespace {

bool editingState(const db::TTable& t) {
  return t.Active() && (t.State() == db::TDataSetState::Edit || t.State() == db::TDataSetState::Insert);
}

// Without a permission object the answer is no.
bool mayEditRecords() { return app().permission && app().permission->has(right::EditRecords); }

// Names other than the first two share slot 2. viewMemoShow keeps one window per slot and reuses
// it, so a further memo field would need a slot of its own.
int memoSlot(const QString& field) {
  if (field.compare(QStringLiteral("_Description"), Qt::CaseInsensitive) == 0) return 0;
  if (field.compare(QStringLiteral("_Comments"), Qt::CaseInsensitive) == 0) return 1;
  return 2;
}

}  // namespace

// ---- TViewMemoForm ------------------------------------------------------------------------------

TViewMemoForm::TViewMemoForm(TProbForm& form, QPlainTextEdit& memo, const QString& fieldName, QWidget* parent)
    : QMainWindow(parent), form_(form), memo_(&memo), field_(fieldName), section_(memoWindowSection(fieldName)) {
  setObjectName(QStringLiteral("ViewMemoForm"));
  // Closing hides the window and keeps the object, so viewMemoShow can show it again; CloseMemos
  // deletes it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  view_ = new QPlainTextEdit(this);
  view_->setObjectName(QStringLiteral("DBMemo"));
  // The same document as the window's memo: every edit goes straight into it.
  view_->setDocument(memo.document());
  setCentralWidget(view_);
  // Saving from here saves the whole request through its own window, which is brought back first
  // if it is minimised or hidden.
  addMemoCommands(*this, *view_, [this] {
    if (form_.isMinimized()) form_.showNormal();
    if (!form_.isVisible()) form_.show();
    form_.SaveButtonClick();
  }, [this] { Print(); });
  // For the notes memo the order of connection matters: TNotesPage connected to this signal in its
  // constructor, before a memo window could exist, and Qt calls slots in that order. The memo's
  // read-only flag is therefore already set when it is copied here.
  connect(&form.dataLog(), &db::TDataSource::stateChange, this, [this] { followReadOnly(); });
  // The size comes before restorePlacement, so that it is the starting size and does not override
  // a restored one.
  resize(400, 350);
  restorePlacement(*this, section_);
  readControlFont(section_, *view_);
}

TViewMemoForm::~TViewMemoForm() = default;

// Read-only belongs to a view and not to the shared document, so it must be copied from the memo.
// The button colour appears when the memo is read-only while the request is being edited; in other
// cases the normal background is used.
void TViewMemoForm::followReadOnly() {
  if (!memo_) return;
  view_->setReadOnly(memo_->isReadOnly());
  QPalette p = view_->palette();
  p.setColor(QPalette::Base, memo_->isReadOnly() && TZephForm::IsEditing(&form_.log()) ? palette().color(QPalette::Button)
                                                                         : palette().color(QPalette::Base));
  view_->setPalette(p);
}

void TViewMemoForm::showFor(const QString& label, const QString& idText) {
  setWindowTitle(idText.isEmpty() ? label : label + QLatin1Char(' ') + idText);
  followReadOnly();
  show();
  raise();
}

bool TViewMemoForm::Print() {
  // The memo as it shows (typing not yet in the field included), the
  // window caption as the title, on a portrait page.
  ui::PrintService::instance().setOrientation(QPageLayout::Portrait);
  db::TTable& log = form_.log();
  TExportEntry entry;
  QString error;
  if (entry.Print(windowTitle(), view_->toPlainText(), log.Active() ? log.FindField(fieldName(field_)) : nullptr, this,
                  &error))
    return true;
  // A failure without an error text returns false and shows no message.
  if (!error.isEmpty()) ui::messageBox(QStringLiteral("Print"), error, ui::MsgIcon::Error, ui::OK);
  return false;
}

void TViewMemoForm::closeEvent(QCloseEvent* e) {
  savePlacement(*this, section_);
  saveControlFont(section_, *view_);
  QMainWindow::closeEvent(e);
}

// ---- TNotesPage ---------------------------------------------------------------------------------

TNotesPage::TNotesPage(TProbForm& form, QWidget* page, QTabWidget* pages)
    : QObject(page), form_(form), pages_(pages), page_(page) {
  // notesPageOf looks for this name, and installRequestPages takes a hit as a sign that the pages
  // are installed.
  setObjectName(QStringLiteral("NotesPageLogic"));
  comments_ = std::make_unique<db::TTable>();
  comments_->setObjectName(QStringLiteral("TabComments"));
  comments_->DatabaseName = app().logAlias;
  comments_->TableName = app().table(QStringLiteral("LogCmt"));
  comments_->AutoCalcFields = false;
  // Edits and deletes keep their original values for the change log.
  form.workData().attachSideTable(*comments_);

  auto* v = new QVBoxLayout(page);
  noteLabel_ = new QLabel(QStringLiteral("Note for Request"), page);
  noteLabel_->setObjectName(QStringLiteral("NoteLabel"));
  v->addWidget(noteLabel_);
  memo_ = new QPlainTextEdit(page);
  memo_->setObjectName(QStringLiteral("Com_COMMENT"));
  memo_->setReadOnly(true);
  v->addWidget(memo_, 1);
  tabs_ = new QTabBar(page);
  tabs_->setObjectName(QStringLiteral("Comtab"));
  tabs_->setShape(QTabBar::RoundedSouth);
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  v->addWidget(tabs_);
  auto* row = new QHBoxLayout();
  author_ = new QLineEdit(page);
  author_->setObjectName(QStringLiteral("Com_UPDATED_BY"));
  author_->setReadOnly(true);
  date_ = new QLineEdit(page);
  date_->setObjectName(QStringLiteral("Com_DATE"));
  date_->setReadOnly(true);
  row->addWidget(author_);
  row->addWidget(date_);
  row->addStretch(1);
  auto button = [&](const QString& name, const QString& text, const QString& hint) {
    auto* b = new QPushButton(text, page);
    b->setObjectName(name);
    b->setToolTip(hint);
    row->addWidget(b);
    return b;
  };
  show_ = button(QStringLiteral("ShowNote"), QStringLiteral("Show"), QStringLiteral("Show the note in a window of its own"));
  add_ = button(QStringLiteral("AddNoteButton"), QStringLiteral("Add"), QStringLiteral("Add Note"));
  delete_ = button(QStringLiteral("DeleteNoteButton"), QStringLiteral("Delete"), QStringLiteral("Delete Note"));
  clear_ = button(QStringLiteral("ClearMarkButton"), QStringLiteral("Clear"), QStringLiteral("Clear Discuss or Flag marker"));
  clear_->setEnabled(false);
  QPushButton* help = button(QStringLiteral("NotesHelp"), QStringLiteral("Help"), QStringLiteral("Help"));
  v->addLayout(row);

  connect(add_, &QPushButton::clicked, this, [this] { AddComment(); });
  connect(delete_, &QPushButton::clicked, this, [this] { DeleteMemoButtonClick(); });
  connect(clear_, &QPushButton::clicked, this, [this] { ClearMarkButtonClick(); });
  connect(show_, &QPushButton::clicked, this, [this] { viewMemoShow(QStringLiteral("_Comments")); });
  connect(help, &QPushButton::clicked, this, [] { ui::openHelp(0); });
  // The signal also fires while UpdateTabs removes, adds and selects tabs. Without the flag,
  // rebuilding the tabs would post the current note and move the table.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int i) {
    if (!rebuilding_) ComtabChange(i);
  });
  // loadNote() fills the memo by program; without the flag, showing a note would mark it as
  // changed and write its text back.
  connect(memo_, &QPlainTextEdit::textChanged, this, [this] {
    if (!loading_) textEdited();
  });
  connect(&form.dataLog(), &db::TDataSource::stateChange, this, [this] { stateChanged(); });
  connect(&form.dataLog(), &db::TDataSource::dataChange, this, [this](db::TField* f) {
    // A change of a single field, or a signal for the request already shown, is no move to another
    // request.
    if (f || requestId() == shownFor_) return;
    // A note written without editing the request is kept when another
    // request is shown.
    if (comments_->Active() && comments_->State() == db::TDataSetState::Insert && !logEditing()) {
      // shownFor_ still names the request the note was written for, while requestId() already
      // gives the new one. The note must be posted before refresh(), which moves shownFor_ on and
      // cancels an open insert.
      const qint64 shown = shownFor_;
      QString error;
      if (!postNote(form_.workData(), *comments_, shown, app().login.userId, &error))
        ui::messageBox(QStringLiteral("Notes"), error, ui::MsgIcon::Error, ui::OK);
    }
    refresh();
  });
  if (pages_) pages_->setTabEnabled(pages_->indexOf(page_), true);
  form.installEventFilter(this);
}

TNotesPage::~TNotesPage() {
  CloseMemos();
  // An exception leaving a destructor would end the program, so a failing cancel or close is
  // swallowed. A note not yet posted is dropped here.
  try {
    if (comments_->Active()) {
      if (editingState(*comments_)) comments_->Cancel();
      comments_->Close();
    }
  } catch (...) {
  }
}

qint64 TNotesPage::requestId() const { return form_.shownId(); }

// A request being inserted does not count: only the Edit state gives true.
bool TNotesPage::logEditing() const {
  const db::TTable& log = form_.log();
  return log.Active() && log.State() == db::TDataSetState::Edit;
}

// A closed table, a missing field and a null give 0, which is also the value written when a marker
// is cleared, so callers can read 0 as "no such note".
qint64 TNotesPage::logInt(const char* field) const {
  db::TTable& log = form_.log();
  db::TField* f = log.Active() ? log.FindField(fieldName(QString::fromLatin1(field))) : nullptr;
  return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

// Cancels an edit still open in comments_, so a caller that wants to keep the typing must post it
// first, as ComtabChange does through postPending(). shownFor_ is set even if reading fails; the
// failure is traced and the page shows what the table then gives.
void TNotesPage::refresh() {
  const qint64 id = requestId();
  shownFor_ = id;
  try {
    if (!comments_->Active()) {
      // The editor's edit and cancel reach the notes through it.
      form_.editor().comments = comments_.get();
      if (!openTable(*comments_)) return;
    }
    if (editingState(*comments_)) comments_->Cancel();
    // Equal ends limit the table to the rows of this request; First() then stands on the newest
    // note.
    comments_->SetRange({idValue(id)}, {idValue(id)});
    comments_->First();
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Notes"), errorText(e));
  }
  loadNote();
  // Without a key UpdateTabs() cannot take the tabs for unchanged, so they are built again even if
  // the count is the same.
  tabsKey_.reset();
  notesDirty_ = false;
  UpdateTabs();
  // What was read is what the table held: a later check of the table
  // answers for changes after this one.
  try {
    if (comments_->Active()) comments_->checkTableChanged();
  } catch (const std::exception&) {
  }
}

void TNotesPage::loadNote() {
  loading_ = true;
  // A new note counts although it is not stored yet. The text helper below looks into the row and
  // is called only when there is one.
  const bool any = comments_->Active() && (comments_->State() == db::TDataSetState::Insert || !comments_->IsEmpty());
  auto text = [this](const char* name) {
    db::TField* f = comments_->FindField(fieldName(QString::fromLatin1(name)));
    return f ? f->DisplayText() : QString();
  };
  memo_->setPlainText(any ? text("_Comments") : QString());
  // The starting point for textEdited(), which updates the tabs only when the memo turns from
  // empty to filled or back.
  hadText_ = !memo_->toPlainText().isEmpty();
  author_->setText(any ? text("_UPDATED_BY") : QString());
  date_->setText(any ? text("_Comment_Date") : QString());
  // A new note can be typed at once, a stored one only while the request is in edit.
  memo_->setReadOnly(!(any && (logEditing() || comments_->State() == db::TDataSetState::Insert)));
  loading_ = false;
}

// In doubt the answer is true, as an extra reading does less harm than showing old notes. The
// cheap tests come first, so the table is asked only if they leave the question open.
bool TNotesPage::notesMayDiffer() {
  if (notesDirty_ || requestId() != shownFor_ || !comments_->Active()) return true;
  try {
    return comments_->checkTableChanged();
  } catch (const std::exception&) {
    return true;
  }
}

// refreshDetailParts calls this after a change of the request. It waits while the request or a
// note is in edit, because refresh() would cancel the typing.
void TNotesPage::followTable() {
  const db::TTable& log = form_.log();
  if (!log.Active() || log.State() != db::TDataSetState::Browse) return;
  if (comments_->Active() && editingState(*comments_)) return;
  if (notesMayDiffer()) refresh();
}

void TNotesPage::stateChanged() {
  const db::TTable& log = form_.log();
  if (!log.Active()) return;
  bool tabsDone = false;
  if (log.State() == db::TDataSetState::Browse) {
    // After a save or a cancel the notes are read again when they may
    // differ from what is shown: another request, a note edited or chosen
    // meanwhile (a new note has its number now, a cancelled one goes), or
    // the notes table written since. Reading them builds the tabs.
    if ((!editingState(*comments_) || requestId() != shownFor_) && notesMayDiffer()) {
      refresh();
      tabsDone = true;
    }
  }
  const bool inserting = comments_->Active() && comments_->State() == db::TDataSetState::Insert;
  // The same rule as in loadNote(), applied again because the request may have entered or left its
  // edit with the same note on show.
  memo_->setReadOnly(!(inserting || (logEditing() && comments_->Active() && !comments_->IsEmpty())));
  if (!tabsDone) UpdateTabs();
}

void TNotesPage::textEdited() {
  notesDirty_ = true;
  if (!comments_->Active()) return;
  if (!logEditing() && comments_->State() != db::TDataSetState::Insert) return;
  try {
    // The first change to a stored note takes its row into edit. From then on each change puts the
    // whole text into the field, so posting needs no separate step to collect it from the memo.
    if (comments_->State() == db::TDataSetState::Browse) {
      if (comments_->IsEmpty()) return;
      comments_->Edit();
    }
    comments_->FieldByName(fieldName(QStringLiteral("_Comments")))->setAsString(memo_->toPlainText());
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Notes"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  // The count in the caption changes when a new note gets its first text
  // or loses its last.
  const bool hasText = !memo_->toPlainText().isEmpty();
  if (hasText != hadText_) {
    hadText_ = hasText;
    UpdateTabs();
  }
}

// A page's caption set only when it changes: each setting lays out the
// whole tab bar again, and the captions are set on every change of state.
void TNotesPage::setPageCaption(int index, const QString& caption) {
  if (pages_->tabText(index) != caption) pages_->setTabText(index, caption);
}

void TNotesPage::UpdateTabs() {
  if (rebuilding_ || !pages_) return;
  // ComtabChange and nested calls are held off until the flag is cleared near the end. An early
  // return added in between would leave the tabs deaf to clicks.
  rebuilding_ = true;
  db::TTable& log = form_.log();
  // 1. The Resolution page: " label " or " label - none ", keeping a
  // required mark.
  if (QWidget* res = pages_->findChild<QWidget*>(QStringLiteral("ResolutionPage"))) {
    const int i = pages_->indexOf(res);
    // A missing field is treated like an empty one, which gives " Resolution - none ".
    db::TField* f = log.Active() ? log.FindField(fieldName(QStringLiteral("_Resolution"))) : nullptr;
    const QString label = f && !f->DisplayLabel.isEmpty() ? f->DisplayLabel : QStringLiteral("Resolution");
    const QString mark = pages_->tabText(i).startsWith(QLatin1Char('*')) ? QStringLiteral("*") : QString();
    const bool empty = !f || f->AsString().isEmpty();
    const QString caption = empty ? QString(QLatin1Char(' ') + label + QStringLiteral(" - none "))
                                  : QString(QLatin1Char(' ') + label + QLatin1Char(' '));
    setPageCaption(i, mark + caption);
  }
  // 2. The count; a note being written counts.
  const bool inserting = comments_->Active() && comments_->State() == db::TDataSetState::Insert;
  int n = 0;
  try {
    if (comments_->Active()) n = inserting ? 0 : comments_->RecordCount();
    if (inserting) {
      // The rows without the one being inserted.
      auto count = std::make_unique<db::TTable>();
      count->DatabaseName = comments_->DatabaseName;
      count->TableName = comments_->TableName;
      count->AutoCalcFields = false;
      count->Open();
      count->SetRange({idValue(shownFor_)}, {idValue(shownFor_)});
      n = count->RecordCount();
    }
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Notes"), errorText(e));
  }
  count_ = n;
  // A new note enters the caption once the memo has the focus or holds text. With three stored
  // notes and an untouched new one the caption is " Notes - 3 ", and after the first character "
  // Notes - 4 ".
  const int shownCount = n + (inserting && (memo_->hasFocus() || !memo_->toPlainText().isEmpty()) ? 1 : 0);
  setPageCaption(pages_->indexOf(page_), QStringLiteral(" Notes - ") + QString::number(shownCount) + QLatin1Char(' '));
  // 3. The tabs, oldest first; markers for the discuss and flag notes.
  const qint64 discuss = logInt("_Discuss_Cmt"), flag = logInt("_Flag_Cmt");
  // These values decide which tabs exist and which icons they carry. While they and the number of
  // tabs stay the same, the scan of the table below is saved, which matters because this runs on
  // each change of state.
  const TabsKey key{shownFor_, discuss, flag, n, inserting};
  const bool sameTabs = tabsKey_ == key && tabs_->count() == n + (inserting ? 1 : 0);
  tabsKey_ = key;
  if (!sameTabs) while (tabs_->count() > 0) tabs_->removeTab(0);
  QList<qint64> numbers;
  if (!sameTabs && comments_->Active() && n > 0) {
    try {
      auto scan = std::make_unique<db::TTable>();  // TabCmts
      scan->DatabaseName = comments_->DatabaseName;
      scan->TableName = comments_->TableName;
      scan->AutoCalcFields = false;
      scan->Open();
      scan->SetRange({idValue(shownFor_)}, {idValue(shownFor_)});
      db::TField* number = scan->FieldByName(fieldName(QStringLiteral("_COMMENT_ID")));
      // Walking from the last row up collects the oldest note first, so position 0 gets the
      // caption " 1 ". Stopping at n keeps the tabs in line with the count taken above if rows
      // have been added since.
      for (scan->Last(); !scan->Bof(); scan->Prior()) {
        numbers << number->AsLargeInt();
        if (numbers.size() >= n) break;
      }
    } catch (const std::exception& e) {
      ui::trace(QStringLiteral("Notes"), errorText(e));
    }
  }
  auto marker = [this, discuss, flag](int tab, qint64 number) {
    // Only negative note numbers can match, so a marker field holding 0 puts no icon on a tab. The
    // flag is tested first and wins if both fields name the same note.
    if (number < 0 && number == flag) {
      tabs_->setTabIcon(tab, tabs_->style()->standardIcon(QStyle::SP_MessageBoxWarning));
      tabs_->setTabText(tab, QString());
      tabs_->setTabToolTip(tab, QStringLiteral("Flag"));
    } else if (number < 0 && number == discuss) {
      tabs_->setTabIcon(tab, tabs_->style()->standardIcon(QStyle::SP_MessageBoxQuestion));
      tabs_->setTabText(tab, QString());
      tabs_->setTabToolTip(tab, QStringLiteral("Discuss"));
    }
  };
  for (int k = 1; k <= numbers.size(); ++k) {
    const int t = tabs_->addTab(QLatin1Char(' ') + QString::number(k) + QLatin1Char(' '));
    marker(t, numbers.at(k - 1));
  }
  if (inserting && !sameTabs) {
    const int t = tabs_->addTab(QLatin1Char(' ') + QString::number(numbers.size() + 1) + QLatin1Char(' '));
    // The temporary number is compared too, so a new note that the request already refers to shows
    // its icon before it is saved.
    marker(t, pending_);
  }
  // 4. Delete.
  delete_->setEnabled((n > 0 || inserting) && mayEditRecords());
  // Apart from the edit right, these are the conditions AddComment() tests again, where it beeps
  // if they fail.
  add_->setEnabled(mayEditRecords() && log.Active() && log.State() != db::TDataSetState::Insert && !log.IsEmpty());
  const bool standalone = inserting && !logEditing();
  add_->setText(standalone ? QStringLiteral("Save") : QStringLiteral("Add"));
  add_->setToolTip(standalone ? QStringLiteral("Save Note") : QStringLiteral("Add Note"));
  show_->setEnabled(log.Active() && log.State() != db::TDataSetState::Insert);
  // 5. The selected tab: the current note (the newest is the rightmost).
  int selected = -1;
  if (inserting) {
    selected = tabs_->count() - 1;
  } else if (n > 0) {
    // Row 1 is the newest and belongs on the right: with five notes, row 1 gives tab 4 and row 5
    // gives tab 0. The limits below catch a row number outside 1 to n.
    selected = n - comments_->RecNo();
    if (selected >= n) selected = n - 1;
    if (selected < 0) selected = 0;
  }
  // Must come before rebuilding_ is cleared, or the selection would be handled like a click. An
  // index of -1 leaves no tab selected.
  tabs_->setCurrentIndex(selected);
  // 6. The memo's label.
  noteLabel_->setText(selected < 0 ? QStringLiteral("Note for Request")
                                   : QStringLiteral("Note ") + QString::number(selected + 1) + QStringLiteral(" of Request"));
  rebuilding_ = false;
  refreshClearButton();
}

void TNotesPage::refreshClearButton() {
  bool on = false;
  try {
    const db::TTable& log = form_.log();
    const bool onNote = comments_->Active() && comments_->State() != db::TDataSetState::Insert && !comments_->IsEmpty();
    // FindField gives null for a column the table lacks, and the button then stays off instead of
    // an exception being raised by FieldByName.
    if (onNote && log.Active() && comments_->FindField(fieldName(QStringLiteral("_Comment_Type"))) &&
        log.FindField(fieldName(QStringLiteral("_Flag_Cmt")))) {
      const int type = comments_->FieldByName(fieldName(QStringLiteral("_Comment_Type")))->AsInteger();
      const qint64 number = comments_->FieldByName(fieldName(QStringLiteral("_COMMENT_ID")))->AsLargeInt();
      // Type and number must both fit: the current note has to be the one the request refers to.
      // For a flag, _Flag must also be above 0.
      on = (type == detail::kDiscussNote && number == logInt("_Discuss_Cmt")) ||
           (type == detail::kFlagNote && logInt("_Flag") > 0 && number == logInt("_Flag_Cmt"));
    }
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Notes"), errorText(e));
  }
  clear_->setEnabled(on);
}

// The two markers are cleared differently. Discuss resets fields of the request and leaves the
// note alone; a flag loses the user's name from the note's recipients, and the request's reference
// goes only when no name is left.
void TNotesPage::ClearMarkButtonClick() {
  if (!comments_->Active() || comments_->State() == db::TDataSetState::Insert || comments_->IsEmpty()) return;
  db::TTable& log = form_.log();
  // A stored field of the request (a calculated one follows from the others).
  auto setStored = [&log](const char* name, const QVariant& value) {
    const QString n = fieldName(QString::fromLatin1(name));
    db::TField* f = log.FindField(n);
    if (!f || log.hasCalculatedField(n)) return;
    if (value.isNull()) f->Clear();
    else f->setAsInteger(value.toLongLong());
  };
  try {
    const int type = comments_->FieldByName(fieldName(QStringLiteral("_Comment_Type")))->AsInteger();
    const qint64 number = comments_->FieldByName(fieldName(QStringLiteral("_COMMENT_ID")))->AsLargeInt();
    if (type == detail::kDiscussNote && number == logInt("_Discuss_Cmt")) {
      if (ui::messageBox(QStringLiteral("Confirm Remove Discuss"),
                         QStringLiteral("Do you want to remove the discuss marker from the current note?"),
                         ui::MsgIcon::Question, ui::Yes | ui::No) == ui::Yes) {
        // EditButtonClick() may fail to open the edit, so the state is tested again before
        // anything is changed.
        if (!logEditing()) form_.EditButtonClick();
        if (logEditing()) {
          setStored("_DISCUSS_BY", QVariant());
          setStored("_Discuss_Cmt", 0);
          setStored("_Discuss", 0);
        }
      }
    } else if (number == logInt("_Flag_Cmt")) {
      if (ui::messageBox(QStringLiteral("Confirm Remove Flag"),
                         QStringLiteral("Do you want to remove your name from the flagged user list?"),
                         ui::MsgIcon::Question, ui::Yes | ui::No) == ui::Yes) {
        if (!logEditing()) form_.EditButtonClick();
        if (logEditing()) {
          const auto& who = form_.editor().user.userName;
          // The editor's user callback may be unset; the login id then stands in.
          const QString user = who ? who() : app().login.userId;
          db::TField* recipients = comments_->FieldByName(fieldName(QStringLiteral("_Recipients")));
          QStringList names;
          for (const QString& line : recipients->AsString().split(QRegularExpression(QStringLiteral("[\r\n]+")),
                                                                   Qt::SkipEmptyParts))
            if (!line.trimmed().isEmpty()) names << line.trimmed();
          // The pattern is escaped and anchored, so the whole name must match regardless of case:
          // "ann" finds "ANN" but not "ANNA". An empty user name finds nothing.
          const int at = user.isEmpty() ? -1 : int(names.indexOf(QRegularExpression(
                                                   QRegularExpression::anchoredPattern(QRegularExpression::escape(user)),
                                                   QRegularExpression::CaseInsensitiveOption)));
          if (at >= 0) {
            names.removeAt(at);
            notesDirty_ = true;
            if (comments_->State() == db::TDataSetState::Browse) comments_->Edit();
            db::TField* text = comments_->FieldByName(fieldName(QStringLiteral("_Comments")));
            const QString writer = comments_->FieldByName(fieldName(QStringLiteral("_UPDATED_BY")))->AsString();
            // One name per line is the form detail::isRecipient reads.
            recipients->setAsString(names.join(QStringLiteral("\r\n")));
            // The heading is rebuilt from the names that remain: taking A from A and B leaves "---
            // [B flagged by W] ---", and taking B as well leaves "--- [Flagged by W] ---".
            text->setAsString(detail::withHeading(text->AsString(), detail::flagHeading(names, writer)));
            if (names.isEmpty()) setStored("_Flag_Cmt", 0);
            // The field was changed behind the memo, which must be loaded again before the user
            // types, as textEdited() would write the old text back over it.
            loadNote();
          }
        }
      }
    }
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Notes"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  UpdateTabs();
  refreshMarkerPanels(form_);
  refreshClearButton();
}

void TNotesPage::AddComment() {
  db::TTable& log = form_.log();
  if (!log.Active() || log.IsEmpty() || log.State() == db::TDataSetState::Insert) {
    QApplication::beep();
    return;
  }
  if (!comments_->Active()) refresh();
  notesDirty_ = true;
  if (comments_->State() == db::TDataSetState::Insert) {
    // A note written while the request is not edited is saved by the same
    // button ("Save"), in a transaction of its own; the request's record
    // lock is not needed for it, so another workstation may be editing the
    // request meanwhile.
    if (!logEditing()) {
      postPending();
      refresh();
    } else {
      memo_->setFocus();
    }
    return;
  }
  // A changed note is kept first; an untouched one lets its edit go.
  if (!postPending()) return;
  try {
    comments_->First();
    const qint64 c = comments_->IsEmpty() ? 0 : comments_->FieldByName(fieldName(QStringLiteral("_COMMENT_ID")))->AsLargeInt();
    // Temporary numbers are negative and run downwards from the first row: after -3 comes -4, and
    // with no notes, or a first number of 7, it is -1.
    pending_ = std::min<qint64>(c, 0) - 1;
    comments_->Insert();
    comments_->FieldByName(fieldName(QStringLiteral("_ID")))->setAsInteger(requestId());
    comments_->FieldByName(fieldName(QStringLiteral("_COMMENT_ID")))->setAsInteger(pending_);
    comments_->FieldByName(fieldName(QStringLiteral("_Comment_Date")))->setAsDateTime(os::toDaySerial(os::now()));
    comments_->FieldByName(fieldName(QStringLiteral("_UPDATED_BY")))->setAsString(app().login.userId);
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Notes"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return;
  }
  if (pages_) pages_->setCurrentWidget(page_);
  // Needs the author and date set above, as it copies them into the controls and opens the memo
  // for typing.
  loadNote();
  // The focus comes before UpdateTabs(), because an empty new note counts in the page caption only
  // when the memo has it.
  memo_->setFocus();
  UpdateTabs();
}

// True also when nothing was open. After false the note is still in edit with its text, so callers
// must not move the table. shownFor_ is used because it names the request the note belongs to.
bool TNotesPage::postPending() {
  if (!comments_->Active() || !editingState(*comments_)) return true;
  QString error;
  if (!postNote(form_.workData(), *comments_, shownFor_, app().login.userId, &error)) {
    ui::messageBox(QStringLiteral("Notes"), error, ui::MsgIcon::Error, ui::OK);
    return false;
  }
  return true;
}

void TNotesPage::ComtabChange(int index) {
  if (rebuilding_ || !comments_->Active()) return;
  // The rightmost tab is the new note itself; choosing it must not post it.
  if (comments_->State() == db::TDataSetState::Insert && index == tabs_->count() - 1) return;
  notesDirty_ = true;
  if (!postPending()) {
    // The click has already moved the selection, so the tabs are set back to the note that could
    // not be posted.
    UpdateTabs();
    return;
  }
  try {
    comments_->Refresh();
    comments_->SetRange({idValue(shownFor_)}, {idValue(shownFor_)});
    const int n = comments_->RecordCount();
    comments_->First();
    // Tab index (0 = oldest) counts from the last row.
    if (n - 1 - index > 0) comments_->MoveBy(n - 1 - index);
    // While the request is in edit a chosen note goes into edit with it, except during the
    // editor's own save, when a new edit would get in its way.
    if (logEditing() && !form_.editor().Saving() && !comments_->IsEmpty()) comments_->Edit();
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Notes"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  loadNote();
  UpdateTabs();
}

void TNotesPage::DeleteMemoButtonClick() {
  if (!comments_->Active()) return;
  const bool inserting = comments_->State() == db::TDataSetState::Insert;
  if (!inserting && comments_->IsEmpty()) return;
  // Deleting a stored note needs the request in edit, as its marker fields may change with it. If
  // the edit does not open, nothing is deleted. A note not yet saved needs no such edit and is
  // merely cancelled below.
  if (!inserting && !logEditing()) form_.EditButtonClick();
  if (!inserting && !logEditing()) return;
  // Number and markers are taken now, because after the deletion the row can no longer be asked.
  const qint64 number = comments_->FieldByName(fieldName(QStringLiteral("_COMMENT_ID")))->AsLargeInt();
  const bool isFlag = !inserting && number == logInt("_Flag_Cmt");
  const bool isDiscuss = !inserting && number == logInt("_Discuss_Cmt");
  const QString question = isFlag      ? QStringLiteral("Delete note and clear flag?\r\rThis operation cannot be undone.")
                           : isDiscuss ? QStringLiteral("Delete note and clear discuss?\r\rThis operation cannot be undone.")
                                       : QStringLiteral("Delete Note?\r\rThis operation cannot be undone.");
  if (ui::messageBox(QStringLiteral("Confirm Delete"), question, ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes)
    return;
  if (inserting) {
    comments_->Cancel();
  } else {
    try {
      // An open edit on the row is given up before DeleteNote removes it through its own access to
      // the table.
      if (editingState(*comments_)) comments_->Cancel();
    } catch (...) {
    }
    QString error;
    if (!DeleteNote(form_.workData(), comments_->DatabaseName, requestId(), number, &error)) {
      ui::messageBox(QStringLiteral("Notes"), error, ui::MsgIcon::Error, ui::OK);
      refresh();
      return;
    }
    form_.workData().markChanged(*comments_);
    db::TTable& log = form_.log();
    try {
      // A reference to the deleted note is reset to 0, so the request does not point at a note
      // that is gone.
      if (isDiscuss) log.FieldByName(fieldName(QStringLiteral("_Discuss_Cmt")))->setAsInteger(0);
      if (isFlag) log.FieldByName(fieldName(QStringLiteral("_Flag_Cmt")))->setAsInteger(0);
    } catch (const std::exception& e) {
      ui::trace(QStringLiteral("Notes"), errorText(e));
    }
  }
  refresh();
  memo_->setFocus();
}

bool TNotesPage::eventFilter(QObject* watched, QEvent* e) {
  if (watched == &form_ && e->type() == ui::WindowNoticeEvent::eventType()) {
    auto* n = static_cast<ui::WindowNoticeEvent*>(e);
    // Reading again would cancel typing, so this notice is passed over while a note or the request
    // is in edit; followTable() or stateChanged() can catch up later.
    if (n->code() == 6 && comments_->Active() && !editingState(*comments_) && !logEditing()) {
      try {
        if (comments_->checkTableChanged()) {
          comments_->Refresh();
          refresh();
        }
      } catch (const std::exception& ex) {
        ui::trace(QStringLiteral("Notes"), errorText(ex));
      }
    } else if (n->code() == 8 && n->param() < 0) {
      showNote(n->param());
    }
  }
  return QObject::eventFilter(watched, e);
}

// Does nothing while a note is in edit, so a notice from elsewhere cannot take the user away from
// unfinished text.
void TNotesPage::showNote(qint64 commentId) {
  if (!comments_->Active() || editingState(*comments_)) return;
  try {
    // Count the rows from the newest to the note.
    auto scan = std::make_unique<db::TTable>();
    scan->DatabaseName = comments_->DatabaseName;
    scan->TableName = comments_->TableName;
    scan->AutoCalcFields = false;
    scan->Open();
    scan->SetRange({idValue(shownFor_)}, {idValue(shownFor_)});
    const int n = scan->RecordCount();
    int count = 0;
    db::TField* number = scan->FieldByName(fieldName(QStringLiteral("_COMMENT_ID")));
    // With five notes, the newest gives count 0 and tab 4, the third row gives count 2 and tab 2.
    // An unknown number runs to the end, count 5, and the clamp turns -1 into tab 0, the oldest.
    for (scan->First(); !scan->Eof() && number->AsLargeInt() != commentId; scan->Next()) ++count;
    // std::clamp needs its lower bound not above its upper one, hence the test for n above 0.
    if (n > 0) ComtabChange(std::clamp(n - count - 1, 0, n - 1));
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Notes"), errorText(e));
  }
  if (pages_) pages_->setCurrentWidget(page_);
}

void TNotesPage::viewMemoShow(const QString& field) {
  const int slot = memoSlot(field);
  QPlainTextEdit* memo = slot == 1 ? memo_ : qobject_cast<QPlainTextEdit*>(form_.controlOf(field));
  if (!memo) return;
  db::TTable& log = form_.log();
  // The notes window is refused while the request itself is still being inserted; the other memos
  // can be opened then.
  if (slot == 1 && log.Active() && log.State() == db::TDataSetState::Insert) {
    QApplication::beep();
    return;
  }
  // The window is made on first use with the request window as its parent and is reused
  // afterwards, keeping the memo it was created for.
  if (!memoWindows_[slot]) memoWindows_[slot] = new TViewMemoForm(form_, *memo, field, &form_);
  memoWindows_[slot]->setWindowFlag(Qt::Window, true);
  QString label = slot == 1 ? QStringLiteral("Note") : QString();
  if (slot != 1) {
    db::TField* f = log.Active() ? log.FindField(fieldName(field)) : nullptr;
    label = f && !f->DisplayLabel.isEmpty() ? f->DisplayLabel : field.mid(1);
  }
  const qint64 id = requestId();
  // A request without a positive number gets a title without one.
  memoWindows_[slot]->showFor(label, id > 0 ? QString::number(id) : QString());
}

// close() goes before delete so that closeEvent can store placement and font, which deleting alone
// would skip. The windows display documents belonging to the request window's memos and must not
// outlive them.
void TNotesPage::CloseMemos() {
  for (auto& w : memoWindows_)
    if (w) {
      w->close();
      delete w.data();
    }
}

}  // namespace kesta::client
