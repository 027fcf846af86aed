#include "client/controls/KestaDBEdit.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace kesta::client {

TKestaEditBase::TKestaEditBase(QWidget* parent) : QLineEdit(parent), TKestaDataControl(this) {
  ui::TFieldLink::Adapter a;
  a.show = [this](const db::TField* f) { showField(f); };
  a.write = [this](db::TField& f) {
    if (writer_) writer_(f, text());
    else f.setAsString(text());
  };
  a.setReadOnly = [this](bool on) { QLineEdit::setReadOnly(on); };
  makeLink(std::move(a));
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (converting_) return;
    applyCharCase();
    link()->userChanged();
  });
}

void TKestaEditBase::showField(const db::TField* field) {
  // The same text again (a record read anew after a save, a refresh) is
  // left as it stands: setting it would redo the line's layout and move
  // the cursor for nothing.
  const QString shown = field ? field->DisplayText() : QString();
  if (shown == text() && !isModified()) return;
  setText(shown);
}

void TKestaEditBase::setCharCase(TEditCharCase c) {
  charCase_ = c;
  applyCharCase();
}

void TKestaEditBase::applyCharCase() {
  QString t = text();
  if (charCase_ == TEditCharCase::UpperCase) t = t.toUpper();
  if (charCase_ == TEditCharCase::LowerCase) t = t.toLower();
  if (t == text()) return;
  const int pos = cursorPosition();
  converting_ = true;
  setText(t);
  setCursorPosition(pos);
  converting_ = false;
}

void TKestaEditBase::setExtraButton(QAbstractButton* button) {
  if (extraButton_ == button) return;
  takeExtraButton();
  extraButton_ = button;
  if (button) {
    button->setFocusPolicy(Qt::NoFocus);
    button->hide();
    if (hasFocus()) placeExtraButton();
  }
}

void TKestaEditBase::placeExtraButton() {
  QAbstractButton* b = extraButton_;
  if (!b) return;
  if (b->parentWidget() != this) {
    extraHome_ = b->parentWidget();
    b->setParent(this);
  }
  int others = 0;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child != b && child->isVisible() && !child->isWindow()) others += child->width();
  const int w = b->sizeHint().width() > 0 ? qMin(b->sizeHint().width(), height()) : height();
  b->setGeometry(width() - w - others - reservedRight(), 0, w, height());
  b->show();
  b->raise();
  setTextMargins(0, 0, w + 2 + reservedRight(), 0);
}

void TKestaEditBase::takeExtraButton() {
  QAbstractButton* b = extraButton_;
  setTextMargins(0, 0, reservedRight(), 0);
  if (!b) return;
  b->hide();
  if (b->parentWidget() == this && extraHome_) b->setParent(extraHome_);
}

void TKestaEditBase::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  showCursorImage();
  placeExtraButton();
  emit entered();
}

void TKestaEditBase::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  takeExtraButton();
  hideCursorImage();
  emit exited();
}

void TKestaEditBase::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  if (hasFocus()) placeExtraButton();
}

void TKestaEditBase::mouseDoubleClickEvent(QMouseEvent* event) {
  QLineEdit::mouseDoubleClickEvent(event);
  emit doubleClicked();
}

TKestaDBEdit::TKestaDBEdit(QWidget* parent) : TKestaEditBase(parent) {}

void TKestaDBEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Not typed: the window's default action (a dialog's default button
    // sees the ignored key; other windows listen to enterPressed).
    emit enterPressed();
    event->ignore();
    return;
  }
  TKestaEditBase::keyPressEvent(event);
}

namespace {
int maxLengthOf(const db::TField* f) {
  return f && f->DataType() == engine::FieldType::String && f->Size() > 0 ? f->Size() : 32767;
}
}  // namespace

void TKestaDBEdit::applyMaxLength() {
  const int size = maxLengthOf(field());
  if (maxLength() != size) setMaxLength(size);
}

void TKestaDBEdit::focusInEvent(QFocusEvent* event) {
  applyMaxLength();
  TKestaEditBase::focusInEvent(event);
}

void TKestaDBEdit::showField(const db::TField* field) {
  // The length follows the field before the text is shown, so that a value
  // is never cut by the limit of a previously bound field.
  const int size = maxLengthOf(field);
  if (maxLength() != size) setMaxLength(size);
  TKestaEditBase::showField(field);
}

}  // namespace kesta::client
