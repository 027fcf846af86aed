/*
 * Implements find and replace over the records of a list, with a progress window that can cancel
 * them. Open() ties the dialog to a list and its searchable fields; Find() takes the record ids in
 * the list's order from listIds() and tests each record through a table of its own, while the
 * replace paths send ids through a TReplaceRun on an editor that ensureEditor() builds at first
 * use. lastFound_ carries the last match from one press to the next, with 0 for none, and running_
 * keeps a second run from starting while the progress window handles events. Results reach the
 * owner window through the onFound and afterReplace callbacks, which showFormSearch() sets along
 * with the permission checks.
 */
#include "client/listwindow/SearchDialog.h"

#include "client/data/DisplayLabel.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/data/Notify.h"
#include "client/data/Rules.h"
#include "client/data/WorkData.h"
#include "client/controls/FilterDBGrid.h"
#include "client/listwindow/TimForm.h"
#include "client/startup/AppState.h"
#include "client/startup/NotifySetup.h"
#include "client/startup/Permission.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesta::client {

using engine::FieldType;

namespace {

QString labelOf(const db::TField& f) {
  return f.DisplayLabel.isEmpty() ? makeDisplayLabel(f.FieldName()) : f.DisplayLabel;
}

bool searchable(const db::TField& f) {
  // Fields tagged to stay hidden are not offered, so a search cannot show that they exist. Binary
  // fields are left out as well.
  if (f.Tag & db::tag::KeepHidden) return false;
  switch (f.DataType()) {
    case FieldType::Binary:
      return false;
    default:
      return true;
  }
}

QString errorText(const std::exception& e) {
  // A DbError carries its own message text; other exceptions have only what(), read as UTF-8.
  if (const auto* de = dynamic_cast<const db::DbError*>(&e)) return de->message();
  return QString::fromUtf8(e.what());
}

}  // namespace

// ---- progress window -----------------------------------------------------------------------------

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("ProgressForm"));
  setWindowTitle(QStringLiteral("Searching..."));
  setCursor(Qt::WaitCursor);
  auto* layout = new QVBoxLayout(this);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("ProgressBar"));
  layout->addWidget(bar_);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("CancelButton"));
  cancel_->setToolTip(QStringLiteral("Cancel Search"));
  cancel_->setCursor(Qt::ArrowCursor);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  // The button only sets a flag. The running loop learns of it from the next Step(), so the work
  // stops between two records.
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
  resize(300, 90);
}

void TProgressForm::Start(int maximum) {
  cancelled_ = false;
  lastPercent_ = -1;
  // The maximum is at least 1 because a range of 0 to 0 turns the bar into a busy indicator;
  // Step() guards its division in the same way.
  bar_->setRange(0, std::max(maximum, 1));
  bar_->setValue(0);
  cancel_->setEnabled(true);
  clock_.start();
}

void TProgressForm::ShowNow() {
  show();
  raise();
  QApplication::processEvents();
}

bool TProgressForm::Step(int position) {
  // The product is made in 64 bits, since a position above about 21 million times 100 would
  // overflow an int.
  const int percent = int(qint64(position) * 100 / std::max(bar_->maximum(), 1));
  // The bar moves at each new multiple of 5 per cent; the window loop runs
  // on every step so that Cancel can be pressed.
  if (percent / 5 != lastPercent_ / 5) {
    // lastPercent_ changes only with the bar. With a maximum of 200, position 9 gives 4 per cent
    // and nothing moves; position 10 gives 5 and the bar is set.
    lastPercent_ = percent;
    bar_->setValue(position);
    // A short run never shows the window: it appears at the first bar movement after half a
    // second.
    if (!isVisible() && clock_.elapsed() > 500) show();
  }
  // Handling events here lets other window code run in the middle of a search, which is why the
  // callers hold running_ and disable the dialog.
  QApplication::processEvents();
  return !cancelled_;
}

void TProgressForm::Finish() {
  bar_->setValue(bar_->maximum());
  hide();
}

// ---- the dialog ---------------------------------------------------------------------------------

TSearchDialog::TSearchDialog(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("SearchDialog"));
  setModal(false);
  buildControls();
  // A window of its own: the dialog is disabled while it searches, and its
  // children with it, but Cancel must stay usable.
  progress_ = new TProgressForm(nullptr);
  // The first page became current before the signal was connected, so the replace controls must be
  // hidden by a direct call.
  pageChanged();
}

TSearchDialog::~TSearchDialog() {
  // The progress window has no parent to delete it. The editor was built on references to work_
  // and log_, so it goes before them.
  delete progress_;
  editor_.reset();
  log_.reset();
  work_.reset();
}

void TSearchDialog::buildControls() {
  auto* outer = new QVBoxLayout(this);
  pages_ = new QTabBar(this);
  pages_->setObjectName(QStringLiteral("PageControl"));
  pages_->addTab(QStringLiteral("  Find   "));
  pages_->addTab(QStringLiteral("   Replace   "));
  outer->addWidget(pages_);
  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  auto combo = [this](const char* name, bool editable) {
    auto* c = new QComboBox(this);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(editable);
    if (editable) c->setInsertPolicy(QComboBox::InsertAtTop);
    return c;
  };
  auto label = [this, grid](const QString& text, QWidget* buddy, int row) {
    auto* l = new QLabel(text, this);
    l->setBuddy(buddy);
    grid->addWidget(l, row, 0);
    grid->addWidget(buddy, row, 1);
    return l;
  };
  searchText_ = combo("SearchTextCombo", true);
  label(QStringLiteral("F&ind What:"), searchText_, 0);
  replaceText_ = combo("ReplaceTextCombo", true);
  replaceLabel_ = label(QStringLiteral("Replace &With:"), replaceText_, 1);
  lookIn_ = combo("SearchFldBox", false);
  label(QStringLiteral("&Look In:"), lookIn_, 2);
  direction_ = combo("SearchCombo", false);
  direction_->addItems({QStringLiteral("Next"), QStringLiteral("Prior"), QStringLiteral("All From First"),
                        QStringLiteral("All From Last")});
  label(QStringLiteral("&Search:"), direction_, 3);
  useList_ = combo("SearchDataSource", false);
  useList_->addItem(QStringLiteral("Current List"));
  useList_->setEnabled(false);
  label(QStringLiteral("&Use List:"), useList_, 4);
  matchCase_ = new QCheckBox(QStringLiteral(" Match &Case"), this);
  matchCase_->setObjectName(QStringLiteral("MatchCaseBox"));
  matchWhole_ = new QCheckBox(QStringLiteral(" Match Co&mplete String"), this);
  matchWhole_->setObjectName(QStringLiteral("WholeWordBox"));
  matchNot_ = new QCheckBox(QStringLiteral(" Match &Not Equal To"), this);
  matchNot_->setObjectName(QStringLiteral("MatchNotEqualBox"));
  grid->addWidget(matchCase_, 5, 1);
  grid->addWidget(matchWhole_, 6, 1);
  grid->addWidget(matchNot_, 7, 1);
  message_ = new QPlainTextEdit(this);
  message_->setObjectName(QStringLiteral("RepMessage"));
  message_->setReadOnly(true);
  message_->setMaximumHeight(80);
  outer->addWidget(message_);
  auto* buttons = new QHBoxLayout;
  outer->addLayout(buttons);
  auto button = [this, buttons](const QString& text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    buttons->addWidget(b);
    return b;
  };
  find_ = button(QStringLiteral("&Find"), "FindButton");
  find_->setDefault(true);
  replace_ = button(QStringLiteral("&Replace"), "ReplaceButton");
  replaceAll_ = button(QStringLiteral("Replace &All"), "ReplaceAllButton");
  QPushButton* cancel = button(QStringLiteral("Cancel"), "CancelButton");
  QPushButton* help = button(QStringLiteral("Help"), "HelpButton");
  help->setEnabled(false);
  connect(find_, &QPushButton::clicked, this, [this] { Find(); });
  connect(replaceAll_, &QPushButton::clicked, this, [this] { ReplaceAll(); });
  // "&Replace": the request found last gets the value, then the next match
  // is looked for.
  connect(replace_, &QPushButton::clicked, this, [this] {
    // With no match at hand the button searches first, and the request found is replaced in the
    // same press.
    if (lastFound_ == 0 && !Find()) return;
    const QString refusal = replaceRefusal();
    if (!refusal.isEmpty() || !ensureEditor()) return;
    // The checks are built anew for each run, because the field chosen can differ from the last
    // time.
    editor_->checks = unattendedChecks(ruleControl().RulesFor(*log_), &lookups(), {fieldName()});
    TReplaceRun run(*editor_);
    run.fieldName = fieldName();
    run.search = search();
    run.replaceWith = replaceText_->currentText();
    ReplaceSummary s;
    {
      // The save's notifications: what could not be sent is told here, not
      // taken by the unattended save's own messages.
      TNotifyReportScope notices;
      s = run.Run({lastFound_});
    }
    setMessage(s.text());
    if (s.replaced > 0 && afterReplace) afterReplace();
    // The replaced request is forgotten, so the next Find() starts from the list's current record.
    // If nothing more is found, another press searches again instead of replacing the same request
    // twice.
    lastFound_ = 0;
    if (!Find()) setMessage(message() + QStringLiteral("\r\nNo match found"));
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
  connect(pages_, &QTabBar::currentChanged, this, [this] { pageChanged(); });
  connect(lookIn_, &QComboBox::currentIndexChanged, this, [this] { fieldChanged(); });
}

void TSearchDialog::pageChanged() {
  const bool replacing = pages_->currentIndex() == 1;
  replaceLabel_->setVisible(replacing);
  replaceText_->setVisible(replacing);
  replace_->setVisible(replacing);
  replaceAll_->setVisible(replacing);
  // On the Find page the message is left as it is, so a result shown there survives; on the
  // Replace page the refusal, or nothing, takes its place.
  if (replacing) {
    const QString refusal = replaceRefusal();
    replaceText_->setEnabled(refusal.isEmpty());
    replace_->setEnabled(refusal.isEmpty());
    replaceAll_->setEnabled(refusal.isEmpty());
    setMessage(refusal);
  }
  updateCaption();
}

void TSearchDialog::fieldChanged() {
  // The replacement text and the last match belonged to the former field, so neither is carried
  // over to the new one.
  replaceText_->setEditText(QString());
  lastFound_ = 0;
  pageChanged();
}

void TSearchDialog::updateCaption() {
  QString caption = pages_->currentIndex() == 1 ? QStringLiteral("Replace") : QStringLiteral("Find");
  if (lookIn_->currentIndex() >= 0) caption += QStringLiteral(" - ") + lookIn_->currentText();
  setWindowTitle(caption);
}

void TSearchDialog::setMessage(const QString& text) {
  QString shown = text;
  // Pairs are turned first: if single carriage returns went first, "a\r\nb" would become two line
  // breaks and show an empty line.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  message_->setPlainText(shown);
}

QString TSearchDialog::message() const { return message_->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")); }

void TSearchDialog::Open(TFilterTable* list, const QString& field, bool replacePage) {
  list_ = list;
  lastFound_ = 0;
  // Clearing and filling the combo would call fieldChanged() again and again with a half-filled
  // list. setFieldName() calls it once by hand when the items are there.
  const QSignalBlocker block(lookIn_);
  lookIn_->clear();
  if (list && list->Active())
    for (int i = 0; i < list->FieldCount(); ++i)
      if (const db::TField* f = list->Fields(i); searchable(*f)) lookIn_->addItem(labelOf(*f), f->FieldName());
  setFieldName(field);
  if (lookIn_->currentIndex() < 0 && lookIn_->count() > 0) lookIn_->setCurrentIndex(0);
  pages_->setCurrentIndex(replacePage ? 1 : 0);
  pageChanged();
  show();
  raise();
  searchText_->setFocus();
  searchText_->lineEdit()->selectAll();
}

// Reads the controls at the moment of the call; Find() and ReplaceAll() each take one copy, so a
// run keeps the same conditions to its end.
SearchSpec TSearchDialog::search() const {
  return {searchText_->currentText(), matchCase_->isChecked(), matchWhole_->isChecked(), matchNot_->isChecked()};
}

void TSearchDialog::setReplacePage(bool replacePage) {
  if (pages_->currentIndex() != (replacePage ? 1 : 0)) pages_->setCurrentIndex(replacePage ? 1 : 0);
  // Called even when the page does not change, so that the refusal and the caption are worked out
  // again.
  pageChanged();
}

bool TSearchDialog::isSetUp() const { return list_ && lookIn_->currentIndex() >= 0; }

QString TSearchDialog::fieldName() const { return lookIn_->currentData().toString(); }

void TSearchDialog::setFieldName(const QString& name) {
  for (int i = 0; i < lookIn_->count(); ++i)
    if (lookIn_->itemData(i).toString().compare(name, Qt::CaseInsensitive) == 0) {
      lookIn_->setCurrentIndex(i);
      break;
    }
  // The combo's signal may be blocked, as in Open(), or the index may be the same as before; the
  // direct call covers both. A name that is not in the list leaves the selection alone.
  fieldChanged();
}

void TSearchDialog::setSearchText(const QString& text) { searchText_->setEditText(text); }
void TSearchDialog::setReplaceText(const QString& text) { replaceText_->setEditText(text); }
void TSearchDialog::setDirection(int index) { direction_->setCurrentIndex(index); }
void TSearchDialog::setMatch(bool matchCase, bool matchWhole, bool matchNot) {
  matchCase_->setChecked(matchCase);
  matchWhole_->setChecked(matchWhole);
  matchNot_->setChecked(matchNot);
}

QString TSearchDialog::replaceRefusal() const {
  // An empty result means that replacing is allowed. A mayReplace callback that was not set counts
  // as a refusal.
  if (!mayReplace || !mayReplace())
    return QStringLiteral("Cannot Replace:\r\nYou must be an Admin user to use the replace function");
  const db::TField* f = list_ && list_->Active() ? list_->FindField(fieldName()) : nullptr;
  if (!f) return QStringLiteral("Cannot Replace:\r\nNo field is chosen");
  // A text field of size 30 can still be replaced, one of size 31 cannot. The "_ID" field is
  // refused in any letter case, since the records are looked up by their ids.
  if (f->Calculated() || f->DataType() == FieldType::Memo || f->DataType() == FieldType::AutoInc ||
      (f->DataType() == FieldType::String && f->Size() > 30) || f->FieldName().compare(QStringLiteral("_ID"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("Note:\r\nCannot replace values in the '") + labelOf(*f) + QStringLiteral("' field");
  return QString();
}

std::vector<qint64> TSearchDialog::listIds() {
  std::vector<qint64> ids;
  if (!list_ || !list_->Active()) return ids;
  // A sorted or filtered list already holds its entries in order, so the ids are read from them
  // without moving the current record.
  if (list_->SortOrFilter()) {
    ids.reserve(size_t(list_->EntryCount()));
    for (int i = 0; i < list_->EntryCount(); ++i) ids.push_back(list_->EntryRecordKey(i).toLongLong());
    return ids;
  }
  // A plain list (no sort or filter): its records in index order, walked
  // without moving what the owner shows.
  db::TField* id = list_->IDField() ? list_->IDField() : list_->Fields(0);
  const db::TBookmark mark = list_->GetBookmark();
  // The walk moves the list's own cursor, so its controls are switched off and the bookmark brings
  // it back. EnableControls() has to be reached on both paths, or the list would stay frozen.
  list_->DisableControls();
  try {
    for (list_->First(); !list_->Eof(); list_->Next()) ids.push_back(id->AsLargeInt());
    list_->GotoBookmark(mark);
  } catch (...) {
    list_->EnableControls();
    throw;
  }
  list_->EnableControls();
  return ids;
}

bool TSearchDialog::ensureEditor() {
  // The editor and its table are opened once and kept for later replaces.
  if (editor_) return true;
  if (!list_) return false;
  try {
    work_ = std::make_unique<TWorkData>();
    // A filtering table keeps each request's values from before its edit,
    // so a notification rule's "changed" condition sees what the replace
    // changed.
    auto log = std::make_unique<TFilterTable>();
    log->ScanOnOpen = false;
    log->IDFieldName = list_->IDFieldName;
    log_ = std::move(log);
    log_->setObjectName(QStringLiteral("ReplaceLog"));
    log_->DatabaseName = list_->DatabaseName;
    log_->TableName = list_->TableName;
    log_->AutoCalcFields = false;
    log_->Open();
    TRules& rules = ruleControl().RulesFor(*log_);
    rules.Apply(*log_);
    editor_ = std::make_unique<TRequestEditor>(*work_, *log_);
    // The callbacks ask the dialog's own at the time of each check, so a change of user or rights
    // is seen by an editor built earlier. Unset ones give an empty name or no right.
    editor_->user.userName = [this] { return userName ? userName() : QString(); };
    editor_->user.isAdmin = [this] { return mayReplace && mayReplace(); };
    editor_->user.mayEditRecords = [this] { return mayEditRecords && mayEditRecords(); };
    editor_->checks = unattendedChecks(rules, &lookups());
    // Every saved request runs the notification rules, as a save in the
    // detail window does.
    installNotificationCheck(*editor_);
    return true;
  } catch (const std::exception& e) {
    // A half-built set is dropped in reverse order, so the next try starts from nothing instead of
    // finding an editor_ that is not ready.
    editor_.reset();
    log_.reset();
    work_.reset();
    ui::messageBox(QStringLiteral("Cannot Replace"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return false;
  }
}

bool TSearchDialog::Find() {
  if (running_ || !list_ || !list_->Active()) return false;
  running_ = true;
  // Undoes the running state on every way out, exceptions included. It acts as the function ends,
  // so onFound and the message boxes below still run with running_ set, and a nested Find()
  // returns false at once.
  struct Running {
    TSearchDialog& d;
    ~Running() {
      d.running_ = false;
      d.setEnabled(true);
      QApplication::restoreOverrideCursor();
    }
  } running{*this};
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  setMessage(QString());
  const SearchSpec s = search();
  const QString name = fieldName();
  const db::TField* listField = list_->FindField(name);
  const QString label = listField ? labelOf(*listField) : name;
  int dir = direction_->currentIndex();
  const bool forward = dir == 0 || dir == 2;
  const std::vector<qint64> ids = listIds();
  const int n = int(ids.size());
  // Where the walk starts: an end, tested first, or one step from the
  // current request (which is never found again).
  int at;
  if (dir >= 2) {
    at = dir == 2 ? 0 : n - 1;
    // The choice falls back to Next or Prior, so another press goes on from the match instead of
    // finding the same one from the end again.
    direction_->setCurrentIndex(dir == 2 ? 0 : 1);
  } else {
    // A match from an earlier press takes precedence over the list's current record, which is used
    // only when there is none.
    qint64 current = lastFound_;
    if (current == 0 && !list_->IsEmpty()) {
      db::TField* id = list_->IDField() ? list_->IDField() : list_->Fields(0);
      current = id->AsLargeInt();
    }
    const auto it = std::find(ids.begin(), ids.end(), current);
    // With ids 10, 20, 30 and 20 current, here is 1 and the walk starts at 30 forward or at 10
    // backward. An id that is not in the list gives -1 or 3, so the walk starts at the first or
    // the last record.
    const int here = it == ids.end() ? (forward ? -1 : n) : int(it - ids.begin());
    at = forward ? here + 1 : here - 1;
  }
  db::TTable walk;
  walk.DatabaseName = list_->DatabaseName;
  walk.TableName = list_->TableName;
  // Calculated fields are worked out for each record read, so this is switched on only when the
  // searched field is one of them.
  walk.AutoCalcFields = list_->FindField(name) && list_->FindField(name)->Calculated();
  qint64 found = 0;
  progress_->Start(n);
  try {
    walk.Open();
    // There is no wrapping round: the walk ends at the end of the list in its direction. An empty
    // list gives n = 0 and the loop is not entered.
    for (int steps = 0; at >= 0 && at < n; at += forward ? 1 : -1) {
      ++steps;
      // The position counts from the end the direction comes from: with 10 records, index 7 is 8
      // forward and 3 backward.
      if (!progress_->Step(forward ? at + 1 : n - at)) break;
      // A record that is gone since the ids were read is passed over.
      if (!walk.FindKey({engine::Value(static_cast<long long>(ids[size_t(at)]))})) continue;
      const db::TField* f = walk.FindField(name);
      if (f && textMatches(searchText(*f), s)) {
        found = ids[size_t(at)];
        const db::TField* second = walk.FieldCount() > 1 ? walk.Fields(1) : nullptr;
        setMessage(QStringLiteral("Found Record:\r\n") + walk.Fields(0)->AsString() + QStringLiteral(" ") +
                   (second ? second->AsString() : QString()));
        break;
      }
    }
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Find"), errorText(e));
  }
  const bool cancelled = progress_->Cancelled();
  progress_->Finish();
  if (found != 0) {
    lastFound_ = found;
    // lastFound_ is set before the callback, so the owner's handler already sees the new match as
    // the current one.
    if (onFound) onFound(found);
    return true;
  }
  QApplication::beep();
  if (cancelled) {
    ui::messageBox(QStringLiteral("Search Cancelled"), QStringLiteral("Search Cancelled"), ui::MsgIcon::Information,
                   ui::OK);
  } else {
    const QString text = QStringLiteral("Not Found:  ") + describeSearch(label, s, forward);
    setMessage(text);
    ui::messageBox(QStringLiteral("Not Found"), text, ui::MsgIcon::Information, ui::OK);
  }
  return false;
}

// Covers all ids of the list in its order, whatever direction is chosen. The refusal and the value
// are checked before the user is asked to confirm, and the default summary is returned when
// nothing was run.
ReplaceSummary TSearchDialog::ReplaceAll() {
  ReplaceSummary summary;
  if (running_ || !list_ || !list_->Active()) return summary;
  const QString refusal = replaceRefusal();
  if (!refusal.isEmpty()) {
    setMessage(refusal);
    return summary;
  }
  if (!ensureEditor()) return summary;
  const QString name = fieldName();
  const QString value = replaceText_->currentText();
  // A value the field's rules do not take is refused once here, instead of failing at each record.
  if (db::TField* f = log_->FindField(name)) {
    const QString problem = replaceValueProblem(&lookups(), &ruleControl().RulesFor(*log_), *f, value);
    if (!problem.isEmpty()) {
      ui::messageBox(QStringLiteral("Cannot Replace"), problem, ui::MsgIcon::Error, ui::OK);
      return summary;
    }
  }
  if (ui::messageBox(QStringLiteral("Confirm Replace All"),
                     QStringLiteral("Warning - Replacements cannot be undone!\rIt is strongly recommended that you "
                                    "backup your database before continuing.\r\rContinue with Replace All?"),
                     ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes)
    return summary;
  // The notifications of every saved request; failures are told once, after
  // the run.
  TNotifyReportScope notices;
  running_ = true;
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // An exception must not leave the function here, since the lines after the block give back the
  // cursor, the dialog and running_.
  try {
    const std::vector<qint64> ids = listIds();
    editor_->checks = unattendedChecks(ruleControl().RulesFor(*log_), &lookups(), {name});
    TReplaceRun run(*editor_);
    run.fieldName = name;
    run.search = search();
    run.replaceWith = value;
    progress_->Start(int(ids.size()));
    // After Cancel, Step() returns false, and the run gets that answer through this callback.
    run.progress = [this](int done, int) { return progress_->Step(done); };
    summary = run.Run(ids);
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Replace"), errorText(e));
  }
  progress_->Finish();
  QApplication::restoreOverrideCursor();
  setEnabled(true);
  running_ = false;
  // Comes after the dialog is usable again, so that what is reported does not appear under the
  // hourglass or over a disabled window.
  notices.Report();
  QString text = summary.text();
  if (summary.matched == 0 && !summary.cancelled) text += QStringLiteral("\r\nNo match found");
  setMessage(text);
  lastFound_ = 0;
  // The owner refreshes before the closing message, so the list behind it already shows the new
  // values.
  if (summary.replaced > 0 && afterReplace) afterReplace();
  ui::messageBox(QStringLiteral("Replace All"), text, ui::MsgIcon::Information, ui::OK);
  return summary;
}

TSearchDialog* showFormSearch(TZephForm& form, SearchCommand command) {
  TFilterTable* list = form.searchList();
  if (!list || !list->Active()) return nullptr;
  // The dialog is a child of its form and is found by its object name: each form has at most one,
  // which keeps its texts and settings between commands.
  auto* dialog = form.findChild<TSearchDialog*>(QStringLiteral("SearchDialog"));
  const bool repeat = command == SearchCommand::FindNext || command == SearchCommand::FindPrior;
  if (!dialog) {
    dialog = new TSearchDialog(&form);
    dialog->mayReplace = [] { return app().permission && app().permission->level() >= 1; };
    dialog->mayEditRecords = [] { return app().permission && app().permission->has(right::EditRecords); };
    dialog->userName = [] { return app().login.userId; };
    TZephForm* owner = &form;
    // The callbacks hold plain pointers. This holds because the form is the dialog's parent and
    // deletes it, so the dialog does not outlive its owner.
    dialog->onFound = [owner, dialog](qint64 id) {
      owner->showFoundRequest(id, dialog->fieldName());
      if (owner->isMinimized()) owner->showNormal();
      owner->raise();
    };
    dialog->afterReplace = [owner] { owner->afterSearchReplace(); };
  } else if (repeat && dialog->isSetUp()) {
    dialog->setReplacePage(false);
    dialog->setDirection(command == SearchCommand::FindNext ? 0 : 1);
    dialog->Find();
    return dialog;
  }
  dialog->Open(list, form.searchFieldName(), command == SearchCommand::Replace);
  // The dialog opens without searching, but with the direction already set for the user's first
  // Find.
  if (command == SearchCommand::FindPrior) dialog->setDirection(1);
  return dialog;
}

TSearchDialog* showSearchDialog(TTimForm& main, bool replacePage) {
  return showFormSearch(main, replacePage ? SearchCommand::Replace : SearchCommand::Find);
}

void installRecordSearch() {
  const struct {
    const char* action;
    SearchCommand command;
  } commands[] = {{"Find1", SearchCommand::Find},
                  {"FindNext1", SearchCommand::FindNext},
                  {"FindPrior1", SearchCommand::FindPrior},
                  {"Replace1", SearchCommand::Replace}};
  // The command is copied into each opener, because the table is local and gone by the time a menu
  // item is used.
  for (const auto& c : commands)
    TZephForm::setWindowOpener(QString::fromLatin1(c.action),
                               [command = c.command](TZephForm& from) { showFormSearch(from, command); });
}

}  // namespace kesta::client
