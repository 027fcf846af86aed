/*
 * Fills and checks lookup combos, and implements an editable list combo and a one-column grid that
 * edits through such a combo laid over its current cell. In the combo, a change of options or
 * dataset ends in reload(), which rebuilds the items and puts the typed text back. In the grid,
 * placeList() moves the combo to the current cell and loads the cell's text, and listTextChanged()
 * writes edits back to the cell. Blocked signals in reload() and the placing_ flag in placeList()
 * keep text set by the program from being taken for typing.
 */
#include "client/rules/KestaLookupList.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace kesta::client {

namespace {

// Case-folded, then by code point: the order of every sorted list.
bool foldedLess(const QString& a, const QString& b) {
  // Values that fold alike, such as "abc" and "ABC", are ordered by the second comparison ("ABC"
  // first), so their order does not depend on how std::sort treats equals.
  const int c = a.toCaseFolded().compare(b.toCaseFolded());
  return c != 0 ? c < 0 : a < b;
}

}  // namespace

QStringList fillLookupCombo(QComboBox* combo, db::TTable& lookup) {
  const QString text = combo->currentText();
  const QStringList values = TLookups::ActiveValues(lookup);
  const QFontMetrics fm(combo->font());
  int widest = 0;
  for (const QString& v : values) widest = std::max(widest, fm.horizontalAdvance(v));
  // Clearing and refilling would otherwise signal changes the user did not make. Adding items to
  // an empty combo also selects the first one, which is why an editable combo gets its text back
  // below.
  const QSignalBlocker block(combo);
  combo->clear();
  combo->addItems(values);
  if (combo->isEditable()) combo->setEditText(text);
  combo->setMaxVisibleItems(20);
  // A widest value of 180 with a 16 pixel scroll bar needs 204: a combo 150 wide gets a 204 wide
  // drop-down. One 250 wide gets 0, which also removes a minimum left by an earlier filling.
  const int wanted = widest + combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
  combo->view()->setMinimumWidth(wanted > combo->width() ? wanted : 0);
  QStringList lower;
  for (const QString& v : values) lower << v.toLower();
  std::sort(lower.begin(), lower.end());
  // unique() drops only neighbours, so it needs the lower-casing and the sort first: "Red",
  // "blue", "RED" become "blue", "red".
  lower.erase(std::unique(lower.begin(), lower.end()), lower.end());
  return lower;
}

int checkLookupCombo(TLookups& lookups, const TRules* rules, QComboBox* combo, db::TField& field) {
  QString text = combo->currentText();
  if (text.isEmpty()) return lcAccepted;
  const int r = lookups.CheckField(rules, field, text);
  if (r == lcAccepted) {
    if (combo->currentText() != text) combo->setEditText(text);
    combo->update();
  } else {
    // Every refusal brings the focus back to the combo; the list opens only for a value still not
    // found.
    combo->setFocus();
    if (r == lcNotFound && combo->isVisible()) combo->showPopup();
  }
  return r;
}

// ---- TKestaLookupList ------------------------------------------------------------------

TKestaLookupList::TKestaLookupList(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(20);
  connect(this, &QComboBox::editTextChanged, this, &TKestaLookupList::listChanged);
}

TKestaLookupList::~TKestaLookupList() = default;

void TKestaLookupList::setOptions(TKestalookupOptions options) {
  options_ = options;
  reload();
}

void TKestaLookupList::setDataSet(db::TTable* dataset) {
  // Taken once, before reload() replaces the items. On a later call the list could hold a table's
  // values, which would be mistaken for typed ones.
  if (!historySaved_ && (options_ & tloUseHistory)) {
    for (int i = 0; i < count(); ++i)
      if (!itemText(i).isEmpty()) history_ << itemText(i);
    historySaved_ = true;
  }
  dataSet_ = dataset;
  reload();
}

int TKestaLookupList::maxTextLength() const { return lineEdit() ? lineEdit()->maxLength() : 0; }

// The fixed Yes and No win over a dataset, and a dataset wins over the history. The text is saved
// first because clear() empties the edit.
void TKestaLookupList::reload() {
  const QString text = currentText();
  const QSignalBlocker block(this);
  QStringList items;
  int maxLength = 32767;
  if (options_ & tloYesNo) {
    items = {QStringLiteral("Yes"), QStringLiteral("No")};
  } else if (dataSet_) {
    // Walking the rows moves the cursor of this copy, not that of the caller's dataset. It is
    // closed before its table is changed and opened again on each reload, so the rows are read
    // anew.
    if (!copy_) copy_ = std::make_unique<TFilterTable>();
    if (copy_->Active()) copy_->Close();
    copy_->DatabaseName = dataSet_->DatabaseName;
    copy_->TableName = dataSet_->TableName;
    copy_->TableType = dataSet_->TableType;
    copy_->ReadOnly = true;
    try {
      copy_->Open();
      if ((options_ & tloActiveOnly) && copy_->FindField(QStringLiteral("_INACTIVE"))) {
        items = TLookups::ActiveValues(*copy_);
      } else {
        for (copy_->First(); !copy_->Eof(); copy_->Next()) items << copy_->Fields(0)->AsString();
      }
      if (copy_->FieldCount() > 0) {
        const db::TField* first = dataSet_->FieldCount() > 0 ? dataSet_->Fields(0) : copy_->Fields(0);
        // A first field with Size 30 limits typing to 30 characters; with Size 0 its DisplayWidth
        // is the limit.
        maxLength = first->Size() > 0 ? first->Size() : first->DisplayWidth;
      }
    } catch (const std::exception&) {
      // An unreadable list offers no items; typing stays possible.
    }
    std::sort(items.begin(), items.end(), foldedLess);
  } else {
    if (copy_ && copy_->Active()) copy_->Close();
    if (options_ & tloUseHistory) items = history_;
  }
  if ((options_ & tloAddBlank) && !(options_ & tloYesNo)) items.prepend(QString());
  clear();
  addItems(items);
  // Set before the text returns, so a text longer than the limit is cut to it.
  lineEdit()->setMaxLength(maxLength);
  setEditText(text);
}

void TKestaLookupList::focusOutEvent(QFocusEvent* e) {
  const QString text = currentText();
  // Only the plain list learns typed texts. The search ignores case, so "oslo" is not added beside
  // "Oslo".
  if (!dataSet_ && !(options_ & tloYesNo) && !text.isEmpty() && findText(text, Qt::MatchFixedString) < 0) {
    const QSignalBlocker block(this);
    insertItem(0, text);
    if (options_ & tloUseHistory) history_.prepend(text);
    setEditText(text);
  }
  QComboBox::focusOutEvent(e);
  emit deactivated();
}

// ---- TKestaDBList ------------------------------------------------------------------------

TKestaDBList::TKestaDBList(QWidget* parent) : QTableWidget(1, 1, parent) {
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // As a child of the viewport, the combo shares the coordinates that visualRect() returns in
  // placeList().
  list_ = new TKestaLookupList(viewport());
  list_->setObjectName(QStringLiteral("LookupList"));
  list_->hide();
  setItem(0, 0, new QTableWidgetItem);
  connect(this, &QTableWidget::currentCellChanged, this, [this] { placeList(); });
  connect(list_, &TKestaLookupList::listChanged, this, &TKestaDBList::listTextChanged);
}

void TKestaDBList::setDataSet(db::TTable* dataset) {
  list_->setDataSet(dataset);
  placeList();
}

QStringList TKestaDBList::values() const {
  QStringList out;
  for (int r = 0; r < rowCount(); ++r) {
    const QTableWidgetItem* i = item(r, 0);
    const QString t = i ? i->text() : QString();
    if (t.isEmpty()) continue;
    // The first spelling wins: "Red", "red", "Blue" give "Red", "Blue".
    if (!(ListOptions & dblAllowDuplicates) && out.contains(t, Qt::CaseInsensitive)) continue;
    out << t;
  }
  return out;
}

void TKestaDBList::setValues(const QStringList& values) {
  // One row more than the values, so there is a blank last row to type a new one into.
  setRowCount(values.size() + 1);
  for (int r = 0; r < rowCount(); ++r) setItem(r, 0, new QTableWidgetItem(r < values.size() ? values[r] : QString()));
  setCurrentCell(0, 0);
  // Called directly because no cell change is signalled when (0, 0) was already current.
  placeList();
}

void TKestaDBList::listTextChanged(const QString& text) {
  if (placing_) return;
  const int r = currentRow();
  if (r < 0) return;
  if (!item(r, 0)) setItem(r, 0, new QTableWidgetItem);
  item(r, 0)->setText(text);
  // Typing in the last of three rows adds a fourth. The next letter finds the row no longer last,
  // so one entry adds one row.
  if (!text.isEmpty() && r == rowCount() - 1) {
    insertRow(rowCount());
    setItem(rowCount() - 1, 0, new QTableWidgetItem);
  }
}

void TKestaDBList::placeList() {
  const int r = currentRow();
  // Without a dataset or the Yes/No items the combo stays hidden and the grid's own editor serves
  // the cell.
  const bool usable = list_->DataSet() || (list_->Options() & tloYesNo);
  QRect cell = r >= 0 ? visualRect(model()->index(r, 0)) : QRect();
  if (!usable || r < 0 || !cell.intersects(viewport()->rect())) {
    list_->hide();
    return;
  }
  int width = columnWidth(0) - 3;
  if (horizontalScrollBar()->isVisible()) width -= horizontalScrollBar()->height() + 1;
  list_->setGeometry(cell.left() - 1, cell.top() - 1, width, cell.height());
  placing_ = true;
  list_->setEditText(item(r, 0) ? item(r, 0)->text() : QString());
  placing_ = false;
  list_->show();
  // The combo takes the focus only if the grid or the combo already has it, so scrolling or
  // resizing does not pull it from another control.
  if (hasFocus() || list_->hasFocus() || (window() && window()->focusWidget() == this)) list_->setFocus();
}

void TKestaDBList::scrollContentsBy(int dx, int dy) {
  // The base class moves the contents first; the cell's rectangle is right only after that.
  QTableWidget::scrollContentsBy(dx, dy);
  placeList();
}

void TKestaDBList::resizeEvent(QResizeEvent* e) {
  QTableWidget::resizeEvent(e);
  placeList();
}

}  // namespace kesta::client
