/*
 * Splits a vertical bar into as many buttons as its height allows and turns mouse events into
 * clicks on them. layoutButtons derives the count, rectangles and captions from size, font and
 * settings; the setters store a value and ask for a repaint, and painting lays out again first.
 * Hit testing and drawing share those arrays. A click is held in pressed_ from press to release,
 * while hot_ separately follows the pointer for flat and hot-track drawing.
 */
#include "client/controls/IndexTabs.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <algorithm>

namespace kesta::client {

namespace {

// For n letter buttons (1 .. 26): the last letter of each button's group.
const char* const kGroupEnds[26] = {
    "Z",
    "LZ",
    "IRZ",
    "GMSZ",
    "FLQTZ",
    "DHMQTZ",
    "DHLOSVZ",
    "CFILOSVZ",
    "CFHJLOSVZ",
    "CFHJLOQSVZ",
    "BDFHJLOQSVZ",
    "BDFHJLOQSVXZ",
    "BDFHJLOQSTVXZ",
    "BDFHJLMOQRTVXZ",
    "BCDFHJLMOQRTVXZ",
    "BCDFHJLMOQRSTVXZ",
    "BCDFHJLMNOQRSTVXZ",
    "ABCDFHJLMNOQRSTVXZ",
    "ABCDFHJKLMNOQRSTVXZ",
    "ABCDFGHJKLMNOQRSTVXZ",
    "ABCDEFGHJKLMNOQRSTVXZ",
    "ABCDEFGHIJKLMNOQRSTVXZ",
    "ABCDEFGHIJKLMNOQRSTUVXZ",
    "ABCDEFGHIJKLMNOQRSTUVXYZ",
    "ABCDEFGHIJKLMNOQRSTUVWXYZ",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
};

}  // namespace

TIndexTabs::TIndexTabs(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("IndexTabs"));
  resize(35, 100);
  // Without tracking, move events arrive only while a mouse button is held, and hovering could not
  // set hot_.
  setMouseTracking(true);
}

void TIndexTabs::setButtonGap(int gap) {
  // The lower bound also keeps the divisor in layoutButtons positive.
  buttonGap_ = std::clamp(gap, 0, 16);
  update();
}

void TIndexTabs::setBorderWidth(int width) {
  borderWidth_ = std::clamp(width, 0, 16);
  update();
}

void TIndexTabs::setUpperCase(bool on) {
  upperCase_ = on;
  update();
}

void TIndexTabs::setFlat(bool on) {
  flat_ = on;
  update();
}

void TIndexTabs::setHotTrack(bool on) {
  hotTrack_ = on;
  update();
}

void TIndexTabs::setHotTrackColor(const QColor& c) {
  hotTrackColor_ = c;
  update();
}

// A group starts one letter after the previous group's end. For n = 5 the row is "FLQTZ", so k = 3
// starts after L and ends at Q: "MNOPQ". n is clamped before it selects a row; a k outside 1 to
// the clamped n gives an empty string.
QString TIndexTabs::GroupLetters(int n, int k) {
  n = std::clamp(n, 1, 26);
  const char* ends = kGroupEnds[n - 1];
  if (k < 1 || k > n) return QString();
  const char first = k == 1 ? 'A' : char(ends[k - 2] + 1);
  QString s;
  for (char c = first; c <= ends[k - 1]; ++c) s += QLatin1Char(c);
  return s;
}

void TIndexTabs::layoutButtons() {
  const QFontMetrics fm(font());
  const int h = fm.height() + 4;
  // The last button needs no gap after it, so one gap is added to the height before dividing. With
  // height 100, gap 2, no border and h = 18, 102 / 20 gives 5: "123" and four letter buttons.
  const int shown = (height() + buttonGap_ - 2 * borderWidth_) / (buttonGap_ + h);
  // "123" and one letter button are kept even when the bar is too short for them.
  count_ = std::clamp(shown, 2, 27);
  const int n = count_ - 1;
  for (int i = 0; i < 27; ++i) {
    rects_[size_t(i)] = QRect(QPoint(borderWidth_, i * (h + buttonGap_) + borderWidth_),
                              QPoint(width() - borderWidth_ - 1, i * (h + buttonGap_) + borderWidth_ + h - 1));
    QString caption;
    if (i == 0) {
      caption = QStringLiteral("123");
    } else if (i <= n) {
      // A group too wide for the bar shrinks to its ends, "MNOPQ" to "M-Q". Two letters stay as
      // they are, since a dash would only lengthen them. The width is measured in the case that
      // will be shown.
      const QString letters = GroupLetters(n, i);
      if (n == 1) caption = QStringLiteral("A-Z");
      else if (n == 26) caption = letters;
      else if (fm.horizontalAdvance(upperCase_ ? letters : letters.toLower()) > width() - 2 && letters.size() > 2)
        caption = letters.left(1) + QLatin1Char('-') + letters.right(1);
      else
        caption = letters;
      caption = upperCase_ ? caption.toUpper() : caption.toLower();
    }
    captions_[size_t(i)] = caption;
  }
  // A shorter bar may have dropped the button that was held or hovered.
  if (pressed_ >= count_) pressed_ = -1;
  if (hot_ >= count_) hot_ = -1;
}

// Lays out first, so a setting changed since the last paint already counts.
int TIndexTabs::ButtonCount() {
  layoutButtons();
  return count_;
}

QString TIndexTabs::Caption(int index) {
  layoutButtons();
  return index >= 0 && index < count_ ? captions_[size_t(index)] : QString();
}

QRect TIndexTabs::ButtonRect(int index) {
  layoutButtons();
  return index >= 0 && index < 27 ? rects_[size_t(index)] : QRect();
}

// Uses the rectangles of the last layout; a point in a gap or border gives -1.
int TIndexTabs::buttonAt(const QPoint& p) const {
  for (int i = 0; i < count_; ++i)
    if (rects_[size_t(i)].contains(p)) return i;
  return -1;
}

void TIndexTabs::paintEvent(QPaintEvent*) {
  layoutButtons();
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  for (int i = 0; i < count_; ++i) {
    const QRect r = rects_[size_t(i)];
    const bool down = i == pressed_ && pressedInside_;
    // A flat button gets its frame only while hovered or held down.
    const bool edge = !flat_ || i == hot_ || down;
    if (edge) {
      QStyleOptionFrame frame;
      frame.initFrom(this);
      frame.rect = r;
      frame.lineWidth = 1;
      frame.state = down ? QStyle::State_Sunken : QStyle::State_Raised;
      style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, this);
    }
    const QColor color = hotTrack_ && i == hot_ ? hotTrackColor_ : palette().color(QPalette::WindowText);
    p.setPen(color);
    const QRect text = r.adjusted(1, 1, -1, -1).translated(down ? 1 : 0, down ? 1 : 0);
    p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, captions_[size_t(i)]);
  }
}

void TIndexTabs::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  layoutButtons();
}

void TIndexTabs::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::FontChange) layoutButtons();
}

void TIndexTabs::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  layoutButtons();
  // A press in a gap stores -1, which makes the later release do nothing.
  pressed_ = buttonAt(e->position().toPoint());
  pressedInside_ = pressed_ >= 0;
  update();
}

void TIndexTabs::mouseMoveEvent(QMouseEvent* e) {
  const int at = buttonAt(e->position().toPoint());
  if (pressed_ >= 0) {
    // Dragging off the held button shows it raised again, and returning sinks it; pressed_ itself
    // stays until release.
    const bool inside = at == pressed_;
    if (inside != pressedInside_) {
      pressedInside_ = inside;
      update();
    }
  }
  if ((flat_ || hotTrack_) && at != hot_) {
    if (hot_ >= 0) highlighted_[size_t(hot_)] = false;
    hot_ = at;
    if (hot_ >= 0) highlighted_[size_t(hot_)] = true;
    update();
  }
}

void TIndexTabs::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || pressed_ < 0) return;
  const int index = pressed_;
  const bool over = buttonAt(e->position().toPoint()) == index;
  // Cleared before the handlers run, so they see no button held; index keeps the value for them.
  pressed_ = -1;
  pressedInside_ = false;
  update();
  if (!over) return;
  const QString caption = captions_[size_t(index)];
  // The callback runs before the signal, so the widget must still exist when it returns.
  if (OnButtonClick) OnButtonClick(*this, index, caption);
  emit buttonClicked(index, caption);
}

void TIndexTabs::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  highlighted_.fill(false);
  // No move event follows once the pointer has left, so the hover state has to end here.
  if (hot_ >= 0) {
    hot_ = -1;
    update();
  }
}

}  // namespace kesta::client
