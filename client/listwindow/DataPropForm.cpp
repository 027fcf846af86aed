#include "client/listwindow/DataPropForm.h"

#include "client/controls/ZephCondition.h"
#include "client/data/DisplayLabel.h"
#include "client/data/FilterTable.h"
#include "client/listwindow/FilterDefForm.h"
#include "client/listwindow/Tabs.h"
#include "platform/db/TField.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/WindowNotice.h"

#include <QApplication>
#include <QCloseEvent>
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

QPointer<TDataPropForm>& theForm() {
  static QPointer<TDataPropForm> form;
  return form;
}

QString fieldOf(const QListWidgetItem* item) { return item ? item->data(Qt::UserRole).toString() : QString(); }

QListWidgetItem* newItem(const QString& text, const QString& field) {
  auto* it = new QListWidgetItem(text);
  it->setData(Qt::UserRole, field);
  return it;
}

}  // namespace

TDataPropForm* TDataPropForm::instance() { return theForm(); }

TDataPropForm::TDataPropForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("DataPropForm"));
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
    conditions_->ConditionDialog = [this](ConditionDialogRequest& r) {
      return table_ && TFilterDefForm::RunForOutline(r, *table_, lookupValuesOf, this);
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
      filterChanged_ = true;
      updateEnabling();
    });
    connect(conditions_, &TZephCondition::changed, this, [this] {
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
    connect(recordSets_, &QListWidget::currentRowChanged, this, [this](int row) {
      if (!filling_) ChooseRecordSet(row);
    });
  }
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
    if (ShownColumns().isEmpty()) {
      ui::messageBox(QStringLiteral("No Columns Selected"), QStringLiteral("Select at least one column."),
                     ui::MsgIcon::Error, ui::OK);
      sortChanged_ = filterChanged_ = columnsChanged_ = recordSetChanged_ = false;
    } else {
      Apply();
    }
    close();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (ShownColumns().isEmpty())
      ui::messageBox(QStringLiteral("No Columns Selected"), QStringLiteral("Select at least one column."),
                     ui::MsgIcon::Error, ui::OK);
    sortChanged_ = filterChanged_ = columnsChanged_ = recordSetChanged_ = false;
    close();
  });
}

TDataPropForm::~TDataPropForm() = default;

TDataPropForm* TDataPropForm::Open(QWidget* owner, const QString& title, TFilterTable* table, int options, int page,
                                   const QStringList* defaultColumns, TTabs* tabs) {
  TDataPropForm* f = theForm();
  if (f && f->applying_) return f;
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
  f->tabs_ = tabs;
  f->title_ = title;
  f->options_ = options;
  f->hasDefaults_ = defaultColumns != nullptr;
  f->defaultColumns_ = defaultColumns ? *defaultColumns : QStringList();
  f->setWindowTitle(QStringLiteral("Data Properties - ") + title);
  const bool sortsAndColumns = !(options & NoSortsOrColumns);
  f->pages_->setTabVisible(SortsPage, sortsAndColumns);
  f->pages_->setTabVisible(ColumnsPage, sortsAndColumns);
  f->fill();
  if (page >= 0) {
    int p = page;
    while (p < f->pages_->count() && !f->pages_->isTabVisible(p)) ++p;
    if (p < f->pages_->count()) f->pages_->setCurrentIndex(p);
  }
  f->show();
  f->raise();
  return f;
}

QString TDataPropForm::labelOf(const QString& field) const {
  const db::TField* f = table_ ? table_->FindField(field) : nullptr;
  if (!f) return makeDisplayLabel(field);
  return f->DisplayLabel.isEmpty() ? makeDisplayLabel(f->FieldName()) : f->DisplayLabel;
}

bool TDataPropForm::eligible(const QString& name, bool memos) const {
  const db::TField* f = table_ ? table_->FindField(name) : nullptr;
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

void TDataPropForm::fillAvailable(QListWidget* list, const QStringList& except, bool memos) {
  list->clear();
  if (!table_) return;
  for (int i = 0; i < table_->FieldCount(); ++i) {
    const QString name = table_->Fields(i)->FieldName();
    if (!eligible(name, memos) || except.contains(name, Qt::CaseInsensitive)) continue;
    list->addItem(newItem(labelOf(name), name));
  }
}

void TDataPropForm::fill() {
  filling_ = true;
  // Records.
  recordSets_->clear();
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
  if (table_)
    for (const QString& s : table_->Sorts)
      if (db::TField* f = table_->FindField(s)) sortFields_ << f->FieldName();
  fillAvailable(sortAvailable_, sortFields_, false);
  relabelSorts();
  // Filters.
  conditions_->DataSet = table_;
  if (table_) conditions_->LoadFrom(table_->FilterList());
  fillAvailable(filterAvailable_, {}, true);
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
  sortChanged_ = filterChanged_ = columnsChanged_ = recordSetChanged_ = false;
  filling_ = false;
  description_->setText(DescriptionText());
  updateEnabling();
}

QString TDataPropForm::DescriptionText() const {
  QString s = QStringLiteral("This selection determines the initial set of records displayed before filters are applied.");
  if (tabs_ && recordSets_->count() == RecordSetCount && recordSets_->currentRow() >= 0)
    s += QStringLiteral("\n\n") + tabs_->recordSetDescription(recordSets_->currentRow());
  if (!recordSets_->isEnabled())
    s += QStringLiteral("\n\nNote: The data source for this item cannot be modified.");
  return s;
}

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
  if (row == 0 && (options_ & FirstColumnFixed)) {
    QApplication::beep();
    return;
  }
  delete columnList_->takeItem(row);
  fillAvailable(columnAvailable_, ShownColumns(), false);
  columnsChanged_ = true;
  updateEnabling();
}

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
  const int keep = (options_ & FirstColumnFixed) ? 1 : 0;
  while (columnList_->count() > keep) delete columnList_->takeItem(columnList_->count() - 1);
  fillAvailable(columnAvailable_, ShownColumns(), false);
  columnsChanged_ = true;
  updateEnabling();
}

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
  if (row < fixed || to < fixed || to >= columnList_->count()) {
    QApplication::beep();
    return;
  }
  QListWidgetItem* it = columnList_->takeItem(row);
  columnList_->insertItem(to, it);
  columnList_->setCurrentRow(to);
  columnsChanged_ = true;
  updateEnabling();
}

void TDataPropForm::ChooseRecordSet(int set) {
  if (set < 0 || set >= recordSets_->count()) return;
  if (recordSets_->currentRow() != set) {
    const QSignalBlocker block(recordSets_);
    recordSets_->setCurrentRow(set);
  }
  recordSetChanged_ = set != recordSetFilled_;
  description_->setText(DescriptionText());
  updateEnabling();
}

void TDataPropForm::updateEnabling() {
  const bool on = isEnabled();
  apply_->setEnabled(on && Changed());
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
  removeColumn_->setEnabled(row >= fixed);
  clearColumns_->setEnabled(columnList_->count() > fixed);
  up_->setEnabled(row > fixed);
  down_->setEnabled(row >= fixed && row < columnList_->count() - 1);
}

bool TDataPropForm::Apply() {
  if (!table_ || applying_) return false;
  const QStringList shown = ShownColumns();
  if (shown.isEmpty()) {
    ui::messageBox(QStringLiteral("No Columns Selected"), QStringLiteral("Select at least one column."),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  if (!Changed()) return false;
  applying_ = true;
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int code = (filterChanged_ || recordSetChanged_) ? 3 : sortChanged_ ? 1 : 0;
  TFilterTable& t = *table_;
  t.SortModified = t.SortModified || sortChanged_;
  t.FilterModified = t.FilterModified || filterChanged_ || recordSetChanged_;
  t.ColumnsModified = t.ColumnsModified || columnsChanged_;
  if (code != 0) {
    t.Sorts = sortFields_;
    conditions_->SaveTo(t.FilterList());
  }
  if (recordSetChanged_ && tabs_ && recordSets_->count() == RecordSetCount) {
    tabs_->setRecordSet(t, recordSets_->currentRow());
    recordSetFilled_ = recordSets_->currentRow();
  }
  if (columnsChanged_) {
    t.DisableControls();
    // The shown fields visible in their order, every other field hidden
    // behind them.
    for (int i = 0; i < t.FieldCount(); ++i)
      if (!shown.contains(t.Fields(i)->FieldName(), Qt::CaseInsensitive)) t.Fields(i)->Visible = false;
    for (int i = 0; i < shown.size(); ++i) {
      if (db::TField* f = t.FindField(shown[i])) f->Visible = true;
      t.MoveColumn(shown[i], i);
    }
    t.EnableControls();
  }
  sortChanged_ = filterChanged_ = columnsChanged_ = recordSetChanged_ = false;
  lastNotice_ = code;
  if (owner_) {
    ui::WindowNoticeEvent notice(code, 0);
    QCoreApplication::sendEvent(owner_, &notice);
  }
  QApplication::restoreOverrideCursor();
  setEnabled(true);
  applying_ = false;
  description_->setText(DescriptionText());
  updateEnabling();
  return true;
}

void TDataPropForm::closeEvent(QCloseEvent* e) {
  if (Changed() && !ShownColumns().isEmpty() &&
      ui::messageBox(QStringLiteral("Confirm Save Changes"),
                     QStringLiteral("Save changes to '") + title_ + QStringLiteral("' data properties?"),
                     ui::MsgIcon::Question, ui::Yes | ui::No) == ui::Yes)
    Apply();
  if (theForm() == this) theForm() = nullptr;
  e->accept();
}

}  // namespace kesta::client
