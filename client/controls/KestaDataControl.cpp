/*
 * Gives widgets of different Qt classes a common data-aware side: a field link, a label, hints, a
 * background colour and a pointer image. A control passes itself to the constructor and then calls
 * makeLink() with its adapter; kestaDataControl() later finds the interface again from the plain
 * widget. Label, image and shared button are placed in the coordinates of the control's parent, so
 * they need to be its siblings.
 */
#include "client/controls/KestaDataControl.h"

#include "client/controls/KestaLabel.h"
#include "client/controls/TextPopupMenu.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <QWidget>

namespace kesta::client {

namespace {
// The data control of a widget, found without RTTI through a property set
// at construction (the widget and the interface are separate bases).
const char* const kControlProperty = "kestaDataControl";
}  // namespace

// The widget base must already be constructed, because a property is set on it here. The pointer
// is stored as TKestaDataControl* and must be cast back to exactly that type, since this base lies
// at a different address than the widget.
TKestaDataControl::TKestaDataControl(QWidget* self) : self_(self) {
  self_->setProperty(kControlProperty, QVariant::fromValue<void*>(this));
}

TKestaDataControl::~TKestaDataControl() = default;

// Returns null for a null widget and for one that does not carry the property.
TKestaDataControl* kestaDataControl(QWidget* widget) {
  if (!widget) return nullptr;
  const QVariant v = widget->property(kControlProperty);
  return v.isValid() ? static_cast<TKestaDataControl*>(v.value<void*>()) : nullptr;
}

void TKestaDataControl::makeLink(ui::TFieldLink::Adapter adapter) {
  link_ = new ui::TFieldLink(self_, std::move(adapter));
  // Every data-bound text control has the text pop-up menu.
  if (qobject_cast<QLineEdit*>(self_) || qobject_cast<QPlainTextEdit*>(self_)) TTextPopupMenu::attach(self_);
}

QColor TKestaDataControl::windowColor() const { return self_->palette().color(QPalette::Base); }

void TKestaDataControl::setWindowColor(const QColor& color) {
  QPalette p = self_->palette();
  // Setting an equal colour is skipped to spare the widget a palette change and repaint.
  if (p.color(QPalette::Base) == color) return;
  p.setColor(QPalette::Base, color);
  self_->setPalette(p);
}

void TKestaDataControl::setDisplayLabel(TKestaLabel* label) {
  label_ = label;
  if (label_) {
    label_->setControl(self_);
    placeLabel();
  }
}

void TKestaDataControl::setAlignLabel(TKestaLabelAlignOptions align) {
  align_ = align;
  placeLabel();
}

// Top alignment changes only the label's y. Left alignment puts the label above the control with
// equal left edges: for a control at y 50 and a "W" 13 high, the label goes to 50 - 13 - 1 = 36.
void TKestaDataControl::placeLabel() {
  if (!label_) return;
  QPoint at = label_->pos();
  switch (align_) {
    case TKestaLabelAlignOptions::LabelAlignNone: return;
    case TKestaLabelAlignOptions::LabelAlignTop: at.setY(self_->y()); break;
    case TKestaLabelAlignOptions::LabelAlignLeft:
      at.setX(self_->x());
      at.setY(self_->y() - label_->fontMetrics().boundingRect(QStringLiteral("W")).height() - 1);
      break;
  }
  if (at != label_->pos()) label_->move(at);
}

void TKestaDataControl::setBaseHint(const QString& text) {
  if (text.isEmpty()) return;
  baseHint_ = text;
  // Only the first non-empty hint captures the design hint: the tooltip present before it, or the
  // hint itself if there was none. Later calls replace the base hint and the tooltip but not this
  // one.
  if (!designCaptured_) {
    designHint_ = self_->toolTip().isEmpty() ? text : self_->toolTip();
    designCaptured_ = true;
  }
  self_->setToolTip(text);
}

QString TKestaDataControl::designHint() const { return designCaptured_ ? designHint_ : self_->toolTip(); }

void TKestaDataControl::showCursorImage(int topOffset) {
  QWidget* image = cursorImage_;
  QWidget* parent = self_->parentWidget();
  if (!image || !parent) return;
  if (image->parentWidget() != parent) image->setParent(parent);
  // A negative offset centres the image: for a control at y 40 and 24 high with an image 16 high,
  // top is 40 + 4 = 44.
  const int top = topOffset >= 0 ? self_->y() + topOffset : self_->y() + (self_->height() - image->height()) / 2;
  image->move(self_->x() - image->width() - 2, top);
  image->raise();
  image->show();
}

void TKestaDataControl::hideCursorImage() {
  if (cursorImage_) cursorImage_->hide();
}

void adoptSharedButton(QWidget* button, QWidget* parent) {
  if (!button) return;
  button->setFocusPolicy(Qt::NoFocus);
  if (button->parentWidget() != parent) {
    // setParent() hides a widget, so the state is read first and restored afterwards.
    // isVisibleTo() ignores whether the old parent itself is shown.
    const bool visible = button->isVisibleTo(button->parentWidget());
    button->setParent(parent);
    button->setVisible(visible);
  }
}

}  // namespace kesta::client
