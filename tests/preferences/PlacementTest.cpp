// Window placement, bars, button size and fonts kept in the user registry and
// in settings memos; fitting and cascading windows; the bold toggle.

#include "client/preferences/WindowPlacement.h"
#include "platform/ui/ScreenPlace.h"
#include "tests/preferences/PrefsTests.h"
#include "tests/support/OffscreenScreens.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace kesta::client::test {
namespace {

// A main window with the bars and menu items the placement knows.
class BarWindow : public QMainWindow {
  Q_OBJECT
 public:
  // The object names matter more than the texts: tools() finds its bar by name, and the registry
  // keys ToolPanel and StatusPanel match the names of the bars.
  BarWindow() {
    auto* tools = addToolBar(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("ToolPanel"));
    tools->addAction(style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("New"));
    statusBar()->setObjectName(QStringLiteral("StatusPanel"));
    statusBar()->showMessage(QStringLiteral("Ready"));
    auto* view = menuBar()->addMenu(QStringLiteral("&View"));
    toolBar = view->addAction(QStringLiteral("&ToolBar"));
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    statusItem = view->addAction(QStringLiteral("&StatusBar"));
    statusItem->setObjectName(QStringLiteral("StatusBar1"));
    large = view->addAction(QStringLiteral("&Large Buttons"));
    large->setObjectName(QStringLiteral("LargeButtons1"));
    setCentralWidget(new QTableWidget(3, 3));
    resize(400, 300);
    // Called last, when the bars and the menu items exist under their names and can be tied
    // together.
    connectBarItems(*this);
  }
  QToolBar* tools() { return findChild<QToolBar*>(QStringLiteral("ToolPanel")); }
  // The View menu owns the three actions, so these pointers live as long as the window.
  QAction* toolBar;
  QAction* statusItem;
  QAction* large;
};

// Another class, for cascading.
class ReportWindow : public QWidget {
  Q_OBJECT
};

// The primary screen without the parts the desktop reserves; expected places are worked out from
// it, so no screen size is fixed here.
QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

}  // namespace

// Covers saving and restoring through the registry, the pure geometry functions and the shared
// bold state. Each function and data row gets a new environment, so a test that finds no stored
// value really tests the default.
class PlacementTest : public QObject {
  Q_OBJECT
  std::unique_ptr<PrefsEnvironment> env;
  TIniMemo& reg() { return *app().registry; }

 private slots:
  void init() { env = std::make_unique<PrefsEnvironment>(); }
  void cleanup() { env.reset(); }

  // Saves from one window and restores into a second one. The first is destroyed at the end of its
  // block, so what the second shows can come only from the registry.
  void placementAndBarsSurviveClosing() {
    {
      BarWindow w;
      w.show();
      w.move(50, 60);
      w.resize(420, 310);
      // Triggering toggles: the bar starts visible and the buttons small, so one trigger each
      // hides the bar and switches to 32 pixel icons.
      w.toolBar->trigger();  // hide the tool bar
      w.large->trigger();    // large buttons
      QVERIFY(w.tools()->isHidden());
      QCOMPARE(w.tools()->iconSize(), QSize(32, 32));
      savePlacement(w, section::MainWindow);
    }
    QCOMPARE(reg().readInteger("KestaView", "Left"), 50);
    QCOMPARE(reg().readInteger("KestaView", "Top"), 60);
    QCOMPARE(reg().readInteger("KestaView", "Width"), 420);
    QCOMPARE(reg().readInteger("KestaView", "Height"), 310);
    // Bars and button size are stored as "0" or "1", apart from the four numbers of the place.
    QCOMPARE(reg().readString("KestaView", "ToolPanel"), QString("0"));
    QCOMPARE(reg().readString("KestaView", "StatusPanel"), QString("1"));
    QCOMPARE(reg().readString("KestaView", "LargeButtons"), QString("1"));

    BarWindow again;
    // Restored before show, so the window opens in its place and does not jump there.
    restorePlacement(again, section::MainWindow);
    again.show();
    QCOMPARE(again.pos(), QPoint(50, 60));
    QCOMPARE(again.size(), QSize(420, 310));
    QVERIFY(again.tools()->isHidden());
    // The menu items have to agree with the bars; an unchecked item over a visible bar would make
    // the next trigger do the opposite of what the user expects.
    QVERIFY(!again.toolBar->isChecked());
    QVERIFY(again.statusItem->isChecked());
    QVERIFY(!again.statusBar()->isHidden());
    QVERIFY(again.large->isChecked());
    QCOMPARE(again.tools()->iconSize(), QSize(32, 32));
    QCOMPARE(again.tools()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The items still drive the bars after the restore.
    again.toolBar->trigger();
    QVERIFY(!again.tools()->isHidden());
    again.large->trigger();
    QCOMPARE(again.tools()->iconSize(), QSize(16, 16));
  }

  // Stored places that do not fit the work area are pulled back into it.
  void storedPlaceIsKeptInTheWorkArea_data() {
    QTest::addColumn<QRect>("stored");  // left, top, width, height; null: nothing stored
    QTest::addColumn<QRect>("expected");
    const QRect a = workArea();
    // Fitting works with the area less two pixels each way. For an area of 800 by 600 at the
    // origin, a 200 by 150 window is centred at (798 - 200) / 2 = 299 and (598 - 150) / 2 = 224.
    const int ww = a.width() - 2, wh = a.height() - 2;
    const auto centred = [&](int w, int h) { return QRect((ww - w) / 2 + a.left(), (wh - h) / 2 + a.top(), w, h); };
    QTest::newRow("inside stays") << QRect(a.left() + 30, a.top() + 40, 200, 150)
                                  << QRect(a.left() + 30, a.top() + 40, 200, 150);
    // With nothing stored the window keeps the 400 by 300 it was given before the restore and is
    // only moved to the centre.
    QTest::newRow("nothing stored opens centred") << QRect() << centred(400, 300);
    QTest::newRow("off a smaller screen opens centred")
        << QRect(a.right() + 900, a.bottom() + 700, 200, 150) << centred(200, 150);
    // A place before the left or top edge is moved to two pixels inside it, unlike one past the
    // right or bottom edge, which is centred.
    QTest::newRow("above and left of it moves in")
        << QRect(a.left() - 500, a.top() - 80, 200, 150) << QRect(a.left() + 2, a.top() + 2, 200, 150);
    QTest::newRow("passing the bottom right edge is centred")
        << QRect(a.right() - 100, a.bottom() - 100, 200, 150) << centred(200, 150);
    // Only the vertical axis is corrected: the top goes to the area's top and the height is cut to
    // the area less two pixels, while left and width stay.
    QTest::newRow("too tall takes the work height")
        << QRect(a.left() + 10, a.top() + 10, 200, a.height() + 300) << QRect(a.left() + 10, a.top(), 200, wh);
  }
  void storedPlaceIsKeptInTheWorkArea() {
    QFETCH(QRect, stored);
    QFETCH(QRect, expected);
    // A null rectangle leaves the four keys out altogether; writing zeros would test a stored
    // place instead.
    if (!stored.isNull())
      reg().writeStrings("DetailView", {{"Left", QString::number(stored.left())},
                                        {"Top", QString::number(stored.top())},
                                        {"Width", QString::number(stored.width())},
                                        {"Height", QString::number(stored.height())}});
    QWidget w;
    w.resize(400, 300);
    restorePlacement(w, section::DetailWindow);
    QCOMPARE(QRect(w.pos(), w.size()), expected);
    // Holds for each row whatever its expected value; the area is grown by one pixel on each side
    // as tolerance.
    QVERIFY(workArea().adjusted(-1, -1, 1, 1).contains(QRect(w.pos(), w.size())));
  }

  void maximizedWindowKeepsItsNormalPlace() {
    {
      BarWindow w;
      w.show();
      w.move(40, 50);
      w.resize(300, 200);
      // The window has to be on the screen with its normal place settled before it is maximized,
      // since that place is what must be saved.
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.showMaximized();
      // The change of state can arrive later through the event loop, so it is waited for before
      // saving.
      QTRY_VERIFY(w.isMaximized());
      savePlacement(w, section::MainWindow);
    }
    BarWindow again;
    restorePlacement(again, section::MainWindow);
    again.show();
    // The maximized state itself is not brought back; the window reopens at its normal place and
    // size.
    QVERIFY(!again.isMaximized());
    QCOMPARE(again.pos(), QPoint(40, 50));
    QCOMPARE(again.size(), QSize(300, 200));
  }

  void barDefaultsComeFromTheSystemSettings() {
    // Written to the shared settings while the user registry stays empty, so the lookup has to
    // fall through to this value.
    app().systemSettings->writeString("KestaView", "StatusPanel", "0");
    BarWindow w;
    restorePlacement(w, section::MainWindow);
    // isHidden tells whether a bar was hidden itself. The window is never shown here, so isVisible
    // would be false for a shown bar too.
    QVERIFY(w.statusBar()->isHidden());
    QVERIFY(!w.statusItem->isChecked());
    QVERIFY(!w.tools()->isHidden());  // no system value: shown
    // With no value in either place, large buttons are on.
    QVERIFY(w.large->isChecked());
    // The user's own choice wins over the system value.
    reg().writeBool("KestaView", "StatusPanel", true);
    BarWindow mine;
    restorePlacement(mine, section::MainWindow);
    QVERIFY(!mine.statusBar()->isHidden());
  }

  // A fixed-size dialog cannot absorb a hidden bar, so its height changes by the bar's. With a bar
  // 22 pixels high, 300 by 200 becomes 300 by 178.
  void hidingTheStatusBarShrinksAFixedDialog() {
    QDialog d;
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(new QLineEdit);
    auto* status = new QStatusBar;
    status->setObjectName("StatusPanel");
    layout->addWidget(status);
    d.setFixedSize(300, 200);
    reg().writeBool("Data Properties", "StatusPanel", false);
    const int barHeight = status->sizeHint().height();
    restorePlacement(d, section::DataProperties, false);
    QVERIFY(status->isHidden());
    QCOMPARE(d.size(), QSize(300, 200 - barHeight));
    // Showing the bar adds the same height again, so hiding and showing cancel out and the dialog
    // does not creep in size.
    showBar(d, *status, true);
    QCOMPARE(d.size(), QSize(300, 200));
  }

  // These cases use the full screen geometry, not the work area, and correct in other ways than
  // restorePlacement does.
  void fitAndShowBringsAWindowOnTheScreen_data() {
    QTest::addColumn<QRect>("before");
    QTest::addColumn<QRect>("after");
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    QTest::newRow("on screen stays") << QRect(s.left() + 10, s.top() + 20, 200, 100)
                                     << QRect(s.left() + 10, s.top() + 20, 200, 100);
    // The window is moved back until it ends at the right edge and ten pixels above the bottom. On
    // an 800 by 800 screen at the origin, (749, 779) becomes (600, 690) for a size of 200 by 100.
    QTest::newRow("past the right and bottom edge")
        << QRect(s.right() - 50, s.bottom() - 20, 200, 100)
        << QRect(s.right() + 1 - 200, s.bottom() + 1 - 100 - 10, 200, 100);
    // Too wide a window starts eight pixels from the left and takes the remaining width: 900 wide
    // on an 800 pixel screen becomes 792 at x 8.
    QTest::newRow("wider than the screen")
        << QRect(s.left() + 10, s.top() + 10, s.width() + 100, 100) << QRect(s.left() + 8, s.top() + 10, s.width() - 8, 100);
    QTest::newRow("negative position") << QRect(s.left() - 40, s.top() - 30, 200, 100)
                                       << QRect(s.left(), s.top(), 200, 100);
  }
  void fitAndShowBringsAWindowOnTheScreen() {
    QFETCH(QRect, before);
    QFETCH(QRect, after);
    QWidget w;
    w.move(before.topLeft());
    w.resize(before.size());
    fitAndShow(w);
    QVERIFY(w.isVisible());
    QCOMPARE(QRect(w.pos(), w.size()), after);
  }

  void thirdCascadedWindowIsTwoStepsFromTheFirst() {
    // The vector keeps the earlier windows alive; a window destroyed after its turn could not push
    // the next one along.
    std::vector<std::unique_ptr<ReportWindow>> windows;
    // One step is the style's title bar height plus four. With a title bar of 20 the step is 24,
    // and the windows open at (30, 40), (54, 64) and (78, 88).
    const int step = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4;
    for (int i = 0; i < 3; ++i) {
      windows.push_back(std::make_unique<ReportWindow>());
      windows.back()->resize(200, 150);
      // Each window asks for the same place, so the differences come from cascadeAndShow alone.
      windows.back()->move(30, 40);
      cascadeAndShow(*windows.back());
    }
    QCOMPARE(windows[0]->pos(), QPoint(30, 40));
    QCOMPARE(windows[1]->pos(), QPoint(30 + step, 40 + step));
    QCOMPARE(windows[2]->pos(), QPoint(30 + 2 * step, 40 + 2 * step));
  }

  // The frame moved, and shrunk where it is larger, to lie wholly in the area.
  void frameIsFittedIntoTheArea_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("expected");
    // Two screens side by side with different heights; the second covers x 1400 up to 2680, so its
    // corner is not the origin and a missing offset would show.
    const QRect first(0, 0, 1400, 900), second(1400, 0, 1280, 1024);
    QTest::newRow("inside stays") << first << QRect(200, 100, 600, 400) << QRect(200, 100, 600, 400);
    QTest::newRow("a 1400 wide window at x 379 moves left")
        << first << QRect(379, 150, 1400, 600) << QRect(0, 150, 1400, 600);
    // The far edges are 2680 and 1024, which gives 2680 - 400 = 2280 and 1024 - 300 = 724.
    QTest::newRow("past the bottom right moves in")
        << second << QRect(2500, 900, 400, 300) << QRect(2280, 724, 400, 300);
    QTest::newRow("above and left moves in") << second << QRect(1300, -50, 400, 300) << QRect(1400, 0, 400, 300);
    QTest::newRow("larger takes the area") << first << QRect(-10, -10, 1600, 1000) << first;
    // The axes are handled apart: the height is cut from 2000 to 1024 and the top goes to 0, while
    // left 1500 and width 300 already fit.
    QTest::newRow("taller keeps its left") << second << QRect(1500, 10, 300, 2000) << QRect(1500, 0, 300, 1024);
  }
  void frameIsFittedIntoTheArea() {
    QFETCH(QRect, area);
    QFETCH(QRect, frame);
    QFETCH(QRect, expected);
    QCOMPARE(ui::fitInside(frame, area), expected);
  }

  // A place belongs to the screen that holds its largest part; a place on
  // no screen belongs to none (the primary screen then).
  void placeBelongsToTheScreenHoldingMostOfIt_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<int>("screen");
    QTest::newRow("on the first") << QRect(100, 100, 200, 200) << 0;
    QTest::newRow("on the second") << QRect(1500, 100, 200, 200) << 1;
    // Of its 400 pixels 100 lie on the first screen and 300 on the second. In the next row the
    // split is 400 to 100, so the left corner does not decide by itself in either case.
    QTest::newRow("mostly on the second") << QRect(1300, 100, 400, 100) << 1;
    QTest::newRow("mostly on the first") << QRect(1000, 100, 500, 100) << 0;
    QTest::newRow("a screen that is gone") << QRect(5000, 5000, 300, 200) << -1;
    // A rectangle without size overlaps nothing by area, yet its point still has to find its
    // screen.
    QTest::newRow("a point on the second") << QRect(1500, 10, 0, 0) << 1;
  }
  void placeBelongsToTheScreenHoldingMostOfIt() {
    QFETCH(QRect, frame);
    QFETCH(int, screen);
    QCOMPARE(ui::screenIndexFor(frame, {QRect(0, 0, 1400, 900), QRect(1400, 0, 1280, 1024)}), screen);
  }

  // Restored on the screens of the desktop: a place on the second screen
  // stays there, one on a screen that is gone opens centred on the primary
  // screen, one larger than its screen is made whole on it.
  void restoredPlaceStaysOnItsScreen_data() {
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<int>("screen");
    QTest::addColumn<QRect>("expected");  // null: only wholly on the screen
    // The second screen is 1280 by 1024 below the primary one.
    QTest::newRow("on the second screen") << QRect(400, 1100, 600, 400) << 1 << QRect(400, 1100, 600, 400);
    // Only x lies outside the primary screen, so only x is centred: (1398 - 600) / 2 = 399, where
    // 1398 is the width of 1400 less two. The y of 100 fits and stays.
    QTest::newRow("on a screen that is gone")
        << QRect(3000, 100, 600, 400) << 0 << QRect((1398 - 600) / 2, 100, 600, 400);
    // No exact result is given here or in the next row; the test then asks only that the whole
    // frame lies on the screen.
    QTest::newRow("wider than the primary screen") << QRect(379, 100, 1600, 600) << 0 << QRect();
    QTest::newRow("taller than the second screen") << QRect(300, 1000, 600, 1500) << 1 << QRect();
  }
  void restoredPlaceStaysOnItsScreen() {
    // The stored places assume this exact arrangement of screens, so on another one the results
    // would mean nothing.
    if (!kesta::test::screenSetUp() || QGuiApplication::screens().size() != 2) QSKIP("needs the two offscreen screens");
    QFETCH(QRect, stored);
    QFETCH(int, screen);
    QFETCH(QRect, expected);
    reg().writeStrings("DetailView", {{"Left", QString::number(stored.left())},
                                      {"Top", QString::number(stored.top())},
                                      {"Width", QString::number(stored.width())},
                                      {"Height", QString::number(stored.height())}});
    // As in the programs, the frame that the platform adds is taken into
    // account when the window shows.
    ui::keepWindowsOnScreen();
    // The guard is a setting shared with other tests, some of which place windows past an edge.
    // The destructor switches it off even when a failing check leaves the function early.
    struct Off {
      ~Off() { ui::keepWindowsOnScreen(false); }
    } off;
    QWidget w;
    w.resize(400, 300);
    restorePlacement(w, section::DetailWindow);
    w.show();
    // The size of the platform's frame is known only once the window is really on the screen, so
    // frameGeometry is read after this wait.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect area = QGuiApplication::screens().at(screen)->availableGeometry();
    QVERIFY2(area.contains(w.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                               .arg(w.frameGeometry().x())
                                                               .arg(w.frameGeometry().y())
                                                               .arg(w.frameGeometry().width())
                                                               .arg(w.frameGeometry().height())));
    if (!expected.isNull()) QCOMPARE(QRect(w.pos(), w.size()), expected);
  }

  // With the guard on, windows the program shows open wholly on the screen:
  // one placed past the edge moves in, one nobody placed that is larger
  // than the screen is made smaller, a dialog over a window at the edge
  // stays on the screen.
  void shownWindowsAreKeptOnTheScreen() {
    ui::keepWindowsOnScreen();
    // Needed although the guard is switched off near the end, because a failing check returns
    // before that line.
    struct Off {
      ~Off() { ui::keepWindowsOnScreen(false); }
    } off;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget placed;
    placed.resize(300, 200);
    // Only about 50 of its 300 pixels would be on the screen across, and about 20 of its 200 down.
    placed.move(area.right() - 50, area.bottom() - 20);
    placed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&placed));
    QVERIFY(area.contains(placed.frameGeometry()));

    QWidget large;
    // Never moved, so its position is the platform's choice and only the size is checked.
    large.resize(area.width() + 400, area.height() + 300);
    large.show();
    QVERIFY(QTest::qWaitForWindowExposed(&large));
    QVERIFY(large.frameGeometry().width() <= area.width());
    QVERIFY(large.frameGeometry().height() <= area.height());

    // Its parent sits at the edge, and its own place leaves about 100 of 500 pixels on the screen;
    // it still has to end up wholly inside.
    QDialog dialog(&placed);
    dialog.resize(500, 400);
    dialog.move(area.right() - 100, area.top() + 10);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(area.contains(dialog.frameGeometry()));

    // Without the guard a window keeps the place it was given.
    ui::keepWindowsOnScreen(false);
    QWidget free;
    free.resize(300, 200);
    free.move(area.right() - 50, area.top() + 10);
    free.show();
    // Most of its width lies past the right edge and stays there, which shows that the corrections
    // above came from the guard.
    QCOMPARE(free.pos(), QPoint(area.right() - 50, area.top() + 10));
  }

  void controlFontSurvivesInTheRegistry() {
    {
      QTableWidget grid;
      // The object name is the first part of the keys, as in LogGrid.FontName, so a control
      // without its name could not find its font again.
      grid.setObjectName("LogGrid");
      QFont f("Courier", 13);
      f.setBold(true);
      grid.setFont(f);
      QPalette p = grid.palette();
      // Three different bytes, so that a swap of red and blue shows: they are stored as 0x56,
      // 0x34, 0x12 from high to low.
      p.setColor(QPalette::Text, QColor(0x12, 0x34, 0x56));
      grid.setPalette(p);
      saveControlFont("KestaView", grid);
    }
    QCOMPARE(reg().readString("KestaView", "LogGrid.FontName"), QString("Courier"));
    QCOMPARE(reg().readInteger("KestaView", "LogGrid.FontColor"), 0x563412);  // red in the low byte
    QCOMPARE(reg().readInteger("KestaView", "LogGrid.FontSize"), 13);
    QCOMPARE(reg().readString("KestaView", "LogGrid.FontBold"), QString("1"));
    QCOMPARE(reg().readString("KestaView", "LogGrid.FontItalic"), QString("0"));

    // A new grid with the same name and a default font, so the values below can come only from the
    // registry.
    QTableWidget again;
    again.setObjectName("LogGrid");
    readControlFont("KestaView", again);
    QCOMPARE(again.font().family(), QString("Courier"));
    QCOMPARE(again.font().pointSize(), 13);
    QVERIFY(again.font().bold());
    QVERIFY(!again.font().italic());
    QCOMPARE(again.palette().color(QPalette::Text), QColor(0x12, 0x34, 0x56));

    // A label is not a control whose font is kept.
    QLabel label;
    // Given the grid's name on purpose: matching keys exist, and the kind of widget alone keeps
    // the font from being applied.
    label.setObjectName("LogGrid");
    const QFont before = label.font();
    readControlFont("KestaView", label);
    QCOMPARE(label.font(), before);
  }

  void fontSizesAboveSixtyFourReadAsEight_data() {
    QTest::addColumn<QString>("stored");  // empty: no size key
    QTest::addColumn<int>("registrySize");
    QTest::addColumn<int>("memoSize");
    // 64 is the last size accepted as stored; 72 is replaced by 8 and not cut down to 64.
    QTest::newRow("72") << "72" << 8 << 8;
    QTest::newRow("64") << "64" << 64 << 64;
    QTest::newRow("10") << "10" << 10 << 10;
    QTest::newRow("missing") << "" << 11 << 8;  // the registry keeps the control's own size
  }
  void fontSizesAboveSixtyFourReadAsEight() {
    QFETCH(QString, stored);
    QFETCH(int, registrySize);
    QFETCH(int, memoSize);
    TIniMemo memo;
    // Holds the font name alone, so that the missing size, italic and colour show what readFont
    // puts in their place.
    memo.setText("[Report]\nTitle.FontName=Arial\n");
    if (!stored.isEmpty()) {
      reg().writeString("PrintView", "Notes.FontSize", stored);
      memo.writeString("Report", "Title.FontSize", stored);
    }
    QTextEdit notes;
    notes.setObjectName("Notes");
    // The size 11 is what the control keeps when the registry has no size key.
    notes.setFont(QFont("Helvetica", 11));
    readControlFont("PrintView", notes);
    QCOMPARE(notes.font().pointSize(), registrySize);

    // Starts with values that none of the rows expects, so a size or italic left unset by readFont
    // would be noticed. With no stored size the 20 becomes 8, unlike the registry case.
    QFont font("Times", 20);
    font.setItalic(true);
    QColor color(Qt::blue);
    readFont(memo, "Report", font, color, "Title");
    QCOMPARE(font.pointSize(), memoSize);
    QCOMPARE(font.family(), QString("Arial"));
    QVERIFY(!font.italic());         // missing italic is off
    QCOMPARE(color, QColor(Qt::blue));  // missing colour keeps the current one
  }

  void memoFontRoundTrip() {
    TIniMemo memo;
    QFont f("Arial", 9);
    f.setItalic(true);
    writeFont(memo, "Report", f, QColor(200, 10, 20), "Line");
    QFont read("Times", 12);
    // Bold is set beforehand because reading has to switch it off as well: the written font was
    // not bold.
    read.setBold(true);
    QColor color;
    readFont(memo, "Report", read, color, "Line");
    QCOMPARE(read.family(), QString("Arial"));
    QCOMPARE(read.pointSize(), 9);
    QVERIFY(read.italic());
    QVERIFY(!read.bold());
    QCOMPARE(color, QColor(200, 10, 20));
  }

  void boldItemsActTogether() {
    QWidget window;
    auto* grid = new QTableWidget(2, 2, &window);
    auto* edit = new QLineEdit(&window);
    auto* label = new QLabel("Title", &window);
    // Two items for one command, as in a menu and a popup; triggering either has to move both.
    QAction menuItem("Bold Font", &window), popupItem("Bold Font", &window);
    connectBoldItems(window, {&menuItem, &popupItem}, *grid);
    QVERIFY(!menuItem.isChecked() && !popupItem.isChecked());

    // The line edit follows the grid although it was never passed to connectBoldItems, while the
    // label keeps its font.
    popupItem.trigger();
    QVERIFY(menuItem.isChecked() && popupItem.isChecked());
    QVERIFY(grid->font().bold());
    QVERIFY(edit->font().bold());
    QVERIFY(!label->font().bold());
    // A window left with updates disabled would stop repainting, so they must be on after the
    // fonts change.
    QVERIFY(window.updatesEnabled());

    menuItem.trigger();
    QVERIFY(!menuItem.isChecked() && !popupItem.isChecked());
    QVERIFY(!grid->font().bold());
    QVERIFY(!edit->font().bold());

    // Items of a window that opens with a bold grid start checked.
    QAction later("Bold Font");
    connectBoldItems(window, {&later}, *grid);
    // The first state is read from the grid's font at connection time, and the grid is plain again
    // after the second trigger.
    QVERIFY(!later.isChecked());
    // Changes the fonts without any item, so the next item can learn of the bold state only from
    // the grid.
    setBoldFonts(window, true);
    QAction boldAtStart("Bold Font");
    connectBoldItems(window, {&boldAtStart}, *grid);
    QVERIFY(boldAtStart.isChecked());
  }
};

std::unique_ptr<QObject> makePlacementTest() { return std::make_unique<PlacementTest>(); }

}  // namespace kesta::client::test

#include "PlacementTest.moc"
