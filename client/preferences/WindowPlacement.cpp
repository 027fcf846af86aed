/*
 * Keeps the look of windows between sessions: position, size, tool and status bars, button size
 * and control fonts, stored in a registry section for each window. Positions are those of the
 * outer frame, while stored sizes are the inner ones, so the frame is added on reading and left
 * out on writing. Bars and their menu items are found by object name, and a window that lacks one
 * skips that part. savePlacement and saveControlFont write what restorePlacement and
 * readControlFont read back; without a registry they do nothing, and registry errors are traced
 * instead of reaching the caller. The cascade, fit and bold helpers work on the live windows
 * without the registry.
 */
#include "client/preferences/WindowPlacement.h"

#include "client/startup/AppState.h"
#include "platform/base/QtError.h"
#include "platform/ui/ScreenPlace.h"
#include "platform/msg/Trace.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QToolBar>
#include <QWidget>
#include <memory>

namespace kesta::client {

namespace {

const QString kTop = QStringLiteral("Top");
const QString kLeft = QStringLiteral("Left");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
const QString kLargeButtons = QStringLiteral("LargeButtons");
// ToolPanel and StatusPanel serve twice, as the object name of the bar in the window and as its
// registry key; renaming one loses the stored state.
const QString kToolPanel = QStringLiteral("ToolPanel");
const QString kStatusPanel = QStringLiteral("StatusPanel");
// Object names of the menu actions, not registry keys.
const QString kToolBarItem = QStringLiteral("ToolBar1");
const QString kStatusBarItem = QStringLiteral("StatusBar1");
const QString kLargeButtonsItem = QStringLiteral("LargeButtons1");

constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;

// A bar and the menu item that shows it.
struct BarBinding {
  const QString& bar;
  const QString& item;
};
const BarBinding kBars[] = {{kToolPanel, kToolBarItem}, {kStatusPanel, kStatusBarItem}};

// The search goes through the whole tree of children and gives null when the name is not there;
// callers test for that.
QWidget* bar(QWidget& window, const QString& name) { return window.findChild<QWidget*>(name); }
QAction* item(QWidget& window, const QString& name) { return window.findChild<QAction*>(name); }

// What the frame adds to the window's inner size (estimated before the
// window was first shown).
QSize frameExtra(const QWidget& window) {
  // Margins of 8 left, 31 top, 8 right and 8 bottom give 16 by 39.
  const QMargins m = ui::frameMargins(window);
  return {m.left() + m.right(), m.top() + m.bottom()};
}

QScreen* screenOf(const QWidget& window) {
  if (QScreen* s = window.screen()) return s;
  return QGuiApplication::primaryScreen();
}

// A bar's default: the system settings value of the same section and key,
// else true.
bool barDefault(const QString& section, const QString& key) {
  TIniMemo* sys = app().systemSettings.get();
  return sys ? sys->readBool(section, key, true) : true;
}

bool horizontalBar(const QWidget& bar, const QSize& size) {
  if (auto* tb = qobject_cast<const QToolBar*>(&bar)) return tb->orientation() == Qt::Horizontal;
  if (qobject_cast<const QStatusBar*>(&bar)) return true;
  // Another kind of panel is judged by its shape; a square one counts as horizontal.
  return size.width() >= size.height();
}

void restoreBars(QWidget& window, TIniMemo& reg, const QString& section) {
  for (const BarBinding& b : kBars) {
    QWidget* panel = bar(window, b.bar);
    if (!panel) continue;
    const bool shown = reg.readBool(section, b.bar, barDefault(section, b.bar));
    if (QAction* a = item(window, b.item)) {
      a->setCheckable(true);
      a->setChecked(shown);
    }
    // Called directly because the item may be missing or not connected yet. Where setChecked has
    // already switched the bar through connectBarItems, showBar finds nothing to do and returns.
    showBar(window, *panel, shown);
  }
  QWidget* panel = bar(window, kToolPanel);
  QAction* large = item(window, kLargeButtonsItem);
  if (panel && large) {
    const bool on = reg.readBool(section, kLargeButtons, barDefault(section, kLargeButtons));
    large->setCheckable(true);
    large->setChecked(on);
    // As with the bars, the size is set directly, since setChecked emits toggled only on a change
    // and the item may not be connected.
    setLargeButtons(*panel, on);
  }
}

// Reads the five font keys into font and colour; defaultSize stands for a
// missing size.
void readFontKeys(TIniMemo& ini, const QString& section, const QString& prefix, int defaultSize, QFont& font,
                  QColor& color) {
  // The prefix keeps several fonts apart in one section: "Notes" gives keys such as
  // "Notes.FontSize".
  const QString p = prefix + QLatin1Char('.');
  font.setFamily(ini.readString(section, p + QStringLiteral("FontName"), font.family()));
  const int value = ini.readInteger(section, p + QStringLiteral("FontColor"), colorValue(color));
  // A negative stored value leaves the caller's colour as it is.
  if (value >= 0) color = colorFromValue(value);
  int size = ini.readInteger(section, p + QStringLiteral("FontSize"), defaultSize);
  // A size above 64 becomes 8, so 72 gives 8 while 64 stays. Zero or less keeps the font's own
  // size, because setPointSize needs a positive number.
  if (size > 64) size = 8;
  if (size > 0) font.setPointSize(size);
  // Missing style keys mean plain text, even when the font passed in is bold or italic.
  font.setBold(ini.readBool(section, p + QStringLiteral("FontBold"), false));
  font.setItalic(ini.readBool(section, p + QStringLiteral("FontItalic"), false));
}

void writeFontKeys(TIniMemo& ini, const QString& section, const QString& prefix, const QFont& font,
                   const QColor& color) {
  const QString p = prefix + QLatin1Char('.');
  // A font sized in pixels reports a point size of -1; 8 is stored for it.
  const int size = font.pointSize() > 0 ? font.pointSize() : 8;
  ini.writeStrings(section, {{p + QStringLiteral("FontName"), font.family()},
                             {p + QStringLiteral("FontColor"), QString::number(colorValue(color))},
                             {p + QStringLiteral("FontSize"), QString::number(size)},
                             {p + QStringLiteral("FontBold"), font.bold() ? QStringLiteral("1") : QStringLiteral("0")},
                             {p + QStringLiteral("FontItalic"), font.italic() ? QStringLiteral("1") : QStringLiteral("0")}});
}

// The controls the bold toggle acts on: the kept-font kinds and combo boxes.
bool takesBold(const QWidget& w) { return keepsFont(w) || qobject_cast<const QComboBox*>(&w); }

void traceFailure(const QString& what, const std::exception& e) {
  ui::trace(QStringLiteral("Preferences"), what + QStringLiteral(": ") + errorText(e));
}

}  // namespace

QString memoWindowSection(const QString& fieldName) { return QStringLiteral("MemoView.") + fieldName; }

void restorePlacement(QWidget& window, const QString& section, bool withSize) {
  TIniMemo* reg = app().registry.get();
  if (!reg) return;
  try {
    const QSize extra = frameExtra(window);
    // From here on height and width are those of the outer frame; without withSize they stay at
    // the window's present size.
    int height = window.height() + extra.height();
    int width = window.width() + extra.width();
    if (withSize) {
      height = reg->readInteger(section, kHeight, window.height()) + extra.height();
      width = reg->readInteger(section, kWidth, window.width()) + extra.width();
    }
    // The work area of the screen that holds the stored place; a place on
    // no screen (one that is gone) goes to the primary screen, no stored
    // place to the window's own screen.
    QScreen* screen = screenOf(window);
    // Both coordinates must be stored; one alone does not choose a screen.
    if (reg->valueExists(section, kLeft) && reg->valueExists(section, kTop))
      screen = ui::screenFor(
          QRect(reg->readInteger(section, kLeft, 0), reg->readInteger(section, kTop, 0), width, height));
    const QRect work = screen->availableGeometry();
    const int wl = work.left(), wt = work.top(), ww = work.width() - 2, wh = work.height() - 2;

    // A missing coordinate centres the window. In a work area of 1920 by 1040 at (0, 0), a frame
    // 600 high gets top (1038 - 600) / 2 = 219.
    int top = reg->readInteger(section, kTop, (wh - height) / 2 + wt);
    int left = reg->readInteger(section, kLeft, (ww - width) / 2 + wl);
    // The size is cut first, since the position tests below depend on it. They move a window off
    // the left or top edge 2 pixels inside, and centre one that passes the right or bottom edge:
    // left 1300 with width 800 passes 1918 and becomes (1918 - 800) / 2 = 559.
    if (height > wh) height = wh;
    // The width may fill the work area. At 1920 the last test then gives left (1918 - 1920) / 2 =
    // -1, the pixel outside that is corrected below.
    if (width > ww) width = ww + 2;
    if (top < wt) top = wt + 2;
    if (left < wl) left = wl + 2;
    if (top + height > wt + wh) top = (wh - height) / 2 + wt;
    if (left + width > wl + ww) left = (ww - width) / 2 + wl;
    // The rules above can leave a pixel outside; the place is made whole.
    ui::placeWindow(window, QRect(left, top, width, height), screen);
    // The bars follow the placing, because showing or hiding one changes the size of a fixed-size
    // window.
    restoreBars(window, *reg, section);
  } catch (const std::exception& e) {
    // The stored place is read completely before the window is moved, so an error there leaves the
    // window where it was; an error in the bars comes after the move.
    traceFailure(QStringLiteral("Restore placement ") + section, e);
  }
}

void savePlacement(QWidget& window, const QString& section, bool withSize) {
  TIniMemo* reg = app().registry.get();
  if (!reg) return;
  QList<QPair<QString, QString>> values;
  // The frame's position and the inner size; a maximized or minimized
  // window gives the normal place it returns to.
  QRect inner = window.geometry();
  // The distance from the frame's corner to the inner corner. With the frame at (100, 100) and the
  // inside at (108, 131) it is (8, 31), and taking it off again stores Top 100 and Left 100.
  QPoint frameOffset = window.geometry().topLeft() - window.frameGeometry().topLeft();
  if ((window.isMaximized() || window.isMinimized()) && window.normalGeometry().isValid())
    inner = window.normalGeometry();
  values << qMakePair(kTop, QString::number(inner.top() - frameOffset.y()))
         << qMakePair(kLeft, QString::number(inner.left() - frameOffset.x()));
  if (withSize)
    values << qMakePair(kWidth, QString::number(inner.width())) << qMakePair(kHeight, QString::number(inner.height()));
  const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
  for (const BarBinding& b : kBars) {
    QWidget* panel = bar(window, b.bar);
    QAction* a = item(window, b.item);
    // The menu item's state wins over the bar's. Without an item isHidden is asked rather than
    // isVisible, which would also be false when just the window is not shown.
    if (panel) values << qMakePair(b.bar, flag(a ? a->isChecked() : !panel->isHidden()));
  }
  if (bar(window, kToolPanel))
    if (QAction* large = item(window, kLargeButtonsItem)) values << qMakePair(kLargeButtons, flag(large->isChecked()));
  try {
    // The values are collected first and handed over in one call for the section.
    reg->writeStrings(section, values);
  } catch (const std::exception& e) {
    traceFailure(QStringLiteral("Save placement ") + section, e);
  }
}

void connectBarItems(QWidget& window) {
  for (const BarBinding& b : kBars) {
    QWidget* panel = bar(window, b.bar);
    QAction* a = item(window, b.item);
    if (!panel || !a) continue;
    a->setCheckable(true);
    // Set before the connection is made, so matching the item to the bar does not itself switch
    // the bar.
    a->setChecked(!panel->isHidden());
    // The window is the context object: the connection ends with it, and the captured pointer is
    // not used after its destruction.
    QObject::connect(a, &QAction::toggled, &window, [w = &window, panel](bool on) { showBar(*w, *panel, on); });
  }
  QWidget* panel = bar(window, kToolPanel);
  QAction* large = item(window, kLargeButtonsItem);
  if (panel && large) {
    // The check mark is not set here; restorePlacement sets it from the stored value.
    large->setCheckable(true);
    QObject::connect(large, &QAction::toggled, panel, [panel](bool on) { setLargeButtons(*panel, on); });
  }
}

void showBar(QWidget& window, QWidget& bar, bool visible) {
  // A bar already in the wanted state must not change the window's size a second time.
  if (bar.isHidden() == !visible) return;
  // Measured before the change. A bar not on screen has no reliable size yet, so its size hint is
  // used.
  const QSize size = bar.isVisible() ? bar.size() : bar.sizeHint();
  // Equal minimum and maximum sizes mark a window the user cannot resize. It grows or shrinks by
  // the bar so that the rest keeps its room: hiding a bar 24 high turns 400 by 300 into 400 by
  // 276.
  const bool fixed = window.minimumSize() == window.maximumSize();
  bar.setVisible(visible);
  if (!fixed) return;
  const int sign = visible ? 1 : -1;
  QSize s = window.size();
  if (horizontalBar(bar, size))
    s.rheight() += sign * size.height();
  else
    s.rwidth() += sign * size.width();
  window.setFixedSize(s);
}

void setLargeButtons(QWidget& toolPanel, bool large) {
  const int side = large ? kLargeIcon : kSmallIcon;
  if (auto* tb = qobject_cast<QToolBar*>(&toolPanel)) {
    tb->setIconSize(QSize(side, side));
    // Large buttons carry their caption under the picture.
    tb->setToolButtonStyle(large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    return;
  }
  // In a plain panel just the icon size of the buttons changes; their captions stay as they are.
  for (QAbstractButton* b : toolPanel.findChildren<QAbstractButton*>()) b->setIconSize(QSize(side, side));
}

void fitAndShow(QWidget& window) {
  if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  QScreen* target = ui::screenFor(ui::frameRect(window));
  const QRect screen = target->availableGeometry();
  const QSize extra = frameExtra(window);
  int width = window.width() + extra.width();
  int height = window.height() + extra.height();
  // x and y give the frame's corner, which matches the outer width and height computed above.
  int left = window.x(), top = window.y();
  if (width > screen.width()) width = screen.width() - 8;
  if (left + width > screen.left() + screen.width()) left = screen.left() + screen.width() - width;
  if (height > screen.height()) height = screen.height() - 8;
  // A window passing the bottom edge ends 10 pixels above it: on a screen 1040 high, top 700 with
  // height 600 becomes 1040 - 600 - 10 = 430.
  if (top + height > screen.top() + screen.height()) top = screen.top() + screen.height() - height - 10;
  // The left and top edges are applied last and so win. A height of 1100 is cut to 1032; from top
  // 50 it passes the edge, top becomes -2 and is raised to 0 here.
  left = qMax(left, screen.left());
  top = qMax(top, screen.top());
  ui::placeWindow(window, QRect(left, top, width, height), target);
  window.show();
}

void cascadeAndShow(QWidget& window) {
  // One step is a title bar and 4 pixels, so the title of the window beneath stays readable.
  const int step = window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4;
  int top = window.y(), left = window.x(), count = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Windows of the same class are counted if visible; the window itself counts even while
    // hidden. A first window thus gives a count of 1 and is not shifted.
    if (w->metaObject() != window.metaObject() || (w != &window && !w->isVisible())) continue;
    // The largest top and left are taken separately and may come from different windows.
    top = qMax(top, w->y());
    left = qMax(left, w->x());
    ++count;
  }
  if (count == 0) count = 1;  // the window itself, when it is not a top-level window yet
  if (count > 1) {
    top += step;
    left += step;
  }
  QScreen* target = ui::screenFor(ui::frameRect(window));
  const QRect screen = target->availableGeometry();
  const QSize outer = window.size() + frameExtra(window);
  const auto wrap = [&](int pos, int origin, int extent, int size) {
    pos = (pos - origin) % extent;
    // A position that does not fit starts again near the edge, shifted by the number of other
    // windows. With step 28, extent 1920, size 800 and count 5, position 1200 becomes 112 % 1120 =
    // 112. A window as large as the extent or larger gets 0, which also avoids a remainder by
    // zero.
    if (pos + size > extent) pos = extent > size ? (step * (count - 1)) % (extent - size) : 0;
    return origin + pos;
  };
  left = wrap(left, screen.left(), screen.width(), outer.width());
  top = wrap(top, screen.top(), screen.height(), outer.height());
  if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  ui::placeWindow(window, QRect(QPoint(left, top), outer), target);
  window.show();
}

// Red is in the lowest byte and blue in the third: red 255, green 128, blue 0 gives 255 + 128 *
// 256 = 33023. Transparency is not kept.
int colorValue(const QColor& color) { return color.red() | (color.green() << 8) | (color.blue() << 16); }

// The reverse of colorValue; bits above the third byte are ignored.
QColor colorFromValue(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

bool keepsFont(const QWidget& control) {
  // A control can say so itself (a paged grid does; a caption line shown
  // in an edit does not).
  if (const QVariant own = control.property("keepsFont"); own.isValid()) return own.toBool();
  // Combo boxes are not among these: their fonts are not stored, though the bold toggle reaches
  // them through takesBold.
  return qobject_cast<const QAbstractItemView*>(&control) || qobject_cast<const QTextEdit*>(&control) ||
         qobject_cast<const QPlainTextEdit*>(&control) || qobject_cast<const QLineEdit*>(&control);
}

void readControlFont(const QString& section, QWidget& control) {
  TIniMemo* reg = app().registry.get();
  // The object name is the prefix of the font keys, so a control without a name has nowhere to
  // keep its font.
  if (!reg || !keepsFont(control) || control.objectName().isEmpty()) return;
  QFont font = control.font();
  // The colour of the text as it shows while the control can be used (a
  // window that is still being made may be disabled, its text grey).
  const QColor current = control.palette().color(QPalette::Active, QPalette::Text);
  QColor color = current;
  try {
    readFontKeys(*reg, section, control.objectName(), font.pointSize() > 0 ? font.pointSize() : 8, font, color);
  } catch (const std::exception& e) {
    traceFailure(QStringLiteral("Read font ") + section, e);
    // Leaves before setFont, so a font read only in part is not applied.
    return;
  }
  control.setFont(font);
  // An unchanged colour sets no palette of its own on the control, which goes on following the
  // inherited one.
  if (color == current) return;
  // A disabled control keeps its grey.
  QPalette pal = control.palette();
  pal.setColor(QPalette::Active, QPalette::Text, color);
  pal.setColor(QPalette::Inactive, QPalette::Text, color);
  control.setPalette(pal);
}

void saveControlFont(const QString& section, const QWidget& control) {
  TIniMemo* reg = app().registry.get();
  if (!reg || !keepsFont(control) || control.objectName().isEmpty()) return;
  try {
    // The colour is taken from the active group, as in readControlFont, so a control disabled at
    // this moment does not store its grey.
    writeFontKeys(*reg, section, control.objectName(), control.font(),
                  control.palette().color(QPalette::Active, QPalette::Text));
  } catch (const std::exception& e) {
    traceFailure(QStringLiteral("Save font ") + section, e);
  }
}

void readFont(TIniMemo& memo, const QString& section, QFont& font, QColor& color, const QString& prefix) {
  // Unlike readControlFont this catches nothing: an error from the memo reaches the caller. A
  // missing size reads as 8.
  readFontKeys(memo, section, prefix, 8, font, color);
}

void writeFont(TIniMemo& memo, const QString& section, const QFont& font, const QColor& color,
               const QString& prefix) {
  writeFontKeys(memo, section, prefix, font, color);
}

void connectBoldItems(QWidget& window, const QList<QAction*>& items, const QWidget& fontSource) {
  // The state is the font source's: the items follow it also when the font
  // was changed another way (a font dialog).
  auto bold = std::make_shared<bool>(fontSource.font().bold());
  // Becomes null when the source is destroyed; the handler then goes by the last state it set.
  QPointer<const QWidget> source(&fontSource);
  for (QAction* a : items) {
    a->setCheckable(true);
    a->setChecked(*bold);
  }
  // Uses triggered, which setChecked does not emit, so updating the other items does not start the
  // handler again. If a font dialog made the source bold while the items were unchecked, the next
  // click turns bold off and leaves the items unchecked.
  for (QAction* a : items)
    QObject::connect(a, &QAction::triggered, &window, [w = &window, items, bold, source] {
      *bold = !(source ? source->font().bold() : *bold);
      for (QAction* other : items) other->setChecked(*bold);
      setBoldFonts(*w, *bold);
    });
}

void setBoldFonts(QWidget& window, bool bold) {
  // The former state is put back at the end, so a caller that had already stopped updates keeps
  // them stopped. Meanwhile the window does not repaint for each control.
  const bool updates = window.updatesEnabled();
  window.setUpdatesEnabled(false);
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!takesBold(*w)) continue;
    // Starts from the control's own font, so family, size and italic survive.
    QFont f = w->font();
    f.setBold(bold);
    w->setFont(f);
  }
  window.setUpdatesEnabled(updates);
}

}  // namespace kesta::client
