/*
 * Runs the one modeless dialog that edits a table's sorts, filter conditions, shown columns and
 * record set and, with a crosstab, its definition. Open binds the shared form to a table and fill
 * copies that table's state into the widgets; user edits then change only the widgets, sortFields_
 * and the per-page changed flags. Apply writes the edits back and sends the owner window one
 * notice code saying which kind of change was made. While filling_ is set, signals from the
 * widgets do not count as edits, and while applying_ is set, further Open and Apply calls change
 * nothing. Closing with pending changes asks whether to apply them.
 */
#include "client/listwindow/DataPropForm.h"

#include "client/controls/ZephCondition.h"
#include "client/data/Crosstab.h"
#include "client/data/DisplayLabel.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/listwindow/FilterDefForm.h"
#include "client/listwindow/Tabs.h"
#include "client/startup/OpenTable.h"
#include "platform/db/TField.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/WindowNotice.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kesta::client {

using engine::FieldType;

namespace {

// Returns a reference to the guarded pointer, so callers can assign to it as well as read it.
// QPointer turns null by itself when the form is destroyed.
QPointer<TDataPropForm>& theForm() {
  static QPointer<TDataPropForm> form;
  return form;
}

// A null item, as currentItem() gives when nothing is selected, yields an empty name; AddSort,
// AddColumn and the filter handler ignore an empty name.
QString fieldOf(const QListWidgetItem* item) { return item ? item->data(Qt::UserRole).toString() : QString(); }

// The text is only for display. The field name travels in Qt::UserRole, and fieldOf reads it back
// from there, so labels may repeat or change without affecting which field is meant.
QListWidgetItem* newItem(const QString& text, const QString& field) {
  auto* it = new QListWidgetItem(text);
  it->setData(Qt::UserRole, field);
  return it;
}

}  // namespace

TDataPropForm* TDataPropForm::instance() { return theForm(); }

TDataPropForm::TDataPropForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("DataPropForm"));
  // The form deletes itself after closing, so no pointer to it may be kept across a close; go
  // through instance(), which gives null when no form is open.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setFixedWidth(579);
  setMinimumHeight(400);
  resize(579, 400);
  auto* outer = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl"));
  outer->addWidget(pages_, 1);
  auto button = [this](QBoxLayout* box, const QString& text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    box->addWidget(b);
    return b;
  };
  auto list = [this](const char* name) {
    auto* l = new QListWidget(this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  // Tabs get their index from the order of these calls: Sorts, Filters, Columns, Records, Table.
  // Open addresses them through the page constants, so a page inserted or moved here needs the
  // constants changed to match.
  auto page = [this](const QString& caption) {
    auto* w = new QWidget;
    pages_->addTab(w, caption);
    return w;
  };

  // Sorts.
  {
    auto* g = new QGridLayout(page(QStringLiteral(" Sorts ")));
    sortAvailable_ = list("SortAvailable");
    sortList_ = list("SortList");
    QFont bold = sortList_->font();
    bold.setBold(true);
    sortList_->setFont(bold);
    g->addWidget(new QLabel(QStringLiteral("Available Columns")), 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Sort by")), 0, 2);
    g->addWidget(sortAvailable_, 1, 0);
    g->addWidget(sortList_, 1, 2);
    auto* b = new QVBoxLayout;
    addSort_ = button(b, QStringLiteral("Add Sort"), "AddSortButton");
    removeSort_ = button(b, QStringLiteral("Remove"), "RemoveSortButton");
    clearSorts_ = button(b, QStringLiteral("Clear"), "ClearSortsButton");
    b->addStretch();
    g->addLayout(b, 1, 1);
    // With no current item fieldOf gives an empty name, which AddSort rejects, so the button and
    // the double-click can share the same path.
    connect(addSort_, &QPushButton::clicked, this, [this] { AddSort(fieldOf(sortAvailable_->currentItem())); });
    connect(sortAvailable_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) { AddSort(fieldOf(it)); });
    connect(removeSort_, &QPushButton::clicked, this, [this] { RemoveSort(sortList_->currentRow()); });
    connect(clearSorts_, &QPushButton::clicked, this, [this] { ClearSorts(); });
  }
  // Filters.
  {
    auto* g = new QGridLayout(page(QStringLiteral(" Filters ")));
    filterAvailable_ = list("FilterAvailable");
    conditions_ = new TZephCondition(this);
    conditions_->setObjectName(QStringLiteral("ZephCondition"));
    conditions_->CaptionSuffix = QStringLiteral("Filter");
    // The condition outline calls this when it needs its dialog. The table is looked up at that
    // moment, not captured, because Open can bind the same form to another table later; without a
    // table the callback returns false.
    conditions_->ConditionDialog = [this](ConditionDialogRequest& r) {
      TFilterTable* t = filterTable();
      return t && TFilterDefForm::RunForOutline(r, *t, lookupValuesOf, this);
    };
    g->addWidget(new QLabel(QStringLiteral("Available Columns")), 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Include records that match these filter criteria")), 0, 2);
    g->addWidget(filterAvailable_, 1, 0);
    g->addWidget(conditions_, 1, 2);
    auto* b = new QVBoxLayout;
    addFilter_ = button(b, QStringLiteral("Add Filter"), "AddFilterButton");
    modifyFilter_ = button(b, QStringLiteral("Modify"), "ModifyFilterButton");
    removeFilter_ = button(b, QStringLiteral("Remove"), "RemoveFilterButton");
    clearFilters_ = button(b, QStringLiteral("Clear"), "ClearFiltersButton");
    b->addStretch();
    g->addLayout(b, 1, 1);
    const auto add = [this] {
      const QString f = fieldOf(filterAvailable_->currentItem());
      if (!f.isEmpty()) conditions_->EditCondition(nullptr, f, -1);
    };
    connect(addFilter_, &QPushButton::clicked, this, add);
    connect(filterAvailable_, &QListWidget::itemDoubleClicked, this, add);
    connect(modifyFilter_, &QPushButton::clicked, this, [this] { conditions_->EditSelected(); });
    connect(removeFilter_, &QPushButton::clicked, this, [this] { conditions_->DeleteSelected(); });
    connect(clearFilters_, &QPushButton::clicked, this, [this] {
      TFilterList none;
      conditions_->LoadFrom(none);
      // The flag is set here directly, so clearing counts as an edit whether or not LoadFrom emits
      // changed.
      filterChanged_ = true;
      updateEnabling();
    });
    connect(conditions_, &TZephCondition::changed, this, [this] {
      // fill loads the table's conditions into the outline, and a change reported during that load
      // is not an edit by the user.
      if (filling_) return;
      filterChanged_ = true;
      updateEnabling();
    });
    connect(conditions_, &QTreeWidget::currentItemChanged, this, [this] { updateEnabling(); });
  }
  // Columns.
  {
    auto* g = new QGridLayout(page(QStringLiteral(" Columns ")));
    columnAvailable_ = list("ColumnAvailable");
    columnList_ = list("ColumnList");
    g->addWidget(new QLabel(QStringLiteral("Available Columns")), 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Show these columns")), 0, 2);
    g->addWidget(columnAvailable_, 1, 0);
    g->addWidget(columnList_, 1, 2);
    auto* b = new QVBoxLayout;
    addColumn_ = button(b, QStringLiteral("Add"), "AddColumnButton");
    removeColumn_ = button(b, QStringLiteral("Remove"), "RemoveColumnButton");
    addAll_ = button(b, QStringLiteral("Add All"), "AddAllButton");
    clearColumns_ = button(b, QStringLiteral("Clear"), "ClearColumnsButton");
    default_ = button(b, QStringLiteral("Default"), "DefaultButton");
    up_ = button(b, QStringLiteral("Move &Up"), "MoveUpButton");
    down_ = button(b, QStringLiteral("Move &Down"), "MoveDownButton");
    b->addStretch();
    g->addLayout(b, 1, 1);
    connect(addColumn_, &QPushButton::clicked, this, [this] { AddColumn(fieldOf(columnAvailable_->currentItem())); });
    connect(columnAvailable_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) { AddColumn(fieldOf(it)); });
    connect(removeColumn_, &QPushButton::clicked, this, [this] { RemoveColumn(columnList_->currentRow()); });
    connect(columnList_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) { RemoveColumn(columnList_->row(it)); });
    connect(addAll_, &QPushButton::clicked, this, [this] { AddAllColumns(); });
    connect(clearColumns_, &QPushButton::clicked, this, [this] { ClearColumns(); });
    connect(default_, &QPushButton::clicked, this, [this] { DefaultColumns(); });
    connect(up_, &QPushButton::clicked, this, [this] { MoveColumn(columnList_->currentRow(), -1); });
    connect(down_, &QPushButton::clicked, this, [this] { MoveColumn(columnList_->currentRow(), 1); });
  }
  // Records.
  {
    auto* v = new QVBoxLayout(page(QStringLiteral(" Records ")));
    v->addWidget(new QLabel(QStringLiteral("Use this set of records")));
    recordSets_ = list("RecordSetList");
    v->addWidget(recordSets_);
    v->addWidget(new QLabel(QStringLiteral("Description")));
    description_ = new QLabel(this);
    description_->setObjectName(QStringLiteral("DescriptionPanel"));
    description_->setWordWrap(true);
    v->addWidget(description_);
    // fill also moves the current row when it selects the table's present set; the filling_ test
    // keeps that from being taken as a choice.
    connect(recordSets_, &QListWidget::currentRowChanged, this, [this](int row) {
      if (!filling_) ChooseRecordSet(row);
    });
  }
  // Table (a crosstab's or chart's definition).
  {
    auto* outerBox = new QVBoxLayout(page(QStringLiteral("Table")));
    auto* v = new QVBoxLayout;
    auto* frameLabel = new QLabel(QStringLiteral("Crosstab or Chart data table definition"));
    QFont bold = frameLabel->font();
    bold.setBold(true);
    frameLabel->setFont(bold);
    outerBox->addWidget(frameLabel);
    outerBox->addLayout(v);
    outerBox->addStretch();
    const auto combo = [this](const char* name) {
      auto* c = new QComboBox(this);
      c->setObjectName(QString::fromLatin1(name));
      return c;
    };
    rowField_ = combo("RowFieldList");
    colField_ = combo("ColumnFieldList");
    function_ = combo("FunctionList");
    summaryField_ = combo("SummaryFieldList");
    includeAll_ = new QCheckBox(QStringLiteral("  Include all possible columns"), this);
    includeAll_->setObjectName(QStringLiteral("IncludeAllColumns"));
    blanksAsZero_ = new QCheckBox(QStringLiteral("  Include blanks as zeros"), this);
    blanksAsZero_->setObjectName(QStringLiteral("BlanksAsZeros"));
    // The item index is later cast straight to XTabSummaryType and compared with xtCount, so the
    // functions must be added in enum order without gaps, starting at index zero. They are added
    // before the signals are connected, so filling the box does not reach tableChoiceChanged.
    for (int t = xtCount; t <= xtMax; ++t) function_->addItem(TCrosstab::SummaryTypeName(XTabSummaryType(t)));
    v->addWidget(new QLabel(QStringLiteral("Use this field for rows:")));
    v->addWidget(rowField_);
    v->addWidget(new QLabel(QStringLiteral("Use this field for columns:")));
    v->addWidget(colField_);
    v->addWidget(includeAll_);
    v->addWidget(new QLabel(QStringLiteral("Calculate using this function:")));
    v->addWidget(function_);
    v->addWidget(new QLabel(QStringLiteral("Calculate using this field:")));
    v->addWidget(summaryField_);
    v->addWidget(blanksAsZero_);
    connect(rowField_, &QComboBox::currentIndexChanged, this, [this] { tableChoiceChanged(true); });
    connect(colField_, &QComboBox::currentIndexChanged, this, [this] { tableChoiceChanged(true); });
    connect(function_, &QComboBox::currentIndexChanged, this, [this] { tableChoiceChanged(false); });
    connect(summaryField_, &QComboBox::currentIndexChanged, this, [this] { tableChoiceChanged(false); });
    connect(includeAll_, &QCheckBox::toggled, this, [this] { tableChoiceChanged(false); });
    connect(blanksAsZero_, &QCheckBox::toggled, this, [this] { tableChoiceChanged(false); });
  }
  // Several buttons depend on the current row of these lists, so each selection change recomputes
  // the enabling.
  for (QListWidget* l : {sortAvailable_, sortList_, filterAvailable_, columnAvailable_, columnList_})
    connect(l, &QListWidget::currentRowChanged, this, [this] { updateEnabling(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = button(buttons, QStringLiteral("OK"), "OKButton");
  ok_->setToolTip(QStringLiteral("Applies changes and closes form"));
  cancel_ = button(buttons, QStringLiteral("Cancel"), "CancelButton");
  cancel_->setToolTip(QStringLiteral("Cancels changes and closes form"));
  apply_ = button(buttons, QStringLiteral("Apply"), "ApplyButton");
  apply_->setToolTip(QStringLiteral("Applies Changes"));
  help_ = button(buttons, QStringLiteral("Help"), "HelpButton");
  help_->setEnabled(false);
  outer->addLayout(buttons);
  connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
  connect(ok_, &QPushButton::clicked, this, [this] {
    // An empty column list cannot be applied. The flags are cleared after the message so that
    // close() discards the edits without closeEvent asking to save them.
    if (ShownColumns().isEmpty()) {
      ui::messageBox(QStringLiteral("No Columns Selected"), QStringLiteral("Select at least one column."),
                     ui::MsgIcon::Error, ui::OK);
      sortChanged_ = filterChanged_ = columnsChanged_ = recordSetChanged_ = crosstabChanged_ = false;
    } else {
      Apply();
    }
    close();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (ShownColumns().isEmpty())
      ui::messageBox(QStringLiteral("No Columns Selected"), QStringLiteral("Select at least one column."),
                     ui::MsgIcon::Error, ui::OK);
    // Clearing the flags before close() is what makes this a cancel: closeEvent would otherwise
    // find pending changes and offer to save them.
    sortChanged_ = filterChanged_ = columnsChanged_ = recordSetChanged_ = crosstabChanged_ = false;
    close();
  });
}

TDataPropForm::~TDataPropForm() = default;

// Reuses the open form when there is one and creates it otherwise, then binds it to the given
// table and refills every page. A null defaultColumns means there is no default set, which
// disables the Default button; an empty list still counts as a default set.
TDataPropForm* TDataPropForm::Open(QWidget* owner, const QString& title, TFilterTable* table, int options, int page,
                                   const QStringList* defaultColumns, TTabs* tabs, TCrosstab* crosstab) {
  TDataPropForm* f = theForm();
  // Apply notifies the owner synchronously. If the owner calls Open from that handler, the form is
  // returned as it is, because refilling it would replace the state Apply is still working with.
  if (f && f->applying_) return f;
  // The question comes before the members are rebound, since Apply writes to table_ and must still
  // reach the old table. Opening the form again for the same table asks nothing, and the fill
  // below then replaces pending edits with the table's current state.
  if (f && f->Changed() && f->table_ != table) {
    if (ui::messageBox(QStringLiteral("Confirm Save Changes"),
                       QStringLiteral("Save changes to '") + f->title_ + QStringLiteral("' data properties?"),
                       ui::MsgIcon::Question, ui::Yes | ui::No) == ui::Yes)
      f->Apply();
  }
  if (!f) {
    f = new TDataPropForm(owner);
    theForm() = f;
  }
  f->owner_ = owner;
  f->table_ = table;
  f->crosstab_ = crosstab;
  f->tabs_ = tabs;
  f->title_ = title;
  f->options_ = options;
  f->hasDefaults_ = defaultColumns != nullptr;
  f->defaultColumns_ = defaultColumns ? *defaultColumns : QStringList();
  f->setWindowTitle(QStringLiteral("Data Properties - ") + title);
  const bool sortsAndColumns = !(options & NoSortsOrColumns);
  f->pages_->setTabVisible(SortsPage, sortsAndColumns);
  f->pages_->setTabVisible(ColumnsPage, sortsAndColumns);
  f->pages_->setTabVisible(TablePage, crosstab != nullptr);
  f->fill();
  if (page >= 0) {
    // A request for a hidden page moves on to the next visible one. With sorts and columns hidden,
    // asking for Sorts shows Filters and asking for Columns shows Records. If no visible page
    // follows, as for Table without a crosstab, the current page stays.
    int p = page;
    while (p < f->pages_->count() && !f->pages_->isTabVisible(p)) ++p;
    if (p < f->pages_->count()) f->pages_->setCurrentIndex(p);
  }
  f->show();
  f->raise();
  return f;
}

// Prefers the field's own DisplayLabel and falls back to a label made from the field name, also
// when the table is gone or does not know the field.
QString TDataPropForm::labelOf(const QString& field) const {
  const db::TField* f = table_ ? table_->FindField(field) : nullptr;
  if (!f) return makeDisplayLabel(field);
  return f->DisplayLabel.isEmpty() ? makeDisplayLabel(f->FieldName()) : f->DisplayLabel;
}

// A crosstab is filtered through the records it is computed from, so its conditions belong to the
// source table. Sorts and columns, by contrast, are those of table_ itself.
TFilterTable* TDataPropForm::filterTable() const {
  if (crosstab_ && crosstab_->SourceDataSet()) return crosstab_->SourceDataSet();
  return table_;
}

// Decides whether a field may be offered at all. Fields tagged KeepHidden and binary fields are
// refused everywhere; memo fields pass only if memos is set, which the Filters page does and the
// Sorts and Columns pages do not. A null from means table_.
bool TDataPropForm::eligible(const QString& name, bool memos, TFilterTable* from) const {
  TFilterTable* t = from ? from : table_.data();
  const db::TField* f = t ? t->FindField(name) : nullptr;
  if (!f || (f->Tag & db::tag::KeepHidden)) return false;
  switch (f->DataType()) {
    case FieldType::Binary:
      return false;
    case FieldType::Memo:
      return memos;
    default:
      return true;
  }
}

// Rebuilds an available list in the table's field order, leaving out the names in except
// regardless of case. Because it is rebuilt whole after each edit, a removed sort or column
// returns to its original place rather than to the end.
void TDataPropForm::fillAvailable(QListWidget* list, const QStringList& except, bool memos, TFilterTable* from) {
  list->clear();
  TFilterTable* t = from ? from : table_.data();
  if (!t) return;
  for (int i = 0; i < t->FieldCount(); ++i) {
    db::TField* f = t->Fields(i);
    const QString name = f->FieldName();
    if (!eligible(name, memos, t) || except.contains(name, Qt::CaseInsensitive)) continue;
    list->addItem(newItem(f->DisplayLabel.isEmpty() ? makeDisplayLabel(name) : f->DisplayLabel, name));
  }
}

void TDataPropForm::fill() {
  // From here until the flag is cleared, signals raised by filling the widgets must not be
  // recorded as edits.
  filling_ = true;
  // Records.
  recordSets_->clear();
  // Only the Log table with a TTabs object offers the real record sets. Any other table gets a
  // single "All records" line, and DescriptionText and Apply tell the two cases apart by comparing
  // the line count with RecordSetCount.
  const bool workRequests = table_ && tabs_ && table_->TableName.compare(QStringLiteral("Log"), Qt::CaseInsensitive) == 0;
  if (workRequests) {
    for (int s = 0; s < RecordSetCount; ++s) recordSets_->addItem(tabs_->recordSetName(s));
    recordSetFilled_ = TTabs::recordSetOf(*table_);
  } else {
    recordSets_->addItem(QStringLiteral("All records"));
    recordSetFilled_ = 0;
  }
  recordSets_->setCurrentRow(recordSetFilled_);
  // Sorts.
  sortFields_.clear();
  // A sort name the table does not know is left out, and the others are stored in the field's own
  // spelling.
  if (table_)
    for (const QString& s : table_->Sorts)
      if (db::TField* f = table_->FindField(s)) sortFields_ << f->FieldName();
  fillAvailable(sortAvailable_, sortFields_, false);
  relabelSorts();
  // Filters.
  conditions_->DataSet = filterTable();
  if (TFilterTable* ft = filterTable()) conditions_->LoadFrom(ft->FilterList());
  fillAvailable(filterAvailable_, {}, true, filterTable());
  // Columns.
  columnList_->clear();
  QStringList shown;
  if (table_)
    for (int i = 0; i < table_->ColumnCount(); ++i)
      if (db::TField* f = table_->Columns(i); f->Visible && eligible(f->FieldName(), false)) {
        shown << f->FieldName();
        columnList_->addItem(newItem(labelOf(f->FieldName()), f->FieldName()));
      }
  fillAvailable(columnAvailable_, shown, false);
  fillTablePage();
  // Reset only after every page has been filled and while filling_ is still set, so the form
  // starts with no pending changes.
  sortChanged_ = filterChanged_ = columnsChanged_ = recordSetChanged_ = crosstabChanged_ = false;
  filling_ = false;
  description_->setText(DescriptionText());
  updateEnabling();
}

// Reads the list's current row and enabled state, so it must be called after both have been set.
QString TDataPropForm::DescriptionText() const {
  QString s = QStringLiteral("This selection determines the initial set of records displayed before filters are applied.");
  if (tabs_ && recordSets_->count() == RecordSetCount && recordSets_->currentRow() >= 0)
    s += QStringLiteral("\n\n") + tabs_->recordSetDescription(recordSets_->currentRow());
  if (!recordSets_->isEnabled())
    s += QStringLiteral("\n\nNote: The data source for this item cannot be modified.");
  return s;
}

// The wording depends on position: fields A and B read as Sort by "A", then sort by "B", and after
// A is removed B becomes the first line. Hence the whole list is rebuilt. Lines and sortFields_
// keep the same order, so a row number is also an index into sortFields_.
void TDataPropForm::relabelSorts() {
  sortList_->clear();
  for (int i = 0; i < sortFields_.size(); ++i)
    sortList_->addItem(newItem((i == 0 ? QStringLiteral("Sort by  \"") : QStringLiteral("then sort by  \"")) +
                                   labelOf(sortFields_[i]) + QLatin1Char('"'),
                               sortFields_[i]));
}

QStringList TDataPropForm::SortLines() const {
  QStringList out;
  for (int i = 0; i < sortList_->count(); ++i) out << sortList_->item(i)->text();
  return out;
}

void TDataPropForm::AddSort(const QString& field) {
  if (field.isEmpty() || sortFields_.contains(field, Qt::CaseInsensitive)) return;
  sortFields_ << field;
  fillAvailable(sortAvailable_, sortFields_, false);
  relabelSorts();
  sortChanged_ = true;
  updateEnabling();
}

void TDataPropForm::RemoveSort(int line) {
  // A line of -1, which currentRow() gives without a selection, is ignored here.
  if (line < 0 || line >= sortFields_.size()) return;
  sortFields_.removeAt(line);
  fillAvailable(sortAvailable_, sortFields_, false);
  relabelSorts();
  sortChanged_ = true;
  updateEnabling();
}

void TDataPropForm::ClearSorts() {
  if (sortFields_.isEmpty()) return;
  sortFields_.clear();
  fillAvailable(sortAvailable_, sortFields_, false);
  relabelSorts();
  sortChanged_ = true;
  updateEnabling();
}

// The list widget itself holds the chosen columns and their order; there is no separate field list
// as there is for sorts. Apply and the edit methods read it through here.
QStringList TDataPropForm::ShownColumns() const {
  QStringList out;
  for (int i = 0; i < columnList_->count(); ++i) out << fieldOf(columnList_->item(i));
  return out;
}

void TDataPropForm::AddColumn(const QString& field) {
  if (field.isEmpty() || ShownColumns().contains(field, Qt::CaseInsensitive)) return;
  columnList_->addItem(newItem(labelOf(field), field));
  fillAvailable(columnAvailable_, ShownColumns(), false);
  columnsChanged_ = true;
  updateEnabling();
}

void TDataPropForm::RemoveColumn(int row) {
  if (row < 0 || row >= columnList_->count()) return;
  // With FirstColumnFixed the first column can be neither removed nor moved, and no other column
  // can take its place. ClearColumns and MoveColumn keep the same rule.
  if (row == 0 && (options_ & FirstColumnFixed)) {
    QApplication::beep();
    return;
  }
  // takeItem hands ownership of the item to the caller, so it has to be deleted here.
  delete columnList_->takeItem(row);
  fillAvailable(columnAvailable_, ShownColumns(), false);
  columnsChanged_ = true;
  updateEnabling();
}

// Columns already shown keep their places and the missing ones follow in field order: with fields
// A, B, C, D and C shown, the result is C, A, B, D.
void TDataPropForm::AddAllColumns() {
  const QStringList shown = ShownColumns();
  if (table_)
    for (int i = 0; i < table_->FieldCount(); ++i) {
      const QString name = table_->Fields(i)->FieldName();
      if (eligible(name, false) && !shown.contains(name, Qt::CaseInsensitive))
        columnList_->addItem(newItem(labelOf(name), name));
    }
  fillAvailable(columnAvailable_, ShownColumns(), false);
  columnsChanged_ = true;
  updateEnabling();
}

void TDataPropForm::ClearColumns() {
  // Removing from the end leaves the first line, the fixed column if there is one, untouched.
  const int keep = (options_ & FirstColumnFixed) ? 1 : 0;
  while (columnList_->count() > keep) delete columnList_->takeItem(columnList_->count() - 1);
  fillAvailable(columnAvailable_, ShownColumns(), false);
  columnsChanged_ = true;
  updateEnabling();
}

// Replaces the shown columns with the default ones in the order of the default list, skipping
// names the table does not have or that may not be shown as columns.
void TDataPropForm::DefaultColumns() {
  if (!hasDefaults_ || !table_) return;
  columnList_->clear();
  for (const QString& name : defaultColumns_)
    if (db::TField* f = table_->FindField(name); f && eligible(f->FieldName(), false))
      columnList_->addItem(newItem(labelOf(f->FieldName()), f->FieldName()));
  fillAvailable(columnAvailable_, ShownColumns(), false);
  columnsChanged_ = true;
  updateEnabling();
}

void TDataPropForm::MoveColumn(int row, int delta) {
  const int fixed = (options_ & FirstColumnFixed) ? 1 : 0;
  const int to = row + delta;
  // Both the moved row and its target must lie outside the fixed part. With a fixed first column,
  // moving row 1 up gives target 0, which is refused with a beep. A row of -1, meaning no
  // selection, is refused too.
  if (row < fixed || to < fixed || to >= columnList_->count()) {
    QApplication::beep();
    return;
  }
  QListWidgetItem* it = columnList_->takeItem(row);
  // The target counts positions after the item has been taken out, so it is the final row: moving
  // A down in A, B, C leaves B, C, and inserting at 1 gives B, A, C.
  columnList_->insertItem(to, it);
  columnList_->setCurrentRow(to);
  columnsChanged_ = true;
  updateEnabling();
}

// Serves both the list's own signal and direct calls. In a direct call the row is set with signals
// blocked, so that the list does not call back into this method.
void TDataPropForm::ChooseRecordSet(int set) {
  if (set < 0 || set >= recordSets_->count()) return;
  if (recordSets_->currentRow() != set) {
    const QSignalBlocker block(recordSets_);
    recordSets_->setCurrentRow(set);
  }
  // Compared with the set last filled or applied, so going back to that set withdraws the change.
  recordSetChanged_ = set != recordSetFilled_;
  description_->setText(DescriptionText());
  updateEnabling();
}

void TDataPropForm::updateEnabling() {
  const bool on = isEnabled();
  // With a crosstab, Apply also needs a valid definition on the Table page. A disabled form keeps
  // the button off, which matters because this method also runs in the middle of Apply.
  apply_->setEnabled(on && Changed() && (!crosstab_ || CrosstabValid()));
  ok_->setEnabled(on);
  addSort_->setEnabled(sortAvailable_->currentRow() >= 0);
  removeSort_->setEnabled(sortList_->count() > 0);
  clearSorts_->setEnabled(sortList_->count() > 0);
  addFilter_->setEnabled(filterAvailable_->currentRow() >= 0);
  modifyFilter_->setEnabled(conditions_->SelectedIndex() >= 0);
  removeFilter_->setEnabled(conditions_->Conditions().Count() > 0);
  clearFilters_->setEnabled(conditions_->Conditions().Count() > 0);
  const int fixed = (options_ & FirstColumnFixed) ? 1 : 0;
  const int row = columnList_->currentRow();
  default_->setEnabled(hasDefaults_);
  addColumn_->setEnabled(columnAvailable_->currentRow() >= 0);
  addAll_->setEnabled(columnAvailable_->count() > 0);
  // Row is -1 without a selection, which fails this test for either value of fixed. Move Up below
  // needs a row beyond the first movable one: with fixed at 1, row 1 can be removed but not moved
  // up.
  removeColumn_->setEnabled(row >= fixed);
  clearColumns_->setEnabled(columnList_->count() > fixed);
  up_->setEnabled(row > fixed);
  down_->setEnabled(row >= fixed && row < columnList_->count() - 1);
}

// Writes the pending edits to the table and its crosstab and notifies the owner. Returns false,
// leaving the edits pending, when no column is chosen or the changed crosstab definition is
// invalid; it also returns false when nothing has changed or an apply is already running.
bool TDataPropForm::Apply() {
  if (!table_ || applying_) return false;
  const QStringList shown = ShownColumns();
  if (shown.isEmpty()) {
    ui::messageBox(QStringLiteral("No Columns Selected"), QStringLiteral("Select at least one column."),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  if (!Changed()) return false;
  if (crosstab_ && crosstabChanged_ && !CrosstabValid()) return false;
  // The flag, the disabled state and the wait cursor are undone at the end of this method, so no
  // early return may be added in between.
  applying_ = true;
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // One code covers all changes, the crosstab definition taking precedence over filters and record
  // set, and those over sorts. A changed sort together with a changed filter gives 3; changed
  // columns alone give 0. With a crosstab, a changed record set is raised to 2 below.
  int code = crosstabChanged_ ? 2 : (filterChanged_ || recordSetChanged_) ? 3 : sortChanged_ ? 1 : 0;
  if (crosstab_ && recordSetChanged_) code = 2;
  TFilterTable& t = *table_;
  // The marks are only ever added here, so one left by an earlier change survives an apply that
  // does not touch that part.
  t.SortModified = t.SortModified || sortChanged_;
  t.FilterModified = t.FilterModified || filterChanged_ || recordSetChanged_;
  t.ColumnsModified = t.ColumnsModified || columnsChanged_;
  t.CrosstabModified = t.CrosstabModified || crosstabChanged_;
  if (code != 0) {
    t.Sorts = sortFields_;
    if (TFilterTable* ft = filterTable()) conditions_->SaveTo(ft->FilterList());
  }
  // Runs after the sorts and conditions have been written, since applyCrosstab clears the
  // crosstab's own sorts and filters and must have the last word on them.
  if (crosstab_ && crosstabChanged_) applyCrosstab();
  if (recordSetChanged_ && tabs_ && recordSets_->count() == RecordSetCount) {
    tabs_->setRecordSet(t, recordSets_->currentRow());
    // The applied set becomes the new baseline for ChooseRecordSet, so choosing the former set
    // again counts as a change.
    recordSetFilled_ = recordSets_->currentRow();
  }
  if (columnsChanged_) {
    t.DisableControls();
    // The shown fields visible in their order, every other field hidden
    // behind them.
    for (int i = 0; i < t.FieldCount(); ++i)
      if (!shown.contains(t.Fields(i)->FieldName(), Qt::CaseInsensitive)) t.Fields(i)->Visible = false;
    // Working from the left, each move disturbs only positions at or after i, so columns already
    // placed stay put. With table columns A, B, C, D and C, A shown, moving C to 0 gives C, A, B,
    // D; A is then already at 1, and the hidden B and D end up behind.
    for (int i = 0; i < shown.size(); ++i) {
      if (db::TField* f = t.FindField(shown[i])) f->Visible = true;
      t.MoveColumn(shown[i], i);
    }
    t.EnableControls();
  }
  sortChanged_ = filterChanged_ = columnsChanged_ = recordSetChanged_ = crosstabChanged_ = false;
  lastNotice_ = code;
  // Runs after the flags are cleared, because it reloads the Table page from the crosstab and
  // works out crosstabChanged_ afresh.
  fillTablePage();
  if (owner_) {
    ui::WindowNoticeEvent notice(code, 0);
    // sendEvent returns only after the owner has handled the notice, so the table must be
    // completely updated before this point. The handler must leave the form alive, as the lines
    // below still use it.
    QCoreApplication::sendEvent(owner_, &notice);
  }
  QApplication::restoreOverrideCursor();
  // Enabling comes before the description and button updates, because both read the enabled state:
  // a disabled form would add the note about an unmodifiable data source and keep Apply off.
  setEnabled(true);
  applying_ = false;
  description_->setText(DescriptionText());
  updateEnabling();
  return true;
}

// ---- the Table page ----------------------------------------------------------------------------

namespace {

// The summaries a crosstab offers: the work request's day and effort counts.
const char* const kSummaryFields[] = {"_Days_Open", "_Act_Effort", "_Est_Effort",
                                      "_Rem_Effort", "_Days_LEFT",  "_Days_Overdue"};

// Limits the row and column choices to fields with short values: a string field of size 20 is
// offered, one of size 21 is not, and memo and binary fields never are.
bool rowOrColumnField(const db::TField& f) {
  if (f.Tag & db::tag::KeepHidden) return false;
  switch (f.DataType()) {
    case FieldType::Memo:
    case FieldType::Binary:
      return false;
    case FieldType::String:
      return f.Size() <= 20;
    default:
      return true;
  }
}

void selectField(QComboBox* box, const QString& field) {
  // MatchFixedString compares without regard to case. A field that is not offered gives -1, which
  // clears the selection; chosenField then returns an empty name and CrosstabValid fails for a row
  // or column.
  const int i = box->findData(field, Qt::UserRole, Qt::MatchFixedString);
  box->setCurrentIndex(i);
}

QString chosenField(const QComboBox* box) { return box->currentData().toString(); }

}  // namespace

void TDataPropForm::fillTablePage() {
  // Called from fill, where filling_ is already set, and from Apply, where it is not, so the
  // previous value is saved and restored instead of simply being cleared.
  const bool wasFilling = std::exchange(filling_, true);
  for (QComboBox* b : {rowField_, colField_, summaryField_}) {
    const QSignalBlocker block(b);
    b->clear();
  }
  TFilterTable* src = crosstab_ ? crosstab_->SourceDataSet() : nullptr;
  if (src) {
    const QSignalBlocker blockRow(rowField_), blockCol(colField_), blockSum(summaryField_), blockFn(function_),
        blockAll(includeAll_), blockBlank(blanksAsZero_);
    for (int i = 0; i < src->FieldCount(); ++i) {
      db::TField* f = src->Fields(i);
      if (!rowOrColumnField(*f)) continue;
      const QString label = f->DisplayLabel.isEmpty() || f->DisplayLabel == f->FieldName()
                                ? makeDisplayLabel(f->FieldName())
                                : f->DisplayLabel;
      rowField_->addItem(label, f->FieldName());
      colField_->addItem(label, f->FieldName());
    }
    for (const char* name : kSummaryFields)
      if (db::TField* f = src->FindField(QString::fromLatin1(name)))
        summaryField_->addItem(f->DisplayLabel.isEmpty() || f->DisplayLabel == f->FieldName()
                                   ? makeDisplayLabel(f->FieldName())
                                   : f->DisplayLabel,
                               f->FieldName());
    selectField(rowField_, crosstab_->RowFieldName);
    selectField(colField_, crosstab_->ColumnFieldName());
    function_->setCurrentIndex(int(crosstab_->SummaryType));
    selectField(summaryField_, crosstab_->SummaryFieldName);
    // A stored summary field that is not on offer is replaced by the first available one. Row and
    // column get no such substitute and stay unselected.
    if (summaryField_->currentIndex() < 0 && summaryField_->count() > 0) summaryField_->setCurrentIndex(0);
    includeAll_->setChecked(crosstab_->hasOption(MakeAllColumns));
    blanksAsZero_->setChecked(crosstab_->BlankAsZero);
  }
  crosstabChanged_ = false;
  filling_ = wasFilling;
  // Sets the enabling for the new contents. From fill it stops there because filling_ is still
  // set; from Apply it goes on to compare the page with the crosstab.
  tableChoiceChanged(false);
}

bool TDataPropForm::columnHasLookup() const {
  TFilterTable* src = crosstab_ ? crosstab_->SourceDataSet() : nullptr;
  const db::TField* f = src ? src->FindField(chosenField(colField_)) : nullptr;
  return f && lookups().TableForField(*f) != nullptr;
}

// Needs two different fields for rows and columns, and a summary field for each function except
// Count, which works without one. A form without a crosstab counts as valid.
bool TDataPropForm::CrosstabValid() const {
  if (!crosstab_) return true;
  const QString row = chosenField(rowField_), column = chosenField(colField_);
  if (row.isEmpty() || column.isEmpty() || row.compare(column, Qt::CaseInsensitive) == 0) return false;
  return function_->currentIndex() == xtCount || !chosenField(summaryField_).isEmpty();
}

// Compares the page with the crosstab instead of noting that something was touched, so switching
// from Count to Sum and back to Count leaves no change. Settings the chosen function does not use
// are left out of the comparison.
bool TDataPropForm::crosstabDiffers() const {
  if (!crosstab_) return false;
  const auto differs = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) != 0; };
  const int type = function_->currentIndex();
  if (differs(chosenField(rowField_), crosstab_->RowFieldName)) return true;
  if (differs(chosenField(colField_), crosstab_->ColumnFieldName())) return true;
  if (includeAll_->isEnabled() && includeAll_->isChecked() != crosstab_->hasOption(MakeAllColumns)) return true;
  if (type != int(crosstab_->SummaryType)) return true;
  if (type != xtCount && differs(chosenField(summaryField_), crosstab_->SummaryFieldName)) return true;
  if ((type == xtAverage || type == xtMin || type == xtMax) && blanksAsZero_->isChecked() != crosstab_->BlankAsZero)
    return true;
  return false;
}

// The enable rules of the Table page; a changed choice marks the crosstab
// changed; the same field for rows and columns is refused with a message.
void TDataPropForm::tableChoiceChanged(bool fieldChoice) {
  const int type = function_->currentIndex();
  {
    const QSignalBlocker blockAll(includeAll_), blockBlank(blanksAsZero_);
    const bool lookup = columnHasLookup();
    includeAll_->setEnabled(lookup);
    if (!lookup) includeAll_->setChecked(false);
    else if (filling_ && crosstab_) includeAll_->setChecked(crosstab_->hasOption(MakeAllColumns));
    summaryField_->setEnabled(type != xtCount);
    const bool blanks = type == xtAverage || type == xtMin || type == xtMax;
    blanksAsZero_->setEnabled(blanks);
    // For Sum the tick is removed, and applyCrosstab then stores BlankAsZero as false. For Count
    // the box is only disabled, as applyCrosstab leaves the stored setting alone in that case.
    if (type == xtSum) blanksAsZero_->setChecked(false);
  }
  if (filling_ || !crosstab_) return;
  const QString row = chosenField(rowField_), column = chosenField(colField_);
  // Only a new row or column choice brings the message, not a change of function or option while
  // the fields are still equal. The choice stays in the box, and CrosstabValid keeps Apply
  // disabled until the fields differ.
  if (fieldChoice && !row.isEmpty() && row.compare(column, Qt::CaseInsensitive) == 0)
    ui::messageBox(QStringLiteral("Invalid Value"),
                   QStringLiteral("You cannot select the same field for the row and column values.\r"
                                  "Please select another field for the row or column values."),
                   ui::MsgIcon::Information, ui::OK);
  crosstabChanged_ = crosstabDiffers();
  updateEnabling();
}

bool TDataPropForm::applyCrosstab() {
  TCrosstab& x = *crosstab_;
  // The handler is taken out while the definition is set piece by piece, so it cannot run on a
  // half-changed crosstab. It has to be put back below; the owner learns of the change from
  // Apply's notice.
  const auto silenced = std::exchange(x.onOptionsChange, {});
  x.RowFieldName = chosenField(rowField_);
  x.setColumnFieldName(chosenField(colField_));
  XTabOptions options = x.Options() & ~XTabOptions(MakeAllColumns);
  if (includeAll_->isEnabled() && includeAll_->isChecked()) {
    TFilterTable* src = x.SourceDataSet();
    const db::TField* f = src ? src->FindField(x.ColumnFieldName()) : nullptr;
    TLookupItem* item = f ? lookups().TableForField(*f) : nullptr;
    if (item && item->table && (item->table->Active() || openTable(*item->table))) {
      x.ColumnsDataSet = item->table;
    } else {
      ui::messageBox(QStringLiteral("Database Error"),
                     QStringLiteral("Error opening lookup table: ") + (item ? item->tableName : QString()) +
                         QStringLiteral("."),
                     ui::MsgIcon::Information, ui::OK);
    }
    options |= MakeAllColumns;
  }
  x.setOptions(options);
  x.SummaryType = XTabSummaryType(function_->currentIndex());
  // Count leaves the previous summary field and blank setting in the crosstab, so fillTablePage
  // can offer them again later.
  if (x.SummaryType != xtCount) {
    x.SummaryFieldName = chosenField(summaryField_);
    x.BlankAsZero = blanksAsZero_->isChecked();
  }
  x.onOptionsChange = silenced;
  // The crosstab's own sorts, filters and visible columns refer to the result of the old
  // definition, whose columns the new one need not produce. The conditions edited on the Filters
  // page are kept in the source table when there is one.
  x.Sorts.clear();
  x.FilterList().Clear();
  x.ResetVisibleColumns();
  return true;
}

void TDataPropForm::closeEvent(QCloseEvent* e) {
  // After OK has applied the edits or Cancel has cleared the flags, nothing is pending and no
  // question appears. With no column chosen the question is skipped as well, since Apply would
  // refuse.
  if (Changed() && !ShownColumns().isEmpty() &&
      ui::messageBox(QStringLiteral("Confirm Save Changes"),
                     QStringLiteral("Save changes to '") + title_ + QStringLiteral("' data properties?"),
                     ui::MsgIcon::Question, ui::Yes | ui::No) == ui::Yes)
    Apply();
  // Cleared at once because the deletion set by WA_DeleteOnClose comes later; an Open in the
  // meantime creates a new form instead of reusing the closing one.
  if (theForm() == this) theForm() = nullptr;
  e->accept();
}

}  // namespace kesta::client
