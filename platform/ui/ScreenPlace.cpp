#include "platform/ui/ScreenPlace.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace kesta::ui {

namespace {

// Windows that Qt or the window manager place by themselves, or that have
// no place of their own on the desktop.
bool placedByOthers(const QWidget& w) {
  switch (w.windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
    case Qt::SubWindow:
      return true;
    default:
      return false;
  }
}

bool frameless(const QWidget& w) {
  return (w.windowFlags() & Qt::FramelessWindowHint) || w.windowType() == Qt::SplashScreen || placedByOthers(w);
}

// Platforms on which a window manager (or the toolkit) draws a frame.
bool decoratingPlatform() {
  const QString name = QGuiApplication::platformName();
  return name.startsWith(QLatin1String("xcb")) || name.startsWith(QLatin1String("wayland"));
}

// A shown window wholly on its screen. A window that nobody gave a place is
// placed by the window manager: it only has to be small enough for the
// screen. Dialogs are centred by Qt before they show.
void keepShownWindowOnScreen(QWidget& w) {
  if (!w.isVisible() || w.isMinimized()) return;
  const QRect frame = frameRect(w);
  QScreen* screen = screenFor(frame);
  if (!screen || fitInside(frame, screen->availableGeometry()) == frame) return;
  if (w.testAttribute(Qt::WA_Moved) || qobject_cast<QDialog*>(&w)) {
    placeWindow(w, frame, screen);
  } else {
    const QSize room = screen->availableGeometry().size().shrunkBy(frameMargins(w));
    if (w.size().boundedTo(room) != w.size()) w.resize(w.size().boundedTo(room));
  }
}

// Watches the show events of the application's windows: a window is kept
// on its screen as it shows, with the frame as far as it is known then, and
// once more when the event loop comes back, with the frame the platform gave
// it.
class ScreenGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow() || placedByOthers(*w)) return false;
    keepShownWindowOnScreen(*w);
    QTimer::singleShot(0, w, [w] { keepShownWindowOnScreen(*w); });
    return false;
  }
};

}  // namespace

QRect fitInside(const QRect& frame, const QRect& area) {
  QRect r = frame;
  if (r.width() > area.width()) r.setWidth(area.width());
  if (r.height() > area.height()) r.setHeight(area.height());
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  return r;
}

int screenIndexFor(const QRect& frame, const QList<QRect>& screens) {
  int best = -1;
  qint64 bestArea = 0;
  // An empty frame stands for its top-left point.
  const QRect probe = frame.isEmpty() ? QRect(frame.topLeft(), QSize(1, 1)) : frame;
  for (int i = 0; i < screens.size(); ++i) {
    const QRect common = probe.intersected(screens.at(i));
    const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
  }
  return best;
}

QScreen* screenFor(const QRect& frame) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  QList<QRect> areas;
  for (QScreen* s : screens) areas << s->geometry();
  const int i = screenIndexFor(frame, areas);
  return i >= 0 ? screens.at(i) : QGuiApplication::primaryScreen();
}

QMargins frameMargins(const QWidget& window) {
  if (!window.isWindow() || frameless(window)) return {};
  if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull())
    return handle->frameMargins();
  if (!decoratingPlatform()) return {};
  // Not known before the window manager framed the window: a title bar and
  // thin borders.
  const QStyle* style = window.style();
  const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
  const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
  return {border, title + border, border, border};
}

QRect frameRect(const QWidget& window) {
  const QMargins m = frameMargins(window);
  // Before the first show the position is the frame's and the size the
  // inner one; afterwards the frame geometry tells both.
  if (window.isVisible() && window.frameGeometry() != window.geometry()) return window.frameGeometry();
  return QRect(window.pos(), window.size().grownBy(m));
}

QRect placeWindow(QWidget& window, const QRect& frame, QScreen* screen) {
  if (!window.isWindow() || window.isMaximized() || window.isFullScreen()) return frameRect(window);
  if (!screen) screen = screenFor(frame);
  if (!screen) return frame;
  const QRect fitted = fitInside(frame, screen->availableGeometry());
  const QSize inner = fitted.size().shrunkBy(frameMargins(window));
  if (inner != window.size()) window.resize(inner);
  // A window that cannot be as small as the screen (its minimum size) stays
  // at the top-left of the available geometry.
  const QRect placed = fitInside(QRect(fitted.topLeft(), window.size().grownBy(frameMargins(window))),
                                 screen->availableGeometry());
  if (placed.topLeft() != window.pos()) window.move(placed.topLeft());
  return placed;
}

void keepOnScreen(QWidget& window) { placeWindow(window, frameRect(window)); }

void keepWindowsOnScreen(bool on) {
  static QPointer<ScreenGuard> guard;
  if (!qApp || on == !guard.isNull()) return;
  if (on) {
    guard = new ScreenGuard(qApp);
    qApp->installEventFilter(guard);
  } else {
    delete guard.data();
  }
}

}  // namespace kesta::ui
