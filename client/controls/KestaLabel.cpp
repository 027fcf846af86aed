/*
 * A caption that stands for another widget: it keeps a guarded pointer to the control, passes a
 * left click on to it and reserves its own space in layouts. Painting is done here instead of by
 * QLabel, so that eliding, wrapping and the embossed disabled look share one path. The size hints
 * and paintEvent() treat an empty caption alike, as one blank.
 */
#include "client/controls/KestaLabel.h"

#include "client/controls/KestaDBCheckBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace kesta::client {

TKestaLabel::TKestaLabel(QWidget* parent) : QLabel(parent) {}

TKestaLabel::TKestaLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void TKestaLabel::setControl(QWidget* control) {
  control_ = control;
  setBuddy(control);
}

void TKestaLabel::setShowElipsis(bool on) {
  if (showElipsis_ == on) return;
  showElipsis_ = on;
  update();
}

void TKestaLabel::setRequiredMark(bool on) {
  required_ = on;
  QString caption = text();
  // Testing the first character keeps repeated calls from piling up stars: "Name" becomes "*Name"
  // and stays so.
  if (on && !caption.startsWith(QLatin1Char('*'))) caption.prepend(QLatin1Char('*'));
  if (!on && caption.startsWith(QLatin1Char('*'))) caption.remove(0, 1);
  if (caption != text()) setText(caption);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, on ? QColor(0x80, 0, 0) : QColor(Qt::black));
  setPalette(p);
}

void TKestaLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  if (auto* box = qobject_cast<TKestaDBCheckBox*>(control_.data())) box->toggleByLabel();
  // control_ is a QPointer and is tested afresh here, because it is null without a control and
  // also after the control was destroyed.
  if (control_ && control_->isEnabled()) control_->setFocus(Qt::MouseFocusReason);
  if (OnClick) OnClick();
  emit clicked();
}

QSize TKestaLabel::sizeHint() const {
  // Measuring a blank keeps the height of one text line, so an empty label does not collapse its
  // row.
  if (text().isEmpty()) return fontMetrics().size(Qt::TextShowMnemonic, QStringLiteral(" ")) + QSize(2, 0);
  return QLabel::sizeHint();
}

// A zero minimum width lets a layout squeeze the label below its text, which is when eliding takes
// effect.
QSize TKestaLabel::minimumSizeHint() const { return showElipsis_ ? QSize(0, sizeHint().height()) : QLabel::minimumSizeHint(); }

void TKestaLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = contentsRect();
  QString caption = text().isEmpty() ? QStringLiteral(" ") : text();
  int flags = int(alignment()) | Qt::TextShowMnemonic;
  if (showElipsis_) {
    // Elide the visible text; the mnemonic marker is dropped when eliding.
    const int width = fontMetrics().horizontalAdvance(QString(caption).remove(QLatin1Char('&')));
    if (width > r.width()) caption = fontMetrics().elidedText(QString(caption).remove(QLatin1Char('&')), Qt::ElideRight, r.width());
  } else if (wordWrap()) {
    flags |= Qt::TextWordWrap;
  }
  if (!isEnabled()) {
    // Embossed: once one pixel down and right in the highlight colour, then
    // in place in the shadow colour.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawText(r.translated(1, 1), flags, caption);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawText(r, flags, caption);
    return;
  }
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(r, flags, caption);
}

}  // namespace kesta::client
