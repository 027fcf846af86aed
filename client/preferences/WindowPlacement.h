#pragma once
// Window placement, bars and fonts kept per user in the user registry key,
// one section per kind of window ("KestaView", "DetailView", ...), and fonts
// kept in a settings memo for reports whose settings travel in a file.
//
// Keys of a window section: "Top", "Left" (the frame's position), "Width",
// "Height" (the window's inner size), "ToolPanel", "StatusPanel" and
// "LargeButtons" (booleans as 1 and 0). The bars are the window's children
// named "ToolPanel" and "StatusPanel"; the menu items that show them are its
// checkable actions named "ToolBar1", "StatusBar1" and "LargeButtons1". A
// window without one of them skips that key.
//
// A font is kept under a prefix (a control's name, or a name the caller
// chooses) as prefix + ".FontName", ".FontColor" (integer colour, red in the
// low byte), ".FontSize" (points), ".FontBold" and ".FontItalic".

#include "shared/SettingsRecords.h"
#include "shared/TIniMemo.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

class QAction;
class QWidget;

namespace kesta::client {

// Section names of the windows of the client.
namespace section {
inline constexpr const char* MainWindow = "KestaView";
inline constexpr const char* DetailWindow = kDetailViewSection;
inline constexpr const char* ProjectWindow = "ProjectView";
inline constexpr const char* RulesWindow = "RulesView";
inline constexpr const char* LookupWindow = "LookupAdminView";
inline constexpr const char* ListWindow = "List";
inline constexpr const char* CrosstabWindow = "Crosstab";
inline constexpr const char* ChartWindow = "Chart";
inline constexpr const char* ReportWindow = "ReportView";
inline constexpr const char* PrintWindow = "PrintView";
inline constexpr const char* InfoWindow = "InfoView";
inline constexpr const char* ChangesWindow = "ChangesView";
inline constexpr const char* DataProperties = "Data Properties";
inline constexpr const char* MailWindow = "MailForm";
}  // namespace section
// The memo window of one memo field: "MemoView." + field name.
QString memoWindowSection(const QString& fieldName);

// Reads and applies the stored position (kept inside the work area of the
// screen that holds most of it, else of the primary screen), with size the
// stored size, then the bars and the button size. The window ends up wholly
// on that screen. Windows call it when they are created.
void restorePlacement(QWidget& window, const QString& section, bool withSize = true);
// Writes the position (and with size the size) unless the window is
// maximized or minimized, in which case the normal place it would return to
// is written; the maximized state itself is not kept. Always writes the bar
// and button choices the window has. Windows call it when they close.
void savePlacement(QWidget& window, const QString& section, bool withSize = true);

// Connects the window's "ToolBar1", "StatusBar1" and "LargeButtons1" items
// to its bars, so that choosing them shows or hides the bar or switches the
// button size. Restore placement checks them from the registry.
void connectBarItems(QWidget& window);
// Shows or hides one bar; a fixed-size window shrinks or grows by the bar's
// height (a bar at the top or bottom) or width (a bar at the side).
void showBar(QWidget& window, QWidget& bar, bool visible);
// Large or small tool bar buttons.
void setLargeButtons(QWidget& toolPanel, bool large);

// Shows a window whole on the work area of its screen (a minimized one
// restored to normal).
void fitAndShow(QWidget& window);
// Places a new window one step below and to the right of the last open
// window of its class and shows it.
void cascadeAndShow(QWidget& window);

// The integer colour value of the settings (red in the low byte, then
// green, then blue), and back.
int colorValue(const QColor& color);
QColor colorFromValue(int value);

// Whether the font of the control is one that is kept: memos, grids, list
// boxes and plain edits. A control's own "keepsFont" property, when it has
// one, decides instead (the paged grid sets it, a caption line in an edit
// clears it).
bool keepsFont(const QWidget& control);
// The registry font of a control, under its object name, starting from its
// current font and text colour. Controls of other kinds are left alone.
void readControlFont(const QString& section, QWidget& control);
void saveControlFont(const QString& section, const QWidget& control);

// The same five keys in a settings memo; a missing size is 8, a size above
// 64 counts as 8; a missing name or colour keeps the current one.
void readFont(TIniMemo& memo, const QString& section, QFont& font, QColor& color, const QString& prefix);
void writeFont(TIniMemo& memo, const QString& section, const QFont& font, const QColor& color,
               const QString& prefix);

// The "Bold Font" items of a window (menu and pop-up menu) acting together:
// each is checked now from the font of fontSource, and choosing any of them
// inverts the bold state of fontSource's font (which the items show), sets
// all items to it and switches bold type for every data control of the
// window.
void connectBoldItems(QWidget& window, const QList<QAction*>& items, const QWidget& fontSource);
// Switches bold type on or off for the data controls of the window (edits,
// combo boxes, memos, grids, lists and trees), with drawing frozen.
void setBoldFonts(QWidget& window, bool bold);

}  // namespace kesta::client
