/*
 * Edits one filter condition on a field in a dialog, and opens that dialog for a condition
 * outline, for a quick filter or from a column's header menu. A caller sets lookupSource,
 * notifyMode and captionSuffix, then calls Setup, which copies the condition into result_ and
 * fills the widgets from it. From then on the widgets hold the edit, until Accept checks them and
 * writes them back to result_. How the condition joins the others is not in result_: callers read
 * it from AnchorIndex and AndWith. The form takes the condition list as const, so a change to the
 * list is made by the caller after the dialog was accepted.
 */
#include "client/listwindow/FilterDefForm.h"

#include "client/controls/CalendarForm.h"
#include "client/data/DisplayLabel.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/preferences/ModalRun.h"
#include "platform/db/TField.h"
#include "platform/msg/MessageService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesta::client {

using engine::FieldType;

namespace {

// The field's DisplayLabel wins; without one the label is made from the field name. A null field,
// as when a condition names a field the dataset does not have, is labelled from the name passed
// in, so the caption and the filter box still show something.
QString labelOf(const db::TField* f, const QString& name) {
  if (!f) return makeDisplayLabel(name);
  return f->DisplayLabel.isEmpty() ? makeDisplayLabel(f->FieldName()) : f->DisplayLabel;
}

// Logical counts as an integer here, so checkValue wants digits for it, not a word such as True.
bool isInteger(FieldType t) {
  return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word || t == FieldType::Logical ||
         t == FieldType::AutoInc;
}
bool isNumber(FieldType t) { return t == FieldType::Float || t == FieldType::Currency || t == FieldType::BCD; }
bool isDate(FieldType t) { return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime; }

// The text passes as soon as one form parses: date with time first, then a date alone, then a time
// alone. For example 3/15/2024 14:30 passes through M/d/yyyy h:mm, and 14:30 through h:mm. Only
// the yes or no is used; the parsed value is dropped.
bool readsAsDate(const QString& text) {
  const QString t = text.trimmed();
  const QLocale loc;
  for (const QDateTime& dt : {loc.toDateTime(t, QLocale::ShortFormat), QDateTime::fromString(t, Qt::ISODate),
                              QDateTime::fromString(t, QStringLiteral("M/d/yyyy h:mm")),
                              QDateTime::fromString(t, QStringLiteral("M/d/yyyy h:mm:ss"))})
    if (dt.isValid()) return true;
  for (const QDate& d : {loc.toDate(t, QLocale::ShortFormat), QDate::fromString(t, Qt::ISODate),
                         QDate::fromString(t, QStringLiteral("M/d/yyyy"))})
    if (d.isValid()) return true;
  return QTime::fromString(t, QStringLiteral("h:mm")).isValid() || QTime::fromString(t, QStringLiteral("h:mm:ss")).isValid();
}

}  // namespace

// Builds the widgets of both modes at once; layoutForMode later shows those that apply. Radio
// buttons exclude each other by parent: the three match buttons inside changedPanel_, AND and OR
// inside their own frame, and Use List and Use Range directly on the form. Moving a button to
// another parent would join it to the wrong group.
TFilterDefForm::TFilterDefForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FilterDefForm"));
  setWindowTitle(QStringLiteral("Filter"));
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(font().pointSize());
  setFont(f);
  auto* outer = new QVBoxLayout(this);

  changedPanel_ = new QFrame(this);
  changedPanel_->setObjectName(QStringLiteral("ChangedPanel"));
  auto* cp = new QHBoxLayout(changedPanel_);
  matchChanged_ = new QRadioButton(QStringLiteral("Match Condition and Changed "), changedPanel_);
  matchChanged_->setObjectName(QStringLiteral("MatchChangedBtn"));
  matchChanged_->setChecked(true);
  matchCondition_ = new QRadioButton(QStringLiteral("Match Condition"), changedPanel_);
  matchCondition_->setObjectName(QStringLiteral("MatchConditionBtn"));
  matchAny_ = new QRadioButton(QStringLiteral("Match Changed"), changedPanel_);
  matchAny_->setObjectName(QStringLiteral("MatchAnyBtn"));
  // The clicked signal comes from the user, not from setChecked, so code that checks a button
  // itself must call updateEnabling or updateRangeEnabling afterwards, as Setup and showCondition
  // do.
  for (QRadioButton* b : {matchChanged_, matchCondition_, matchAny_}) {
    cp->addWidget(b);
    connect(b, &QRadioButton::clicked, this, [this] { updateEnabling(); });
  }
  outer->addWidget(changedPanel_);

  useList_ = new QRadioButton(QStringLiteral(" Use &List:"), this);
  useList_->setObjectName(QStringLiteral("UseListButton"));
  outer->addWidget(useList_);
  valueList_ = new QTableWidget(1, 1, this);
  valueList_->setObjectName(QStringLiteral("ValueList"));
  valueList_->horizontalHeader()->hide();
  valueList_->verticalHeader()->hide();
  valueList_->horizontalHeader()->setStretchLastSection(true);
  valueList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  valueList_->setFixedHeight(105);
  valueList_->installEventFilter(this);
  outer->addWidget(valueList_);
  // Only text typed in the last row adds a row, so the grid can take any number of values. The new
  // row has no item yet, which is why readers of the grid test item() for null.
  connect(valueList_, &QTableWidget::cellChanged, this, [this](int row, int) {
    // One empty row after the last value.
    if (row == valueList_->rowCount() - 1 && valueList_->item(row, 0) && !valueList_->item(row, 0)->text().isEmpty())
      valueList_->insertRow(valueList_->rowCount());
  });
  connect(valueList_, &QTableWidget::currentCellChanged, this, [this] {
    if (!useList_->isChecked()) {
      useList_->setChecked(true);
      updateRangeEnabling();
    }
  });

  auto* valueRow = new QHBoxLayout;
  valLabel_ = new QLabel(QStringLiteral("Filter Value:"), this);
  valLabel_->setObjectName(QStringLiteral("ValLabel"));
  valueBox_ = new QComboBox(this);
  valueBox_->setObjectName(QStringLiteral("ValueBox"));
  valueBox_->setEditable(true);
  valLabel_->setBuddy(valueBox_);
  valueRow->addWidget(valLabel_);
  valueRow->addWidget(valueBox_, 1);
  outer->addLayout(valueRow);

  separator1_ = new QFrame(this);
  separator1_->setFrameShape(QFrame::HLine);
  outer->addWidget(separator1_);
  rangeButton_ = new QRadioButton(QStringLiteral(" Use &Range:"), this);
  rangeButton_->setObjectName(QStringLiteral("RangeButton"));
  outer->addWidget(rangeButton_);
  auto* range = new QGridLayout;
  startLabel_ = new QLabel(QStringLiteral("&Start Value:"), this);
  startLabel_->setObjectName(QStringLiteral("StartLabel"));
  startEdit_ = new QLineEdit(this);
  startEdit_->setObjectName(QStringLiteral("StartEdit"));
  startLabel_->setBuddy(startEdit_);
  startExclude_ = new QCheckBox(QStringLiteral(" Exclude Star&t Value"), this);
  startExclude_->setObjectName(QStringLiteral("StartExclude"));
  endLabel_ = new QLabel(QStringLiteral("&End Value:"), this);
  endLabel_->setObjectName(QStringLiteral("EndLabel"));
  endEdit_ = new QLineEdit(this);
  endEdit_->setObjectName(QStringLiteral("EndEdit"));
  endLabel_->setBuddy(endEdit_);
  endExclude_ = new QCheckBox(QStringLiteral(" Exclude En&d Value"), this);
  endExclude_->setObjectName(QStringLiteral("EndExclude"));
  range->addWidget(startLabel_, 0, 0);
  range->addWidget(startEdit_, 0, 1);
  range->addWidget(startExclude_, 0, 2);
  range->addWidget(endLabel_, 1, 0);
  range->addWidget(endEdit_, 1, 1);
  range->addWidget(endExclude_, 1, 2);
  outer->addLayout(range);
  dateButton_ = new QToolButton(this);
  dateButton_->setObjectName(QStringLiteral("DateButton"));
  dateButton_->setText(QStringLiteral("..."));
  // Without a focus policy of its own the button leaves the focus in the edit when clicked. The
  // click handler depends on that: it asks endEdit_ for the focus to tell which edit gets the
  // calendar, and takes startEdit_ otherwise.
  dateButton_->setFocusPolicy(Qt::NoFocus);
  dateButton_->hide();
  connect(dateButton_, &QToolButton::clicked, this, [this] {
    QLineEdit* target = endEdit_->hasFocus() ? endEdit_ : startEdit_;
    TCalendarForm::dropDown(target);
  });
  // Comes after the date button is made, because eventFilter moves and shows that button when one
  // of these edits gets the focus.
  for (QLineEdit* e : {startEdit_, endEdit_}) e->installEventFilter(this);

  separator2_ = new QFrame(this);
  separator2_->setFrameShape(QFrame::HLine);
  outer->addWidget(separator2_);
  auto* bottom = new QHBoxLayout;
  auto* andOr = new QFrame(this);
  andOr->setObjectName(QStringLiteral("AndOrPanel"));
  auto* ao = new QGridLayout(andOr);
  andButton_ = new QRadioButton(QStringLiteral(" &AND with:"), andOr);
  andButton_->setObjectName(QStringLiteral("ANDButton"));
  andButton_->setChecked(true);
  orButton_ = new QRadioButton(QStringLiteral(" &OR with:"), andOr);
  orButton_->setObjectName(QStringLiteral("ORButton"));
  filterBox_ = new QComboBox(andOr);
  filterBox_->setObjectName(QStringLiteral("FilterBox"));
  ao->addWidget(andButton_, 0, 0);
  ao->addWidget(orButton_, 1, 0);
  ao->addWidget(filterBox_, 2, 0);
  // Choosing the blank first entry switches AND and OR off, any other entry switches them on.
  connect(filterBox_, &QComboBox::currentIndexChanged, this, [this] { updateEnabling(); });
  bottom->addWidget(andOr, 1);
  auto* matches = new QVBoxLayout;
  matchCase_ = new QCheckBox(QStringLiteral(" Match &Case"), this);
  matchCase_->setObjectName(QStringLiteral("MatchCaseBox"));
  wholeWord_ = new QCheckBox(QStringLiteral(" Match Co&mplete String"), this);
  wholeWord_->setObjectName(QStringLiteral("WholeWordBox"));
  matchNot_ = new QCheckBox(QStringLiteral(" Match &Not Equal To"), this);
  matchNot_->setObjectName(QStringLiteral("MatchNotEqualBox"));
  matches->addWidget(matchCase_);
  matches->addWidget(wholeWord_);
  matches->addWidget(matchNot_);
  bottom->addLayout(matches);
  outer->addLayout(bottom);

  auto* buttons = new QHBoxLayout;
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("OKButton"));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("CancelButton"));
  cancel_->setToolTip(QStringLiteral("Cancels changes and closes form"));
  simpleButton_ = new QPushButton(QStringLiteral("<< Simple"), this);
  simpleButton_->setObjectName(QStringLiteral("SimpleButton"));
  help_ = new QPushButton(QStringLiteral("Help"), this);
  help_->setObjectName(QStringLiteral("HelpButton"));
  help_->setEnabled(false);
  for (QPushButton* b : {ok_, cancel_, simpleButton_, help_}) buttons->addWidget(b);
  outer->addLayout(buttons);
  // Accept, with a capital, is the form's own check and store; accept is QDialog's and closes the
  // window. When a range value fails the check the dialog stays open.
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (Accept()) accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(simpleButton_, &QPushButton::clicked, this, [this] { SetSimple(!simple_); });
  connect(useList_, &QRadioButton::clicked, this, [this] { updateRangeEnabling(); });
  connect(rangeButton_, &QRadioButton::clicked, this, [this] { updateRangeEnabling(); });
}

// Runs the advanced dialog for one condition of an outline. When a condition is edited, its
// starting values come from r.result, not from the list item; the item only decides whether this
// is an edit or a new condition. On Cancel r is left untouched. On OK r gets the result, the
// anchor's index in r.conditions (-1 for the blank entry) and the AND or OR choice, and placing
// the condition is left to the caller.
bool TFilterDefForm::RunForOutline(ConditionDialogRequest& r, db::TTable& dataset, const LookupSource& lookups,
                                   QWidget* parent) {
  TFilterDefForm form(parent);
  // These three must be set before Setup, which reads them for the value list, the match panel and
  // the window title.
  form.lookupSource = lookups;
  form.notifyMode = r.notifyMode;
  form.captionSuffix = r.captionSuffix;
  const TFilteritem* edited = r.editedIndex >= 0 && r.conditions ? r.conditions->Items(r.editedIndex) : nullptr;
  TFilterList none;
  form.Setup(dataset, r.fieldName, r.conditions ? *r.conditions : none, r.editedIndex, edited ? &r.result : nullptr,
             false, r.anchorIndex);
  if (runModal(form, QDialog::Rejected) != QDialog::Accepted) return false;
  r.result.assign(form.Result());
  r.anchorIndex = form.AnchorIndex();
  r.andWith = form.AndWith();
  return true;
}

// Loads the form for one field. A null condition means a new one. The order matters: dataset_,
// field_ and simple_ are used by the calls below, and updateEnabling comes last because it depends
// on the match buttons and on the filter box already being set.
void TFilterDefForm::Setup(db::TTable& dataset, const QString& fieldName, const TFilterList& conditions,
                           int editedIndex, const TFilteritem* condition, bool simple, int position) {
  dataset_ = &dataset;
  fieldName_ = fieldName;
  field_ = dataset.FindField(fieldName);
  simple_ = simple;
  // The value look-ups: Yes and No for a yes/no flag, else the lookup list.
  QStringList values;
  if (field_ && field_->DataType() == FieldType::SmallInt) values = {QStringLiteral("Yes"), QStringLiteral("No")};
  else if (lookupSource) values = lookupSource(dataset, fieldName);
  valueBox_->clear();
  // The blank first entry lets the user go back to no value; the box is editable, so a value
  // outside the list can be typed too.
  valueBox_->addItem(QString());
  valueBox_->addItems(values);
  valueBox_->setProperty("values", values);
  layoutForMode();
  startEdit_->clear();
  endEdit_->clear();
  valueBox_->setEditText(QString());
  fillFilterBox(conditions, editedIndex, condition, position);
  TFilteritem c;
  if (condition) {
    c.assign(*condition);
  } else {
    // A new condition starts as a single empty value, the same shape Accept stores when the grid
    // is left empty.
    c.FieldName = field_ ? field_->FieldName() : fieldName;
    c.Type = TFilteritem::SingleValue;
    c.Values = QStringList{QString()};
    c.Changed = notifyMode ? TFilteritem::ChangedAndValue : TFilteritem::NotChanged;
  }
  // Exactly one of the three tests is true. Qt ignores unchecking the checked button of an
  // exclusive group, so the button that gets true is the one that clears the others, whatever the
  // order of these lines.
  matchCondition_->setChecked(c.Changed == TFilteritem::NotChanged);
  matchChanged_->setChecked(c.Changed == TFilteritem::ChangedAndValue);
  matchAny_->setChecked(c.Changed == TFilteritem::ChangedOnly);
  result_.assign(c);
  setWindowTitle(labelOf(field_, fieldName) + QStringLiteral(" - ") + captionSuffix);
  showCondition(c);
  updateEnabling();
}

// Lists the conditions this one can be joined to and selects one. filterBoxIndex_ runs parallel to
// the box and gives each entry's index in the condition list, -1 for the blank entry, since the
// two numberings differ: the blank entry shifts them by one and skipped conditions shift them
// further.
void TFilterDefForm::fillFilterBox(const TFilterList& conditions, int editedIndex, const TFilteritem* condition,
                                   int position) {
  // Filling the box would otherwise run updateEnabling on half-built contents; Setup calls it once
  // at the end.
  const QSignalBlocker block(filterBox_);
  filterBox_->clear();
  filterBoxIndex_.clear();
  filterBox_->addItem(QString());
  filterBoxIndex_.push_back(-1);
  // The edited condition and those below it are left out, as it cannot be attached to itself or to
  // its own descendants. Editing index 1 with a subtree end of 3 in a list of 4 gives the box
  // blank, 0 and 3, so filterBoxIndex_ is -1, 0, 3.
  const int subtreeEnd = editedIndex >= 0 ? conditions.SubtreeEnd(editedIndex) : -1;
  int select = 0;
  bool andWith = true;
  for (int i = 0; i < conditions.Count(); ++i) {
    if (editedIndex >= 0 && i >= editedIndex && i < subtreeEnd) continue;
    const TFilteritem* c = conditions.Items(i);
    const db::TField* f = dataset_ ? dataset_->FindField(c->FieldName) : nullptr;
    filterBox_->addItem(labelOf(f, c->FieldName) + QStringLiteral(" ") + Describe(*c));
    filterBoxIndex_.push_back(i);
  }
  if (editedIndex >= 0 && condition) {
    // The condition it is attached to: walking back, the first one not
    // deeper than it.
    const int level = conditions.Items(editedIndex)->Level;
    for (int j = editedIndex - 1; j >= 0; --j) {
      if (conditions.Items(j)->Level <= level) {
        const auto it = std::find(filterBoxIndex_.begin(), filterBoxIndex_.end(), j);
        if (it != filterBoxIndex_.end()) select = int(it - filterBoxIndex_.begin());
        // A shallower anchor means AND, one on the same level means OR. With levels 1, 2, 2,
        // editing index 2 finds index 1 on the same level and gives OR; editing index 1 finds
        // index 0 one level up and gives AND. When nothing precedes the condition, the blank entry
        // and AND remain.
        andWith = conditions.Items(j)->Level < level;
        break;
      }
    }
  } else {
    // A negative position means the last condition: with 3 conditions index 2 is wanted, which is
    // box entry 3. With an empty list the wanted index is -1, which finds the blank entry. An
    // index not in the box falls back to the last entry.
    const int wanted = position < 0 ? conditions.Count() - 1 : position;
    const auto it = std::find(filterBoxIndex_.begin(), filterBoxIndex_.end(), wanted);
    select = it != filterBoxIndex_.end() ? int(it - filterBoxIndex_.begin()) : filterBox_->count() - 1;
  }
  filterBox_->setCurrentIndex(select);
  (andWith ? andButton_ : orButton_)->setChecked(true);
}

void TFilterDefForm::showCondition(const TFilteritem& c) {
  // Keeps the grid's handlers from adding rows or switching to Use List while it is being
  // refilled.
  const QSignalBlocker block(valueList_);
  valueList_->clearContents();
  valueList_->setRowCount(1);
  if (c.Type == TFilteritem::Range) {
    rangeButton_->setChecked(true);
    startEdit_->setText(c.rangeStart());
    endEdit_->setText(c.rangeEnd());
  } else {
    useList_->setChecked(true);
    int row = 0;
    for (const QString& v : c.Values) {
      if (v.isEmpty()) continue;
      valueList_->setRowCount(row + 1);
      valueList_->setItem(row++, 0, new QTableWidgetItem(v));
    }
    // One empty row stays below the values for the next entry: two values give three rows. It is
    // added by hand because the signals are blocked.
    valueList_->setRowCount(row + 1);
    valueList_->setItem(row, 0, new QTableWidgetItem(QString()));
    valueBox_->setEditText(c.value(0));
  }
  startExclude_->setChecked(c.ExcludeStart);
  endExclude_->setChecked(c.ExcludeEnd);
  matchCase_->setChecked(c.MatchCase);
  wholeWord_->setChecked(c.MatchWhole);
  matchNot_->setChecked(c.MatchNot);
  updateRangeEnabling();
  if (simple_) valueBox_->setFocus();
  else if (rangeButton_->isChecked()) rangeButton_->setFocus();
  else valueList_->setFocus();
}

// Shows the widgets of the current mode. The match panel goes by notifyMode alone, so that must be
// set before this is called.
void TFilterDefForm::layoutForMode() {
  const bool adv = !simple_;
  changedPanel_->setVisible(notifyMode);
  useList_->setVisible(adv);
  valueList_->setVisible(adv);
  valLabel_->setVisible(!adv);
  valueBox_->setVisible(!adv);
  // The AND/OR frame has no member of its own and is found by its object name. Renaming it in the
  // constructor alone would put a null pointer in this list and crash the loop.
  for (QWidget* w : std::initializer_list<QWidget*>{separator1_, rangeButton_, startLabel_, startEdit_, startExclude_,
                                                    endLabel_, endEdit_, endExclude_, separator2_,
                                                    findChild<QFrame*>(QStringLiteral("AndOrPanel")), matchCase_,
                                                    wholeWord_, matchNot_})
    w->setVisible(adv);
  simpleButton_->setText(adv ? QStringLiteral("<< Simple") : QStringLiteral("Advanced >>"));
  adjustSize();
}

// Switches modes while the dialog is open. Only the first value travels; the other grid rows stay,
// hidden. With A and B in the grid, simple mode shows A; changed to C there, advanced mode shows C
// and B again. Accepting in simple mode stores just the one value.
void TFilterDefForm::SetSimple(bool simple) {
  if (simple == simple_) return;
  // The value goes along: the grid's first row and the value box.
  if (simple) {
    valueBox_->setEditText(valueList_->item(0, 0) ? valueList_->item(0, 0)->text() : QString());
  } else {
    const QSignalBlocker block(valueList_);
    if (valueList_->rowCount() < 1) valueList_->setRowCount(1);
    valueList_->setItem(0, 0, new QTableWidgetItem(valueBox_->currentText()));
    // The blocked signals keep the cellChanged handler from adding the empty last row, so it is
    // added here when the value fills the only row.
    if (!valueBox_->currentText().isEmpty() && valueList_->rowCount() == 1) valueList_->insertRow(1);
  }
  simple_ = simple;
  layoutForMode();
}

// Decides what can be edited. When editable is false, or Match Changed is chosen in notify mode,
// the value widgets go off, since that choice compares no value. The match buttons are not in the
// list and stay usable, so the user can choose another one.
void TFilterDefForm::updateEnabling() {
  const bool values = editable && !(notifyMode && matchAny_->isChecked());
  for (QWidget* w : std::initializer_list<QWidget*>{useList_, valueList_, valueBox_, rangeButton_, matchCase_,
                                                    wholeWord_, matchNot_, filterBox_})
    w->setEnabled(values);
  // AND and OR mean something only with a condition to join to, so entry 0, the blank one, leaves
  // them off.
  const bool joinable = values && filterBox_->count() > 1 && filterBox_->currentIndex() > 0;
  andButton_->setEnabled(joinable);
  orButton_->setEnabled(joinable);
  ok_->setEnabled(editable);
  // Must follow the loop, which enabled the value list without regard to the range button; this
  // call turns the list off again when a range is chosen.
  updateRangeEnabling();
  if (!values) cancel_->setFocus();
}

void TFilterDefForm::updateRangeEnabling() {
  const bool values = editable && !(notifyMode && matchAny_->isChecked());
  const bool range = values && rangeButton_->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{startEdit_, endEdit_, startExclude_, endExclude_}) w->setEnabled(range);
  valueList_->setEnabled(values && !range);
}

// Checks one end of a range against the field's type and, on failure, shows a message and puts the
// focus back in the edit. Empty text fails for integer, number and date fields, so both ends are
// required there. Fields of other types, or a field the dataset does not have, take any text. The
// text is trimmed only for the check; Accept stores it as typed.
bool TFilterDefForm::checkValue(QLineEdit* edit) {
  if (!field_) return true;
  const FieldType t = field_->DataType();
  const QString text = edit->text().trimmed();
  QString problem;
  if (isInteger(t)) {
    bool ok = false;
    text.toLongLong(&ok);
    if (!ok) problem = QStringLiteral("Value must be a number");
  } else if (isNumber(t)) {
    bool ok = false;
    // Tries the user's locale first, then the plain form with a decimal point: where the comma is
    // the decimal sign, 1,5 passes here and 1.5 still passes on the next line.
    QLocale().toDouble(text, &ok);
    if (!ok) text.toDouble(&ok);
    if (!ok) problem = QStringLiteral("Value must be a number");
  } else if (isDate(t)) {
    if (!readsAsDate(text)) problem = QStringLiteral("Value must be a date or date and time.");
  }
  if (problem.isEmpty()) return true;
  ui::messageBox(QStringLiteral("Invalid Value"), problem, ui::MsgIcon::Error, ui::OK);
  edit->setFocus();
  return false;
}

// Empty cells and rows without an item are skipped, so the spare last row never becomes a value
// and gaps close up: A, blank, B gives A and B.
QStringList TFilterDefForm::gridValues() const {
  QStringList out;
  for (int r = 0; r < valueList_->rowCount(); ++r)
    if (const QTableWidgetItem* it = valueList_->item(r, 0); it && !it->text().isEmpty()) out << it->text();
  return out;
}

// Moves the widgets' state into result_ and returns false, with result_ unchanged, when a range
// end fails its check. It starts from a copy of result_, so the field name set in Setup carries
// over. The join to other conditions is not handled here.
bool TFilterDefForm::Accept() {
  TFilteritem c;
  c.assign(result_);
  if (simple_) {
    // Simple mode has no widgets for ranges, match options or exclusions, so these are reset
    // instead of keeping hidden settings the user cannot see.
    c.Type = TFilteritem::SingleValue;
    c.Values = QStringList{valueBox_->currentText()};
    c.MatchCase = c.MatchWhole = c.MatchNot = false;
    c.ExcludeStart = c.ExcludeEnd = false;
    c.Changed = TFilteritem::NotChanged;
    result_.assign(c);
    return true;
  }
  if (rangeButton_->isChecked()) {
    // The start is checked first and a failure stops there, so the user gets one message at a
    // time.
    if (!checkValue(startEdit_) || !checkValue(endEdit_)) return false;
    c.Type = TFilteritem::Range;
    c.Values = QStringList{startEdit_->text(), endEdit_->text()};
    c.ExcludeStart = startExclude_->isChecked();
    c.ExcludeEnd = endExclude_->isChecked();
  } else {
    const QStringList values = gridValues();
    // Values is never left empty: no entries store one empty string as a SingleValue, one entry is
    // a SingleValue too, and two or more make a ValueList.
    c.Values = values.isEmpty() ? QStringList{QString()} : values;
    c.Type = values.size() > 1 ? TFilteritem::ValueList : TFilteritem::SingleValue;
    c.ExcludeStart = c.ExcludeEnd = false;
  }
  c.MatchCase = matchCase_->isChecked();
  c.MatchWhole = wholeWord_->isChecked();
  c.MatchNot = matchNot_->isChecked();
  // Outside notify mode the match panel is hidden, and a condition that came in as ChangedAndValue
  // is stored as NotChanged; ChangedOnly is kept in either case.
  c.Changed = matchAny_->isChecked()        ? TFilteritem::ChangedOnly
              : matchChanged_->isChecked() && notifyMode ? TFilteritem::ChangedAndValue
                                                         : TFilteritem::NotChanged;
  result_.assign(c);
  return true;
}

// Makes the focus choose between list and range, and gives date fields their calendar. One date
// button serves both edits by moving into the one that has the focus.
bool TFilterDefForm::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit && (edit == startEdit_ || edit == endEdit_)) {
    const bool dates = field_ && isDate(field_->DataType());
    if (event->type() == QEvent::FocusIn) {
      if (!rangeButton_->isChecked()) {
        rangeButton_->setChecked(true);
        updateRangeEnabling();
      }
      if (dates) {
        // The calendar button inside the edit, at its right edge.
        dateButton_->setParent(edit);
        // The button is a square with 2 pixels around it: in an edit 120 wide and 24 high it is 20
        // by 20 at x 98, y 2.
        const int h = edit->height() - 4;
        dateButton_->setGeometry(edit->width() - h - 2, 2, h, h);
        // Needed each time, because setParent hides a widget.
        dateButton_->show();
      }
    } else if (event->type() == QEvent::FocusOut) {
      // With the pointer over the button it stays, so that a click on it is not lost. The parent
      // test leaves the button alone once it has moved to the other edit.
      if (dateButton_->parent() == edit && !dateButton_->underMouse()) dateButton_->hide();
    } else if (event->type() == QEvent::MouseButtonDblClick && dates && edit->isEnabled()) {
      TCalendarForm::dropDown(edit);
      // The event ends here, so the edit does not also select the word under the pointer.
      return true;
    }
  } else if (watched == valueList_ && event->type() == QEvent::FocusIn && !useList_->isChecked()) {
    useList_->setChecked(true);
    updateRangeEnabling();
  }
  return QDialog::eventFilter(watched, event);
}

// Translates the chosen box entry into an index of the list given to Setup; -1 stands for the
// blank entry or no selection. The index holds only as long as that list has not changed.
int TFilterDefForm::AnchorIndex() const {
  const int i = filterBox_->currentIndex();
  return i >= 0 && i < int(filterBoxIndex_.size()) ? filterBoxIndex_[size_t(i)] : -1;
}

bool TFilterDefForm::AndWith() const { return andButton_->isChecked(); }

// Asks for one value in simple mode and adds the condition to the view. The join box is hidden in
// that mode, so unless the user switches to advanced, the condition is placed with AND at the last
// existing one, as fillFilterBox preselects. On Cancel the view is unchanged and false is
// returned.
bool addQuickFilter(TFilterTable& view, const QString& fieldName, const TFilterDefForm::LookupSource& lookups,
                    QWidget* parent) {
  TFilterDefForm form(parent);
  form.lookupSource = lookups;
  form.captionSuffix = QStringLiteral("Filter");
  form.Setup(view, fieldName, view.FilterList(), -1, nullptr, true, -1);
  if (runModal(form, QDialog::Rejected) != QDialog::Accepted) return false;
  TFilterList& list = view.FilterList();
  const int anchor = form.AnchorIndex();
  auto* item = new TFilteritem;
  item->assign(form.Result());
  item->Level = 1;
  // A null anchor is passed when the blank entry was chosen, which is also what happens for the
  // first condition of an empty list.
  Place(item, list, anchor >= 0 && anchor < list.Count() ? list.Items(anchor) : nullptr, form.AndWith());
  view.FilterModified = true;
  return true;
}

// Offers to add or remove a filter and a sort for one column, each by whether the view already has
// one. It returns true only when something changed: an empty field name, a dismissed menu or a
// cancelled filter dialog gives false. The position is in screen coordinates, as QMenu::exec
// expects.
bool quickSortFilterMenu(TFilterTable& view, const QString& fieldName, const QPoint& at, QWidget* parent) {
  if (fieldName.isEmpty()) return false;
  QMenu menu(parent);
  menu.setObjectName(QStringLiteral("HeaderMenu"));
  const bool filtered = view.HasFilter(fieldName);
  const bool sorted = view.HasSort(fieldName);
  QAction* filter = menu.addAction(filtered ? QStringLiteral("Remove Filter") : QStringLiteral("Add Filter"));
  QAction* sort = menu.addAction(sorted ? QStringLiteral("Remove Sort") : QStringLiteral("Add Sort"));
  QAction* chosen = menu.exec(at);
  if (!chosen) return false;
  if (chosen == filter) {
    // "Add Filter": the filter dialog in simple mode on the column's field.
    if (filtered) view.RemoveFilter(fieldName);
    else if (!addQuickFilter(view, fieldName, lookupValuesOf, parent)) return false;
    view.FilterModified = true;
  } else if (chosen == sort) {
    if (sorted) view.RemoveSort(fieldName);
    else view.Sorts.append(fieldName);
    view.SortModified = true;
  }
  return true;
}

// Gives the values of the field's lookup table, opening the table when needed and leaving it open.
// No field, no lookup table or an exception gives an empty list, so the filter dialog still opens
// and the user types the value instead.
QStringList lookupValuesOf(db::TTable& dataset, const QString& fieldName) {
  db::TField* f = dataset.FindField(fieldName);
  TLookupItem* item = f ? lookups().TableForField(*f) : nullptr;
  if (!item || !item->table) return {};
  try {
    if (!item->table->Active()) item->table->Open();
    return TLookups::ActiveValues(*item->table);
  } catch (...) {
    return {};
  }
}

}  // namespace kesta::client
