/*
 * Implements a line edit whose values can also be picked from a popup list, and completes typed
 * text from the same values. Gaining the focus or dropping the list down runs fillList(), which
 * reads the provider or the lookup table into items_ for display and completion, and into
 * lowerItems_ for the known-value search. Typed text passes through complete(), and a list choice
 * through pick(), which tells the field link itself. The flags focused_ and filled_ decide whether
 * the info button may show, so they must be set before the buttons are refreshed.
 */
#include "client/controls/KestaComboEdit.h"

#include "client/controls/KestaLabel.h"
#include "platform/db/DbError.h"
#include "platform/engine/EngineError.h"
#include "platform/msg/MessageService.h"
#include "shared/DbHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace kesta::client {

TKestaComboEdit::TKestaComboEdit(QWidget* parent) : TKestaEditBase(parent) {
  dropButton_ = new QToolButton(this);
  dropButton_->setObjectName(QStringLiteral("DropDownButton"));
  dropButton_->setArrowType(Qt::DownArrow);
  dropButton_->setFocusPolicy(Qt::NoFocus);
  dropButton_->setAutoRaise(true);
  dropButton_->hide();
  connect(dropButton_, &QToolButton::clicked, this, [this] { droppedDown() ? closeUp() : dropDown(); });

  // The popup flag makes the list a window of its own although the edit is its parent, so it can
  // extend past the edit and is still deleted with it.
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("DropDownList"));
  list_->setWindowFlags(Qt::Popup);
  list_->setFrameShape(QFrame::Box);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setUniformItemSizes(true);
  // The popup receives the key presses while it is open; eventFilter() sorts out which of them
  // belong to the edit.
  list_->installEventFilter(this);
  list_->hide();
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(item->text()); });

  setTextMargins(0, 0, kButtonSpace, 0);
  // The base constructor connected its own textEdited handler first, so case conversion and the
  // link's userChanged() have already run when complete() adds the rest of a value.
  connect(this, &QLineEdit::textEdited, this, [this] { complete(); });
  // textChanged also fires for setText(), so the info button follows completion, picks and newly
  // shown records as well as typing.
  connect(this, &QLineEdit::textChanged, this, [this] { refreshInfoButton(); });
}

TKestaComboEdit::~TKestaComboEdit() = default;

int TKestaComboEdit::reservedRight() const { return kButtonSpace; }

// Clearing filled_ makes isKnownValue() answer false until the next fillList(), so the text is not
// tested against values of the previous source.
void TKestaComboEdit::setLookupTable(db::TTable* table) {
  lookupTable_ = table;
  filled_ = false;
  refreshDropButton();
}

void TKestaComboEdit::setListProvider(ListProvider provider) {
  provider_ = std::move(provider);
  filled_ = false;
  refreshDropButton();
}

void TKestaComboEdit::setDropDownAlways(bool on) {
  alwaysDrop_ = on;
  refreshDropButton();
}

// The geometry is set even while the button stays hidden, so it is in place at the right end when
// focus or a list source makes it visible.
void TKestaComboEdit::refreshDropButton() {
  const bool visible = hasListSource() && (focused_ || alwaysDrop_);
  dropButton_->setGeometry(width() - kButtonSpace, 0, kButtonSpace, height());
  dropButton_->setVisible(visible);
}

// Rebuilds the list from its source on every call; a provider wins over the lookup table when both
// are set. An engine or database error is shown in a message box, after which the values read so
// far are used and the result is still true.
bool TKestaComboEdit::fillList() {
  if (!hasListSource()) return false;
  filled_ = true;
  items_.clear();
  if (provider_) {
    items_ = provider_(*this);
  } else {
    db::TTable& t = *lookupTable_;
    try {
      if (!t.Active()) {
        t.setIndexName(QStringLiteral("_ALL_IDX"));
        t.Open();
      } else {
        t.Refresh();
      }
      restrictActive(t, 0);
      for (t.First(); !t.Eof(); t.Next()) items_.append(t.Fields(0)->AsString());
      t.CancelRange();
    } catch (const engine::EngineError& e) {
      ui::messageBox(QStringLiteral("Lookup List"), QString::fromStdString(e.message()), ui::MsgIcon::Error, ui::OK);
    } catch (const db::DbError& e) {
      ui::messageBox(QStringLiteral("Lookup List"), e.message(), ui::MsgIcon::Error, ui::OK);
    }
  }
  int widest = 0;
  const QFontMetrics fm(list_->font());
  for (const QString& s : items_) widest = std::max(widest, fm.horizontalAdvance(s));
  // Sorted lower-case copies serve the binary search in isKnownValue(): "Oak", "ash" and "OAK"
  // become "ash" and "oak". items_ keeps the source's order, spelling and duplicates for display.
  lowerItems_.clear();
  for (const QString& s : items_) lowerItems_.append(s.toLower());
  std::sort(lowerItems_.begin(), lowerItems_.end());
  lowerItems_.erase(std::unique(lowerItems_.begin(), lowerItems_.end()), lowerItems_.end());
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // With a combo 120 wide, a widest value of 150 and a scroll bar of 17, the list becomes 150 + 17
  // + 8 = 175 wide; if the widest value were 60, it would stay at 120.
  dropWidth_ = std::max(width(), widest + scroll + 8);
  list_->clear();
  list_->addItems(items_);
  refreshInfoButton();
  return true;
}

// Tries the list first, then knownValueTest, whose answer is final when it is set, and last the
// lookup table. The text is lowered the same way as lowerItems_, otherwise the search would miss
// values that differ only in case.
bool TKestaComboEdit::isKnownValue() {
  if (!focused_ || !filled_ || text().isEmpty()) return false;
  if (std::binary_search(lowerItems_.cbegin(), lowerItems_.cend(), text().toLower())) return true;
  if (knownValueTest) return knownValueTest(text());
  if (provider_ || !lookupTable_ || !lookupTable_->Active()) return false;
  // An inactive value is known too.
  try {
    if (!lookupTable_->FindField(QStringLiteral("_Inactive"))) return false;
    return lookupTable_->FindKey({engine::Value(1), engine::Value(text().toStdString())});
  } catch (const std::exception&) {
    return false;
  }
}

// The old button is hidden only while this combo has the focus, since a shared button may be in
// use by another combo at other times.
void TKestaComboEdit::setInfoButton(QAbstractButton* button) {
  if (infoButton_ == button) return;
  if (infoButton_ && focused_) infoButton_->hide();
  infoButton_ = button;
  if (infoButton_) {
    infoButton_->setFocusPolicy(Qt::NoFocus);
    if (focused_) placeInfoButton();
  }
}

void TKestaComboEdit::placeInfoButton() {
  QAbstractButton* b = infoButton_;
  if (!b || !parentWidget()) return;
  // Adoption comes before the move because positions are relative to the parent, and before
  // setVisible() because changing the parent hides a widget.
  adoptSharedButton(b, parentWidget());
  const QSize bs = b->size();
  // Two thirds of the button lie over the combo's end: with x 100, width 120 and a button 24 wide,
  // left is 220 - 16 = 204. If the label's text reaches beyond that, the button starts at 220
  // instead.
  int left = x() + width() - bs.width() * 2 / 3;
  if (TKestaLabel* l = displayLabel()) {
    const int labelEnd = l->x() + l->fontMetrics().horizontalAdvance(l->text());
    if (left < labelEnd) left = x() + width();
  }
  b->move(left, y() - bs.height() - 1);
  b->raise();
  b->setVisible(isKnownValue());
}

void TKestaComboEdit::refreshInfoButton() {
  // The parent check leaves the button alone when it has been adopted by a different parent.
  if (infoButton_ && focused_ && infoButton_->parentWidget() == parentWidget()) infoButton_->setVisible(isKnownValue());
}

void TKestaComboEdit::focusInEvent(QFocusEvent* event) {
  // Focus coming back from a popup is not a new entry: the list is not filled again and entered()
  // is not emitted a second time.
  if (event->reason() == Qt::PopupFocusReason && focused_) {
    QLineEdit::focusInEvent(event);
    return;
  }
  // The order matters: both button refreshes read focused_, and isKnownValue() also needs the list
  // filled.
  focused_ = true;
  fillList();
  refreshDropButton();
  placeInfoButton();
  TKestaEditBase::focusInEvent(event);
}

void TKestaComboEdit::focusOutEvent(QFocusEvent* event) {
  // While the list is down the combo counts as focused, so losing the focus to the popup must not
  // close the list or emit exited().
  if (event->reason() == Qt::PopupFocusReason && droppedDown()) {
    QLineEdit::focusOutEvent(event);
    return;
  }
  closeUp();
  focused_ = false;
  if (infoButton_) infoButton_->hide();
  refreshDropButton();
  TKestaEditBase::focusOutEvent(event);
}

void TKestaComboEdit::resizeEvent(QResizeEvent* event) {
  TKestaEditBase::resizeEvent(event);
  refreshDropButton();
}

// Finds the first value, in list order, that starts with the typed text, and selects its row if
// the list is down. After "a" is completed to "apple", typing "p" gives "ap", which extends
// lastTyped_ and completes again. Backspace only removes the selected rest and leaves "a", which
// has not grown, so the completion does not come straight back.
void TKestaComboEdit::complete() {
  const QString typed = text();
  const bool grew = typed.size() > lastTyped_.size() && typed.startsWith(lastTyped_, Qt::CaseInsensitive);
  lastTyped_ = typed;
  if (typed.isEmpty()) return;
  int match = -1;
  for (int i = 0; i < items_.size(); ++i)
    if (items_.at(i).startsWith(typed, Qt::CaseInsensitive)) {
      match = i;
      break;
    }
  if (match < 0) return;
  if (droppedDown()) list_->setCurrentRow(match);
  // Completes forward typing at the end of the text: the rest of the value
  // follows, selected, so that the next key replaces it.
  if (!grew || cursorPosition() != typed.size() || hasSelectedText()) return;
  QString rest = items_.at(match).mid(typed.size());
  if (rest.isEmpty()) return;
  if (charCase() == TEditCharCase::UpperCase) rest = rest.toUpper();
  if (charCase() == TEditCharCase::LowerCase) rest = rest.toLower();
  setText(typed + rest);
  setSelection(int(typed.size()), int(rest.size()));
}

// setText() does not emit textEdited, so the link has to be told by hand. A read-only edit only
// closes the list.
void TKestaComboEdit::pick(const QString& value) {
  closeUp();
  if (value == text() || isReadOnly()) return;
  setText(value);
  lastTyped_ = value;
  link()->userChanged();
  // The record may have been read again on entering edit state.
  if (text() != value) {
    setText(value);
    link()->userChanged();
  }
}

void TKestaComboEdit::dropDown() {
  if (!hasListSource()) return;
  fillList();
  QPalette p = list_->palette();
  p.setColor(QPalette::Base, windowColor());
  list_->setPalette(p);
  list_->setFont(font());
  // The callback and the signal run before the list is measured, so a handler that calls
  // fillList() again still gets the right size.
  if (OnDropDown) OnDropDown();
  emit droppedDownSignal();
  // An empty list has no row hint (-1), so the height and the row count are both kept at 1 or
  // more. Fifty values with rows 18 high give 20 * 18 = 360 plus the frame.
  const int row = std::max(1, list_->sizeHintForRow(0));
  const int rows = std::clamp(int(items_.size()), 1, kDropDownRows);
  list_->resize(dropWidth_, rows * row + 2 * list_->frameWidth());
  QPoint at = mapToGlobal(QPoint(0, height()));
  if (QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    // A list that would pass the bottom of the screen's usable area opens above the edit instead.
    if (at.y() + list_->height() > area.bottom()) at.setY(mapToGlobal(QPoint(0, 0)).y() - list_->height());
  }
  list_->move(at);
  // The match is exact, including case; without one, row -1 leaves no row current.
  const int current = int(items_.indexOf(text()));
  list_->setCurrentRow(current >= 0 ? current : -1);
  list_->show();
}

void TKestaComboEdit::closeUp() {
  if (list_->isVisible()) list_->hide();
}

bool TKestaComboEdit::droppedDown() const { return list_->isVisible(); }

// Alt+Down and F4 toggle the list and are used up here, so the line edit does not see them.
void TKestaComboEdit::keyPressEvent(QKeyEvent* event) {
  const bool altDown = event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier);
  if (altDown || event->key() == Qt::Key_F4) {
    droppedDown() ? closeUp() : dropDown();
    return;
  }
  TKestaEditBase::keyPressEvent(event);
}

// Returning true keeps a key from the list, while false lets the list move its own current row.
// Other keys are sent on to the edit, where complete() moves the row to match.
bool TKestaComboEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (QListWidgetItem* item = list_->currentItem()) pick(item->text());
        else closeUp();
        return true;
      case Qt::Key_Escape:
      case Qt::Key_F4: closeUp(); return true;
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End: return false;
      default:
        // Typing goes on in the edit while the list is down.
        QApplication::sendEvent(this, event);
        return true;
    }
  }
  return TKestaEditBase::eventFilter(watched, event);
}

// The process-wide list of lookup combos.
static std::vector<TKestaDBComboEdit*>& combos() {
  // A function-local static is built on first use, so it exists before the first combo registers
  // itself.
  static std::vector<TKestaDBComboEdit*> list;
  return list;
}

TKestaDBComboEdit::TKestaDBComboEdit(QWidget* parent) : TKestaComboEdit(parent) { combos().push_back(this); }

// Removal here keeps comboList() free of pointers to destroyed combos.
TKestaDBComboEdit::~TKestaDBComboEdit() { std::erase(combos(), this); }

const std::vector<TKestaDBComboEdit*>& TKestaDBComboEdit::comboList() { return combos(); }

}  // namespace kesta::client
