/*
 * Lays out a scrolling column of labels and data controls, one line for each shown field of a
 * table. Build() discards the old lines, measures the fonts and lets createLine() choose, bind and
 * place each control, while position_ runs down the canvas as the next top edge. Relayout() keeps
 * the existing controls, measures again and places them through the same placeControl(). The
 * metric, colour and option setters, resizing and font changes lead to Relayout(), and laying_
 * keeps it from starting during a build or another layout.
 */
#include "client/controls/TableDetail.h"

#include "client/controls/KestaComboEdit.h"
#include "client/controls/KestaDBCheckBox.h"
#include "client/controls/KestaDBEdit.h"
#include "client/controls/KestaDBMemo.h"
#include "client/controls/KestaLabel.h"
#include "client/data/DisplayLabel.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace kesta::client {

using engine::FieldType;

namespace {

bool isFlag(const db::TField& f) {
  // A SmallInt counts as a yes/no value here, so it gets a check box that carries its own caption
  // and is left out of the label column's width.
  return f.DataType() == FieldType::SmallInt || f.DataType() == FieldType::Logical;
}

QString displayLabelOf(const db::TField& f) {
  return f.DisplayLabel.isEmpty() ? makeDisplayLabel(f.FieldName()) : f.DisplayLabel;
}

}  // namespace

TTableDetail::TTableDetail(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("TableDetail"));
  canvas_ = new QWidget;
  canvas_->setObjectName(QStringLiteral("TableDetailCanvas"));
  setWidget(canvas_);
  // The canvas gets its size from Build(), Relayout() and AddButton(); a resizable canvas would be
  // sized by the scroll area instead.
  setWidgetResizable(false);
  labelFont_ = font();
  fieldColor_ = palette().color(QPalette::Base);
  fieldTextColor_ = palette().color(QPalette::Text);
}

TTableDetail::~TTableDetail() = default;

db::TTable* TTableDetail::table() const { return source_ ? source_->DataSet() : nullptr; }

void TTableDetail::setDatasource(db::TDataSource* source) {
  // The old controls go first, while the source they are bound to is still the current one.
  Clear();
  source_ = source;
  if (active_ && table()) Build();
}

void TTableDetail::setLabelFont(const QFont& f) {
  labelFont_ = f;
  Relayout();
}

// Each generated setter ignores an unchanged value, which spares a full layout.
#define KESTA_DETAIL_SETTER(Name, member) \
  void TTableDetail::set##Name(int v) {   \
    if (member == v) return;              \
    member = v;                           \
    Relayout();                           \
  }
KESTA_DETAIL_SETTER(LeftMargin, leftMargin_)
KESTA_DETAIL_SETTER(RightMargin, rightMargin_)
KESTA_DETAIL_SETTER(TopMargin, topMargin_)
KESTA_DETAIL_SETTER(BottomMargin, bottomMargin_)
KESTA_DETAIL_SETTER(LabelOffset, labelOffset_)
KESTA_DETAIL_SETTER(LineSpacing, lineSpacing_)
KESTA_DETAIL_SETTER(MaxFieldWidth, maxFieldWidth_)
KESTA_DETAIL_SETTER(MaxLabelWidth, maxLabelWidth_)
#undef KESTA_DETAIL_SETTER

void TTableDetail::setFieldColor(const QColor& c) {
  fieldColor_ = c;
  Relayout();
}

void TTableDetail::setFieldTextColor(const QColor& c) {
  fieldTextColor_ = c;
  Relayout();
}

void TTableDetail::setActive(bool on) {
  active_ = on;
  // Switching off leaves the controls in place; switching on builds only when there are none yet.
  if (on && table() && !built_) Build();
}

void TTableDetail::setOptions(int options) {
  options_ = options;
  Relayout();
}

std::vector<db::TField*> TTableDetail::displayFields() const {
  std::vector<db::TField*> out;
  db::TTable* t = table();
  if (!t) return out;
  if (DisplayFields.isEmpty()) {
    for (int i = 0; i < t->FieldCount(); ++i) out.push_back(t->Fields(i));
  } else {
    // The list decides the order of the lines, and names the table does not have are passed over.
    for (const QString& name : DisplayFields)
      if (db::TField* f = t->FindField(name.trimmed())) out.push_back(f);
  }
  return out;
}

// Must run before kindOf(), fieldWidth(), labelText() and placeControl(), which all use its
// results. The order inside matters too: the label width gives fieldLeft_, and that gives the room
// left for fields.
void TTableDetail::computeMetrics(const std::vector<db::TField*>& fields) {
  const QFontMetrics fm(font());
  lineHeight_ = fm.height() + 2;
  charWidth_ = fm.horizontalAdvance(QLatin1Char('W'));
  memoHeight_ = 5 * lineHeight_;
  const QFontMetrics lm(labelFont_);
  labelCharWidth_ = lm.horizontalAdvance(QLatin1Char('W'));
  // A width of 0 means "measure": the result is stored, so later layouts keep it unless SizeLabels
  // asks for a new measurement.
  if ((options_ & SizeLabels) || maxLabelWidth_ == 0) {
    int widest = 0;
    // The added star reserves room for the mark of a required field.
    for (const db::TField* f : fields)
      if (!isFlag(*f)) widest = std::max(widest, lm.horizontalAdvance(displayLabelOf(*f) + QLatin1Char('*')));
    maxLabelWidth_ = widest;
  }
  fieldLeft_ = leftMargin_ + maxLabelWidth_ + labelOffset_;
  if ((options_ & SizeFields) || maxFieldWidth_ == 0) {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // For a width of 400, a scroll bar of 16, fields starting at 120 and a right margin of 4, this
    // gives 260; in a very narrow panel two characters remain as the floor.
    maxFieldWidth_ = std::max(width() - bar - fieldLeft_ - rightMargin_, charWidth_ * 2);
  }
}

int TTableDetail::fieldWidth(const db::TField& f) const {
  // With a "W" 10 pixels wide, display widths of 12, 1 and 0 give 120, 20 and 10 pixels before the
  // upper limit is applied.
  const int dw = f.DisplayWidth == 1 ? 2 : std::max(f.DisplayWidth, 1);
  return std::min(dw * charWidth_, maxFieldWidth_);
}

int TTableDetail::kindOf(const db::TField& f) const {
  switch (f.DataType()) {
    case FieldType::String: {
      const int wanted = std::max(f.DisplayWidth, 1) * charWidth_;
      // The whole-number division asks for at least two full lines: with a limit of 200 pixels, a
      // wanted width of 300 gives 1 and stays an edit, while 400 gives 2 and becomes a memo. The
      // inner max() prevents a division by zero.
      if ((options_ & UseMemoforEdit) && wanted > maxFieldWidth_ && wanted / std::max(maxFieldWidth_, 1) != 1)
        return KindMemo;
      return KindEdit;
    }
    case FieldType::SmallInt:
    case FieldType::Logical:
      return KindCheckBox;
    case FieldType::Memo:
      return KindMemo;
    default:
      return KindEdit;
  }
}

QString TTableDetail::labelText(const db::TField& f) const {
  const QString full = displayLabelOf(f);
  if (isFlag(f)) return full;
  const QFontMetrics lm(labelFont_);
  if (lm.horizontalAdvance(full) <= maxLabelWidth_) return full;
  QString base = full;
  QString text;
  // At least one character is given up for the dots; when nothing fits, the loop ends with an
  // empty base and the dots alone.
  do {
    base.chop(1);
    text = base + QStringLiteral("...");
  } while (!base.isEmpty() && lm.horizontalAdvance(text) > maxLabelWidth_);
  return text;
}

void TTableDetail::styleControl(QWidget* w, bool readOnly) {
  w->setFont(font());
  w->setContextMenuPolicy(contextMenuPolicy());
  QPalette p = w->palette();
  const QColor back = readOnly ? palette().color(QPalette::Button) : fieldColor_;
  // Both roles get the colour, since text areas paint with Base and the automatic background fill
  // uses Window by default.
  p.setColor(QPalette::Base, back);
  p.setColor(QPalette::Window, back);
  p.setColor(QPalette::Text, fieldTextColor_);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

void TTableDetail::placeControl(Item& item, db::TField& f) {
  QWidget* w = item.widget;
  if (!w) return;
  if (item.label) {
    item.label->setFont(labelFont_);
    item.label->setGeometry(leftMargin_, position_, maxLabelWidth_, lineHeight_);
    item.label->setText(labelText(f));
  }
  switch (item.kind) {
    case KindEdit:
      w->setGeometry(fieldLeft_, position_, (options_ & FixedSizedFields) ? maxFieldWidth_ : fieldWidth(f),
                     lineHeight_);
      break;
    case KindMemo: {
      int height = memoHeight_;
      if (f.DataType() != FieldType::Memo) {
        const int wanted = std::max(f.DisplayWidth, 1) * charWidth_;
        // A long string gets as many lines as its width fills completely: 600 wanted pixels at a
        // limit of 200 make 3 lines.
        height = std::max(1, wanted / std::max(maxFieldWidth_, 1)) * lineHeight_;
      }
      w->setGeometry(fieldLeft_, position_, maxFieldWidth_, height);
      break;
    }
    case KindCheckBox: {
      auto* box = static_cast<TKestaDBCheckBox*>(w);
      box->setText(QLatin1Char(' ') + labelText(f));
      // Counting every character as a "W" is generous, which leaves room for the check indicator:
      // " Paid" with a "W" of 10 gets 50 pixels.
      w->setGeometry(fieldLeft_, position_, box->text().size() * labelCharWidth_, lineHeight_);
      break;
    }
    case KindComboEdit:
      w->setGeometry(fieldLeft_, position_, (options_ & FixedSizedFields) ? maxFieldWidth_ : fieldWidth(f),
                     lineHeight_ + 3);
      break;
  }
  db::TTable* t = table();
  auto* control = kestaDataControl(w);
  // Any one of the three conditions gives the line its read-only colour; this only affects the
  // look, not whether the control accepts input.
  const bool readOnly = (control && control->readOnly()) || !t || t->ReadOnly;
  styleControl(w, readOnly);
}

void TTableDetail::createLine(db::TField& f) {
  int kind = kindOf(f);
  // kindOf() yields only edit, memo or check box, so the combo case below is reached only when
  // this hook changes the kind.
  if (BeforeFieldCreate) BeforeFieldCreate(f, kind, position_);
  Item item;
  item.field = f.FieldName();
  item.kind = kind;
  auto* label = new TKestaLabel(canvas_);
  label->setObjectName(f.FieldName() + QStringLiteral("Label"));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  item.label = label;
  TKestaDataControl* control = nullptr;
  switch (kind) {
    case KindMemo: {
      auto* memo = new TKestaDBMemo(canvas_);
      memo->setFrameShape(QFrame::NoFrame);
      memo->setVerticalScrollBarPolicy(f.DataType() == FieldType::Memo ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
      control = memo;
      break;
    }
    case KindCheckBox: {
      auto* box = new TKestaDBCheckBox(canvas_);
      box->setValueChecked(QStringLiteral("1;Yes"));
      box->setValueUnchecked(QStringLiteral("0;No;"));
      // The box draws the caption itself; the label still exists and LabelOfField() returns it.
      label->hide();
      control = box;
      break;
    }
    case KindComboEdit: {
      auto* combo = new TKestaComboEdit(canvas_);
      combo->setFrame(false);
      combo->setDropDownAlways(true);
      control = combo;
      break;
    }
    default: {
      auto* edit = new TKestaDBEdit(canvas_);
      edit->setFrame(false);
      if (f.DataType() == FieldType::Date || f.DataType() == FieldType::DateTime) {
        // The handler keeps the field's address, so these lines must be cleared before the table
        // gives up its field objects.
        db::TField* field = &f;
        connect(edit, &TKestaEditBase::doubleClicked, this, [this, field] {
          if (OnDateDblClick) OnDateDblClick(*field);
        });
      }
      control = edit;
      // A kind without a case of its own ends up here and is recorded as an edit, so that
      // placeControl() knows how to place it.
      item.kind = KindEdit;
      break;
    }
  }
  QWidget* w = control->widget();
  w->setObjectName(f.FieldName());
  control->setDataSource(source_);
  control->setDataField(f.FieldName());
  control->setCursorImage(CursorImage);
  if (kind != KindCheckBox) control->setDisplayLabel(label);
  item.widget = w;
  placeControl(item, f);
  label->setVisible(kind != KindCheckBox);
  w->show();
  // Uses the height placeControl() has just set, so AfterFieldCreate is called with the bottom
  // edge of this line.
  position_ += w->height();
  items_.push_back(item);
  if (AfterFieldCreate) AfterFieldCreate(f, w, position_);
}

void TTableDetail::Build() {
  Clear();
  db::TTable* t = table();
  if (!t) return;
  laying_ = true;
  canvas_->hide();
  position_ = topMargin_;
  // Runs before anything is measured: a setter called from this hook stores its value, its
  // Relayout() returns because of laying_, and computeMetrics() then picks the value up.
  if (BeforeCreate) BeforeCreate(*t);
  const std::vector<db::TField*> fields = displayFields();
  computeMetrics(fields);
  bool first = true;
  for (db::TField* f : fields) {
    if (!first) position_ += lineSpacing_;
    first = false;
    createLine(*f);
  }
  if (AfterCreate) AfterCreate(*t);
  position_ += bottomMargin_;
  canvas_->resize(std::max(viewport()->width(), fieldLeft_ + maxFieldWidth_ + rightMargin_), position_);
  canvas_->show();
  built_ = true;
  ++buildCount_;
  laying_ = false;
}

void TTableDetail::Clear() {
  const bool wasVisible = canvas_->isVisible();
  canvas_->hide();
  // The image is shared by the window and is not among the items, so it is hidden rather than
  // deleted.
  if (CursorImage && CursorImage->parent() == canvas_) CursorImage->hide();
  // Called while the controls still exist, and not at all when there are none.
  if (BeforeDelete && !items_.empty()) BeforeDelete();
  // Buttons from AddButton() are items too and are deleted here, so they must be added again after
  // each build.
  for (Item& item : items_) {
    delete item.widget.data();
    delete item.label.data();
  }
  items_.clear();
  built_ = false;
  if (wasVisible || table()) canvas_->show();
}

QPushButton* TTableDetail::AddButton(const QString& caption) {
  auto* b = new QPushButton(caption, canvas_);
  b->setFont(font());
  const QFontMetrics fm(font());
  // Below the last line, after the line spacing.
  int top = topMargin_;
  // QRect::bottom() is the last row inside the rectangle; one more gives the first free row.
  for (const Item& item : items_)
    if (item.widget) top = std::max(top, item.widget->geometry().bottom() + 1);
  top += lineSpacing_;
  b->setGeometry(fieldLeft_, top, fm.horizontalAdvance(caption) + 40, lineHeight_ + 8);
  if (!items_.empty() && items_.back().widget) QWidget::setTabOrder(items_.back().widget, b);
  b->show();
  // Recording the button as an item lets Relayout() move it with the lines and Clear() delete it,
  // while isButton keeps it out of the field lookups.
  Item item;
  item.widget = b;
  item.isButton = true;
  items_.push_back(item);
  canvas_->resize(canvas_->width(), std::max(canvas_->height(), b->geometry().bottom() + 1 + bottomMargin_));
  return b;
}

QWidget* TTableDetail::ControlOfField(const QString& name) const {
  for (const Item& item : items_)
    if (!item.isButton && item.field.compare(name, Qt::CaseInsensitive) == 0) return item.widget;
  return nullptr;
}

TKestaLabel* TTableDetail::LabelOfField(const QString& name) const {
  for (const Item& item : items_)
    if (!item.isButton && item.field.compare(name, Qt::CaseInsensitive) == 0) return item.label;
  return nullptr;
}

QWidget* TTableDetail::ControlOfIndex(int i) const {
  // Only field lines are counted; a negative or too large index finds nothing and gives nullptr.
  int n = 0;
  for (const Item& item : items_) {
    if (item.isButton) continue;
    if (n++ == i) return item.widget;
  }
  return nullptr;
}

int TTableDetail::ControlCount() const {
  return int(std::count_if(items_.begin(), items_.end(), [](const Item& i) { return !i.isButton; }));
}

void TTableDetail::Relayout() {
  // Returning here loses no setting, because the setters have stored their value already and the
  // next layout uses it.
  if (!active_ || laying_ || isHidden()) return;
  if (!built_) {
    if (table()) Build();
    return;
  }
  db::TTable* t = table();
  if (!t) return;
  laying_ = true;
  canvas_->hide();
  computeMetrics(displayFields());
  position_ = topMargin_;
  bool first = true;
  for (Item& item : items_) {
    if (!item.widget) continue;
    if (!first) position_ += lineSpacing_;
    first = false;
    if (item.isButton) {
      QWidget* b = item.widget;
      b->move(fieldLeft_, position_);
      position_ += b->height();
      continue;
    }
    db::TField* f = t->FindField(item.field);
    // A field the table no longer has leaves its control where it was, and the line adds no
    // height.
    if (!f) continue;
    placeControl(item, *f);
    position_ += item.widget->height();
  }
  position_ += bottomMargin_;
  canvas_->resize(std::max(viewport()->width(), fieldLeft_ + maxFieldWidth_ + rightMargin_), position_);
  canvas_->show();
  laying_ = false;
}

void TTableDetail::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  // Repeated events with the same size would only repeat the layout.
  if (e->size() == lastSize_) return;
  lastSize_ = e->size();
  Relayout();
}

void TTableDetail::changeEvent(QEvent* e) {
  QScrollArea::changeEvent(e);
  // Line height and character width come from the font, so every line has to be placed anew.
  if (e->type() == QEvent::FontChange) Relayout();
}

}  // namespace kesta::client
