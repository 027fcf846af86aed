#pragma once
// Windows wholly on their screen. Every place that positions a top-level
// window goes through placeWindow: it moves the window's frame inside the
// available geometry (the screen less panels and docks) of the screen the
// window belongs to, and shrinks a window that is larger than that. A place
// on no screen (a screen that has gone since the place was kept) belongs to
// the primary screen. keepWindowsOnScreen applies the same to every window
// the application shows, also to those that Qt positions itself (message
// boxes, file and font dialogs).

#include <QList>
#include <QMargins>
#include <QRect>

class QScreen;
class QWidget;

namespace kesta::ui {

// The frame rectangle moved, and first shrunk where it is larger, so that it
// lies wholly inside area; a frame already inside comes back unchanged.
QRect fitInside(const QRect& frame, const QRect& area);

// Of the screen rectangles, the index of the one that holds the largest part
// of frame; -1 when none holds any part of it.
int screenIndexFor(const QRect& frame, const QList<QRect>& screens);

// The screen a frame rectangle belongs to: the one that holds its largest
// part, else the primary screen.
QScreen* screenFor(const QRect& frame);

// What the window manager's frame adds around the window: the platform's
// margins once it has them; before that, on desktops that decorate windows,
// a title bar and thin borders, and nothing for frameless windows and
// platforms without decorations.
QMargins frameMargins(const QWidget& window);

// The window's frame rectangle: its position and its size with the frame.
QRect frameRect(const QWidget& window);

// Places a top-level window with its frame at frame (position and outer
// size), moved and shrunk so that the frame lies wholly inside the available
// geometry of screen (null: the screen the frame belongs to). Returns the
// frame rectangle given to the window. A maximized, full-screen or child
// widget is left alone.
QRect placeWindow(QWidget& window, const QRect& frame, QScreen* screen = nullptr);

// placeWindow at the window's own place.
void keepOnScreen(QWidget& window);

// From now on (on false: no longer) every top-level window that the
// application shows is kept wholly on its screen: a window that was given a
// place is moved in, one that the window manager is still to place is only
// made small enough.
void keepWindowsOnScreen(bool on = true);

}  // namespace kesta::ui
