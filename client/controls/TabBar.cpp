#include "client/controls/TabBar.h"

namespace kesta::client {

namespace {

QTabBar::Shape shapeOf(int style) {
  switch (style) {
    case TabsLeft:
      return QTabBar::RoundedWest;
    case TabsRight:
      return QTabBar::RoundedEast;
    case TabsBottom:
      return QTabBar::RoundedSouth;
    default:
      return QTabBar::RoundedNorth;
  }
}

// Button tabs: each tab a raised button, the current one pressed in.
const char* kButtonSheet =
    "QTabBar::tab { border: 2px outset palette(mid); background: palette(button); margin: 1px; padding: 0 4px; }"
    "QTabBar::tab:selected { border-style: inset; background: palette(midlight); }";

}  // namespace

QString tabCaption(const QString& label, const TabStyle& style) {
  QString text = label;
  if (style.lines && TabStyle::sizedStyle(style.style)) text.replace(QLatin1Char(' '), QLatin1Char('\n'));
  return QLatin1Char(' ') + text + QLatin1Char(' ');
}

// ---- the tab bar ------------------------------------------------------------------------------

TZephTabBar::TZephTabBar(QWidget* parent) : QTabBar(parent) {
  setElideMode(Qt::ElideNone);
  setDocumentMode(false);
  setExpanding(false);
}

void TZephTabBar::setTabStyle(const TabStyle& style) {
  // Labels are kept in the tabs' data so that a change of style rewraps them.
  style_ = style;
  setShape(shapeOf(style.style));
  setStyleSheet(style.style == TabsButtons ? QString::fromLatin1(kButtonSheet) : QString());
  setDrawBase(style.style != TabsButtons);
  for (int i = 0; i < count(); ++i) setTabText(i, tabCaption(tabData(i).toString(), style_));
  updateGeometry();
  update();
}

void TZephTabBar::setTabLabel(int index, const QString& label) {
  setTabData(index, label);
  setTabText(index, tabCaption(label, style_));
}

QSize TZephTabBar::tabSizeHint(int index) const {
  if (!TabStyle::sizedStyle(style_.style)) return QTabBar::tabSizeHint(index);
  const QFontMetrics fm = fontMetrics();
  const int across = (style_.lines ? 2 * fm.height() : fm.height()) + 6;
  const int along = (style_.wide ? 10 : 5) * fm.horizontalAdvance(QLatin1Char('W')) + 4;
  if (style_.style == TabsButtons) return QSize(along, across);
  return QSize(across, along);  // side tabs: the label runs along the bar
}

}  // namespace kesta::client
