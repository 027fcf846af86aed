// The main window on a server directory made as KestaInit makes it: its
// creation with the default tabs, the default columns, the look for changes
// while another process saves work requests, Save As in CSV, the busy state,
// and the settings it keeps when it closes.
#include "tests/listwindow/TestMain.h"
#include "tests/listwindow/DemoServer.h"

#include "client/data/FilterTable.h"
#include "client/controls/FilterDBGrid.h"
#include "client/listwindow/ListExport.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/preferences/WindowPlacement.h"
#include "client/startup/AppState.h"
#include "client/startup/CheckUpgrade.h"
#include "client/startup/UpdateDBForm.h"
#include "client/startup/Permission.h"
#include "client/startup/Startup.h"
#include "client/startup/TSplashForm.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/os/Clock.h"
#include "platform/os/Launcher.h"
#include "platform/os/Terminator.h"
#include "platform/ui/ScreenPlace.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/msg/WindowNotice.h"
#include "shared/TableDefinitions.h"
#include "tests/support/OffscreenScreens.h"
#include "tools/ServerDirectory.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSet>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace kesta;
using namespace kesta::client;

namespace {

QByteArray readText(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The IDs of a view's result list, in its order.
QList<qint64> entryIds(TFilterTable& v) {
  QList<qint64> out;
  for (int i = 0; i < v.EntryCount(); ++i) out << v.EntryRecordKey(i).toLongLong();
  return out;
}

}  // namespace

class TimFormTest : public QObject {
  Q_OBJECT

  client::test::DemoServer server_;

  // A window made and shown as the program makes it, for JSMITH (at a
  // size of the test's choosing unless asTheProgram).
  std::unique_ptr<TTimForm> openWindow(bool asTheProgram = false) {
    auto form = std::make_unique<TTimForm>();
    bool made = false;
    {
      ui::ScopedMessageScript script;
      made = form->create();
      if (!script->satisfied()) qWarning("%s", qPrintable(script->report()));
      if (!script->shown().empty()) return nullptr;
    }
    if (!made) return nullptr;
    if (!asTheProgram) form->resize(900, 600);
    form->show();
    QApplication::processEvents();
    return form;
  }

  // Another workstation saves a request: a session of its own changes a
  // field and appends the change row, in one transaction.
  void saveElsewhere(qint64 id, const char* field, const engine::Value& value) {
    engine::Session other;
    other.setNetUserName("OTHER");
    kesta::test::attachSession(other, server_.server());
    engine::Database& d = other.database("Log");
    auto log = d.openTable("Log");
    auto chg = d.openTable("LogChg");
    d.startTransaction();
    QVERIFY(log->findKey({engine::Value(static_cast<long long>(id))}));
    log->edit();
    log->setValue(field, value);
    log->post();
    chg->append();
    chg->setValue("_ID", engine::Value(static_cast<long long>(id)));
    chg->setValue("_UPDATED", engine::Value(os::toDaySerial(os::now())));
    chg->post();
    d.commit();
  }

  // The grid's column and header button of a field.
  static int columnOf(TFilterDBGrid& grid, const QString& field) {
    for (int c = 0; c < grid.ColCount(); ++c)
      if (grid.HeaderButton(c) &&
          grid.HeaderButton(c)->property("field").toString().compare(field, Qt::CaseInsensitive) == 0)
        return c;
    return -1;
  }

  // Selects the tab with the label.
  static void selectTab(TTimForm& form, const QString& label) {
    const int i = form.tabs().indexOf(label);
    QVERIFY(i >= 0);
    form.findChild<QTabBar*>(QStringLiteral("TabSet"))->setCurrentIndex(i);
    QCOMPARE(form.tabs().current(), i);
  }

 private slots:
  void initTestCase() { server_.make(120); }
  void init() {
    server_.open();
    app().login.fullName = "John Smith";
  }
  void cleanup() { server_.close(); }

  // The Help menu's web page comes from the system settings: only a web
  // address is handed to the desktop; anything else is refused with a
  // message and nothing opens.
  void webPageOpensOnlyWebAddresses_data() {
    QTest::addColumn<QString>("setting");  // [Settings] WebPage; empty: none
    QTest::addColumn<QString>("opened");   // empty: refused
    QTest::newRow("none: the company's page") << "" << "https://www.zephlon.com/kesta";
    QTest::newRow("intranet page") << "http://intranet.example/kesta" << "http://intranet.example/kesta";
    QTest::newRow("program on the share") << "/srv/kesta/Run.desktop" << "";
    QTest::newRow("local file") << "file:///usr/bin/xterm" << "";
    QTest::newRow("file share") << "smb://server/share/run.exe" << "";
    QTest::newRow("mail address") << "mailto:help@example.com" << "";
  }
  void webPageOpensOnlyWebAddresses() {
    QFETCH(QString, setting);
    QFETCH(QString, opened);
    class Recorder : public os::Launcher {
     public:
      QStringList documents;
      os::LaunchResult startProgram(const QString&, const QStringList&, const QString&, os::ShowState) override {
        return {false, 2};
      }
      os::LaunchResult openDocument(const QString& d) override {
        documents << d;
        return {true, 40};
      }
    };
    if (setting.isEmpty())
      app().systemSettings->deleteKey("Settings", "WebPage");
    else
      app().systemSettings->writeString("Settings", "WebPage", setting);
    auto form = openWindow();
    QVERIFY(form);
    auto* recorder = new Recorder;
    std::unique_ptr<os::Launcher> old = os::setLauncher(std::unique_ptr<os::Launcher>(recorder));
    ui::ScopedMessageScript script;
    if (opened.isEmpty()) script->expect("Cannot Access Internet", ui::OK);
    form->findChild<QAction*>("WebPage1")->trigger();
    const QStringList documents = recorder->documents;
    os::setLauncher(std::move(old));
    app().systemSettings->deleteKey("Settings", "WebPage");
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QCOMPARE(documents, opened.isEmpty() ? QStringList() : QStringList{opened});
    if (opened.isEmpty())
      QCOMPARE(script->shown().front().request.text,
               "The address is not a web page and is not opened:\r\rAddress: " + setting);
  }

  // A new server directory opens without any message on the first tab, with
  // the default columns ("_ID" first), the tab's title and the caption.
  void opensOnTheDefaultTabs() {
    auto form = openWindow();
    QVERIFY(form);
    QVERIFY(form->ready());
    QCOMPARE(form->tabs().count(), 5);
    QCOMPARE(form->windowTitle(), QStringLiteral("My Work - Zephlon Kesta"));
    QCOMPARE(form->findChild<QLineEdit*>("TitleLine")->text(), QStringLiteral("Open work requests I own"));
    selectTab(*form, "All Open");
    TFilterDBGrid& grid = form->grid();
    QVERIFY(grid.RowCount() > 0);
    QCOMPARE(grid.Cell(0, 0), QString::number(entryIds(*form->currentView()).first()));
    QCOMPARE(form->windowTitle(), QStringLiteral("All Open - Zephlon Kesta"));
    QVERIFY(!form->isEnabled() == false);
    // Commands of parts still to come are there and disabled.
    for (const char* name : {"NewRequest1"}) {
      QAction* a = form->findChild<QAction*>(name);
      QVERIFY2(a && !a->isEnabled(), name);
    }
    // The view properties, find and replace and the grid report are live.
    for (const char* name :
         {"Sort1", "Filter1", "Columns1", "Records1", "Find1", "Replace1", "Report1", "PrintReport1", "List1", "Crosstab1",
          "SysInfo1"}) {
      QAction* a = form->findChild<QAction*>(name);
      QVERIFY2(a && a->isEnabled(), name);
    }
    QVERIFY(form->findChild<QAction*>("SaveAs1")->isEnabled());
    QVERIFY(!form->findChild<QAction*>("DeleteTab1")->isEnabled() == false);
    if (qEnvironmentVariableIsSet("KESTA_SCREENSHOT"))
      form->grab().save(qEnvironmentVariable("KESTA_SCREENSHOT"));
  }

  // Default columns: a list shows exactly its fields in its order with
  // "_ID" first; no list shows every field a grid can show and becomes the
  // list.
  void defaultColumns() {
    auto form = openWindow();
    QVERIFY(form);
    auto& log = static_cast<TFilterTable&>(form->log());
    const QStringList listed = TTimForm::applyDefaultColumns(log, {"_TITLE", "_ID", "_STATUS=12", "_NOPE"});
    QCOMPARE(listed.join(',').toUpper(), QStringLiteral("_ID,_TITLE,_STATUS"));
    QStringList visible;
    for (int i = 0; i < log.ColumnCount(); ++i)
      if (log.Columns(i)->Visible) visible << log.Columns(i)->FieldName();
    QCOMPARE(visible, listed);

    const QStringList all = TTimForm::applyDefaultColumns(log, {});
    QVERIFY(all.contains("_ID") && all.contains("_STATUS"));
    QVERIFY(!all.contains("_DESCRIPTION", Qt::CaseInsensitive));
    for (int i = 0; i < log.FieldCount(); ++i) {
      db::TField* f = log.Fields(i);
      const bool shown = f->DataType() != db::FieldType::Memo && f->DataType() != db::FieldType::Binary &&
                         f->DataType() != db::FieldType::AutoInc && !f->Internal;
      QCOMPARE(all.contains(f->FieldName()), shown);
    }
  }

  // The tabs compute the calculated fields they sort on and show: a default
  // tab sorted by the days open lists each priority's requests by their
  // days open, and painting the grid computes the markers of the rows
  // shown, not of the whole list.
  void theTabsComputeTheCalculatedFieldsTheyShow() {
    auto form = openWindow();
    QVERIFY(form);
    int sortedTab = -1;
    for (int i = 0; i < form->tabs().count(); ++i)
      if (form->tabs().view(i)->Sorts.contains("_Days_Open", Qt::CaseInsensitive)) sortedTab = i;
    QVERIFY(sortedTab >= 0);
    form->findChild<QTabBar*>(QStringLiteral("TabSet"))->setCurrentIndex(sortedTab);
    TFilterTable& view = *form->currentView();
    QVERIFY(view.SortOrFilter());
    QString priority;
    qint64 days = 0;
    int rows = 0;
    for (view.First(); !view.Eof(); view.Next(), ++rows) {
      const db::TField* d = view.FieldByName("_Days_Open");
      QVERIFY(!d->IsNull());
      const double opened = view.FieldByName("_OPEN_DATE")->AsDateTime();
      QVERIFY(std::abs(d->AsLargeInt() - qint64(std::trunc(os::toDaySerial(os::now()) - opened))) <= 1);
      const QString p = view.FieldByName("_PRIORITY")->AsString();
      if (p == priority) QVERIFY(d->AsLargeInt() >= days);
      priority = p;
      days = d->AsLargeInt();
    }
    QVERIFY(rows > form->grid().RowCount());

    QSet<qint64> calculated;
    const db::TTable::Event previous = view.OnCalcFields;
    const int id = view.FieldByName("_ID")->Index();
    view.OnCalcFields = [&calculated, previous, id](db::TTable& t) {
      calculated.insert(t.Fields(id)->AsLargeInt());
      if (previous) previous(t);
    };
    form->grid().Refresh();
    QApplication::processEvents();
    view.OnCalcFields = previous;
    QVERIFY(!calculated.isEmpty());
    QVERIFY2(calculated.size() <= form->grid().RowCount(), qPrintable(QString::number(calculated.size())));
  }

  // The window's creation checks the attachments for the upgrade beside
  // `Log`: an attachments table of an older installation (its primary index
  // without "_Attach_ID") brings up the upgrade for an administrator, and a
  // cancelled upgrade ends the creation.
  void attachmentsOfAnOlderInstallationAreUpgraded() {
    {
      engine::TableDef def = findTable("LogAtt")->def;
      def.indexes = {{"", true, true, false, {"_ID", "_Attach_Date"}}};
      db::session().database("Log").createTable("LogAtt", def, true);
    }
    server_.permission().setGroup("Admin");
    int shown = 0;
    bool attachIndex = false, other = true;
    const UpdateDBFormRunner previous = setUpdateDBFormRunner([&](TUpdateDBForm& f) {
      ++shown;
      attachIndex = f.NeedAttachIndex;
      other = f.NeedTargetDate || f.NeedTitleSize || f.NeedUserSettings;
      QVERIFY(f.AttachTable);
    });
    auto form = std::make_unique<TTimForm>();
    const bool made = form->create();
    setUpdateDBFormRunner(previous);
    QVERIFY(!made);
    QCOMPARE(shown, 1);
    QVERIFY(attachIndex);
    QVERIFY(!other);
  }

  // Another process saves work requests with their change-log rows while
  // the window shows the sorted "All Open" tab: one look for changes shows
  // the new title, the reopened request joins the list and the closed one
  // leaves it, without a rescan.
  void followsChangesOfAnotherProcess() {
    auto form = openWindow();
    QVERIFY(form);
    selectTab(*form, "All Open");
    TFilterTable& view = *form->currentView();
    QVERIFY(view.SortOrFilter());
    const QList<qint64> before = entryIds(view);
    QVERIFY(before.size() > 3);
    const qint64 retitled = before.first();
    const qint64 closed = before.at(2);
    qint64 reopened = 0;
    {
      db::TTable t;
      t.DatabaseName = "Log";
      t.TableName = "Log";
      t.Open();
      for (t.First(); !t.Eof() && !reopened; t.Next())
        if (!t.FieldByName("_CLOSE_DATE")->IsNull()) reopened = t.FieldByName("_ID")->AsLargeInt();
    }
    QVERIFY(reopened != 0);
    const double scanned = view.LastScanTime;
    const int scans = view.ScanCount;

    const pid_t child = fork();
    if (child == 0) {
      // The other workstation: a session of its own, one transaction.
      int status = 1;
      try {
        engine::Session other;
        other.setNetUserName("OTHER");
        kesta::test::attachSession(other, server_.server());
        db::setSession(&other);
        db::TTable log, chg;
        log.DatabaseName = chg.DatabaseName = "Log";
        log.TableName = "Log";
        chg.TableName = "LogChg";
        log.Open();
        chg.Open();
        engine::Database& d = log.database();
        d.startTransaction();
        auto change = [&](qint64 id, const char* field, const engine::Value& v) {
          if (!log.FindKey({engine::Value(static_cast<long long>(id))})) throw std::runtime_error("missing");
          log.Edit();
          log.FieldByName(field)->setValue(v);
          log.Post();
          chg.Append();
          chg.FieldByName("_ID")->setAsInteger(id);
          chg.FieldByName("_UPDATED")->setAsFloat(os::toDaySerial(os::now()));
          chg.Post();
        };
        change(retitled, "_TITLE", engine::Value("Changed elsewhere"));
        change(closed, "_CLOSE_DATE", engine::Value(46000.0));
        change(reopened, "_CLOSE_DATE", engine::Value());
        d.commit();
        db::setSession(nullptr);
        status = 0;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "other process: %s\n", e.what());
      }
      _exit(status);
    }
    int status = -1;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    {
      ui::ScopedMessageScript script;
      ui::WindowNotifier::send(QStringLiteral("main"), 6);
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    const QList<qint64> after = entryIds(view);
    QVERIFY(after.contains(reopened));
    QVERIFY(!after.contains(closed));
    QCOMPARE(after.size(), before.size());
    QCOMPARE(view.LastScanTime, scanned);
    QCOMPARE(view.ScanCount, scans);
    QVERIFY(form->isEnabled());
    // The grid shows the new title on the page.
    TFilterDBGrid& grid = form->grid();
    const int titleCol = [&] {
      for (int c = 0; c < grid.ColCount(); ++c)
        if (grid.HeaderButton(c) && grid.HeaderButton(c)->property("field").toString().compare("_TITLE", Qt::CaseInsensitive) == 0) return c;
      return -1;
    }();
    QVERIFY(titleCol >= 0);
    bool seen = false;
    for (int r = 0; r < grid.RowCount(); ++r)
      if (grid.Cell(0, r) == QString::number(retitled)) seen = grid.Cell(titleCol, r) == "Changed elsewhere";
    QVERIFY(seen);
  }

  // A header click sorts with "Reading... n%" and a progress bar that only
  // grows, from 0 to 100, while the window is in the busy state (disabled, the
  // mode indicator "Busy", the hourglass); all of it ends with the scan.
  void sortingShowsProgressInTheBusyState() {
    auto form = openWindow();
    QVERIFY(form);
    selectTab(*form, "All Requests");
    TFilterTable& view = *form->currentView();
    QVERIFY(!view.SortOrFilter());
    auto* bar = form->findChild<QProgressBar*>("ProgressBar");
    auto* text = form->findChild<QLabel*>("ProgressText");
    QVERIFY(bar && text);
    QVERIFY(bar->isHidden() && text->isHidden());
    QList<int> values;
    QStringList texts;
    bool busy = true;
    connect(bar, &QProgressBar::valueChanged, form.get(), [&](int v) {
      values << v;
      texts << text->text();
      busy = busy && !form->isEnabled() && form->mode() == TZephForm::Mode::Busy &&
             QApplication::overrideCursor() && !bar->isHidden() && !text->isHidden();
    });
    const int title = columnOf(form->grid(), "_TITLE");
    QVERIFY(title >= 0);
    form->grid().HeaderButton(title)->click();
    QVERIFY(view.SortOrFilter());
    QVERIFY(values.size() >= 2);
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    QCOMPARE(values.first(), 0);
    QCOMPARE(values.last(), 100);
    QCOMPARE(texts.first(), QStringLiteral("Reading... 0%"));
    QCOMPARE(texts.last(), QStringLiteral("Reading... 100%"));
    QVERIFY(busy);
    QVERIFY(bar->isHidden() && text->isHidden());
    QVERIFY(form->isEnabled());
    QCOMPARE(form->mode(), TZephForm::Mode::Browse);
    QVERIFY(!QApplication::overrideCursor());
  }

  // Esc during a sort cancels it: the tab keeps the list, the sort and the
  // page it had, and the window leaves the busy state. The next click sorts.
  void escCancelsASort() {
    auto form = openWindow();
    QVERIFY(form);
    selectTab(*form, "All Open");
    TFilterTable& view = *form->currentView();
    QVERIFY(view.SortOrFilter());
    const QList<qint64> before = entryIds(view);
    const QStringList sorts = view.Sorts;
    TFilterDBGrid& grid = form->grid();
    const QString top = grid.Cell(0, 0);
    const int title = columnOf(grid, "_TITLE");
    QVERIFY(title >= 0);
    QCoreApplication::postEvent(grid.CellArea(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    grid.HeaderButton(title)->click();
    QVERIFY(view.ScanCancelled());
    QCOMPARE(entryIds(view), before);
    QCOMPARE(view.Sorts, sorts);
    QVERIFY(!view.SortModified);
    QCOMPARE(grid.Cell(0, 0), top);
    QVERIFY(form->isEnabled());
    QCOMPARE(form->mode(), TZephForm::Mode::Browse);
    QVERIFY(form->findChild<QProgressBar*>("ProgressBar")->isHidden());

    grid.HeaderButton(title)->click();
    QVERIFY(!view.ScanCancelled());
    QCOMPARE(view.Sorts.size(), 1);
    QVERIFY(view.Sorts.first().compare("_TITLE", Qt::CaseInsensitive) == 0);
    QCOMPARE(entryIds(view).size(), before.size());
  }

  // On the unsorted "All Requests" tab, the look for changes after another
  // workstation saved a request, a tab selection and F5 read again only
  // what changed: the tab's keyset is not read whole again.
  void refreshesReadOnlyWhatChanged() {
    auto form = openWindow();
    QVERIFY(form);
    selectTab(*form, "All Requests");
    TFilterTable& view = *form->currentView();
    QVERIFY(!view.SortOrFilter());
    TFilterDBGrid& grid = form->grid();
    const int title = columnOf(grid, "_TITLE");
    QVERIFY(title >= 0);
    const QString top = grid.Cell(0, 0);
    const int count = view.RecNum();
    const auto keysets = view.cursor()->readCounts().keysets;
    QVERIFY(keysets > 0);

    saveElsewhere(top.toLongLong(), "_TITLE", engine::Value("Changed elsewhere"));
    {
      ui::ScopedMessageScript script;
      ui::WindowNotifier::send(QStringLiteral("main"), 6);
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(grid.Cell(0, 0), top);
    QCOMPARE(grid.Cell(title, 0), QStringLiteral("Changed elsewhere"));
    QCOMPARE(view.cursor()->readCounts().keysets, keysets);

    selectTab(*form, "All Open");
    selectTab(*form, "All Requests");
    form->refreshCurrent();
    QCOMPARE(grid.Cell(0, 0), top);
    QCOMPARE(view.RecNum(), count);
    QCOMPARE(view.cursor()->readCounts().keysets, keysets);
  }

  // CSV: labels in the header line, quotes doubled and fields with commas,
  // quotes or line breaks quoted; an unknown kind is refused.
  void saveAsCsv() {
    QCOMPARE(csvField("plain", false), QStringLiteral("plain"));
    QCOMPARE(csvField("a,b", false), QStringLiteral("\"a,b\""));
    QCOMPARE(csvField("say \"hi\"", true), QStringLiteral("\"say \"\"hi\"\"\""));
    QCOMPARE(csvField("two\nlines", false), QStringLiteral("\"two\nlines\""));
    QCOMPARE(withKindExtension("/x/list.zkl", 1), QStringLiteral("/x/list.csv"));
    QCOMPARE(withKindExtension("/x/list", 4), QStringLiteral("/x/list.htm"));

    auto form = openWindow();
    QVERIFY(form);
    selectTab(*form, "All Open");
    auto& log = static_cast<TFilterTable&>(form->log());
    TTimForm::applyDefaultColumns(log, {"_ID", "_TITLE", "_DESCRIPTION", "_PRIORITY"});
    form->tabs().takeLogColumns(*form->currentView());
    const QString file = server_.dir() + "/list.csv";
    QVERIFY(form->saveAs(file));
    const QStringList lines = QString::fromUtf8(readText(file)).split("\r\n");
    QVERIFY(lines.size() > 2);
    QCOMPARE(lines.first().count(','), 3);
    QVERIFY(lines.first().startsWith('"'));
    // One line per entry (and the empty rest after the last line break).
    QCOMPARE(lines.size(), form->currentView()->EntryCount() + 2);

    ui::ScopedMessageScript script;
    script->expect("Save As", ui::OK);
    QVERIFY(!form->saveAs(server_.dir() + "/list.xyz"));
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QVERIFY(script->shown().back().request.text == "Unknown file format");

    // Text and HTML: every request of the tab through the template of the
    // file's type.
    const bool large = form->currentView()->EntryCount() > 200;
    const QString firstId = form->grid().Cell(0, 0);
    for (const char* name : {"/list.txt", "/list.htm"}) {
      ui::ScopedMessageScript answers;
      if (large) answers->expect("Large Report", ui::Yes);
      QVERIFY2(form->saveAs(server_.dir() + name), name);
      QVERIFY2(answers->satisfied(), qPrintable(answers->report()));
      QVERIFY2(QString::fromUtf8(readText(server_.dir() + name)).contains(firstId), name);
    }
  }

  // The main window opens wholly on a 1400 by 900 screen, also when it
  // was kept wider than the screen or on a screen that is gone; fitting the
  // columns keeps it there.
  void opensWhollyOnTheScreen_data() {
    QTest::addColumn<QRect>("stored");  // null: a first start
    QTest::newRow("first start") << QRect();
    QTest::newRow("kept wider than the screen") << QRect(379, 100, 1400, 700);
    QTest::newRow("kept on a screen that is gone") << QRect(2100, 300, 1000, 600);
    QTest::newRow("kept at the right edge") << QRect(1200, 500, 700, 500);
  }
  void opensWhollyOnTheScreen() {
    if (!kesta::test::screenSetUp()) QSKIP("needs the 1400 by 900 offscreen screen");
    QFETCH(QRect, stored);
    if (!stored.isNull())
      app().registry->writeStrings("KestaView", {{"Left", QString::number(stored.left())},
                                                 {"Top", QString::number(stored.top())},
                                                 {"Width", QString::number(stored.width())},
                                                 {"Height", QString::number(stored.height())}});
    // As in the program, the frame that the platform adds is taken into
    // account when the window shows.
    ui::keepWindowsOnScreen();
    struct Off {
      ~Off() { ui::keepWindowsOnScreen(false); }
    } off;
    auto form = openWindow(true);
    QVERIFY(form);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(area, QRect(0, 0, 1400, 900));
    const auto text = [](const QRect& r) {
      return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QVERIFY2(area.contains(form->frameGeometry()), qPrintable(text(form->frameGeometry())));
    // Columns that need more room than there is: still whole on the screen.
    TTimForm::applyDefaultColumns(static_cast<TFilterTable&>(form->log()), {});
    form->columnsChanged();
    QVERIFY2(area.contains(form->frameGeometry()), qPrintable(text(form->frameGeometry())));
  }

  // Fit Width sizes a new window, before it first shows, to its columns:
  // the centre is as wide as the grid's columns with the frames and tab
  // area around them.
  void newWindowIsAsWideAsItsColumns() {
    // Wider than the least width of the tool and status bars, narrower than
    // the screen.
    app().registry->writeStrings("Log:DefaultColumns", {{"_ID", "8"}, {"_TITLE", "70"}, {"_STATUS", "12"}});
    auto form = openWindow(true);
    QVERIFY(form);
    TFilterDBGrid& grid = form->grid();
    QCOMPARE(grid.ColCount(), 3);
    QVERIFY(form->width() > form->minimumSizeHint().width());
    QCOMPARE(form->centralWidget()->width(), grid.TotalWidth() + 2 * grid.contentsMargins().left() + 2 + 12);
  }

  // The splash names the system without a platform, and stands wholly on
  // the screen.
  void splashNamesTheSystemAndStaysOnTheScreen() {
    std::unique_ptr<TSplashForm> splash;
    {
      ui::ScopedMessageScript script;
      splash = std::make_unique<TSplashForm>(QStringList{"/P", server_.server(), "/Notimer"});
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(splash->ProductLabel->text(), QStringLiteral("Zephlon Kesta"));
    QCOMPARE(splash->DescriptionLabel->text(), QStringLiteral("The Kesta Management System"));
    splash->show();
    QVERIFY(QTest::qWaitForWindowExposed(splash.get()));
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(splash->frameGeometry()));
    // Every label shows its whole text.
    for (QLabel* l : splash->findChildren<QLabel*>())
      QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()), qPrintable(l->text()));
  }

  // Every column of every tab has room for its title in the header's bold
  // font, and for the texts of its cells ("Open Date" with its dates).
  void columnsFitTheirTitlesAndContents() {
    auto form = openWindow();
    QVERIFY(form);
    TFilterDBGrid& grid = form->grid();
    const int frame = grid.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    for (const char* tab : {"All Open", "All Requests"}) {
      selectTab(*form, tab);
      QVERIFY(grid.RowCount() > 0);
      bool openDate = false;
      for (int c = 0; c < grid.ColCount(); ++c) {
        QToolButton* b = grid.HeaderButton(c);
        QVERIFY(b);
        const QString field = b->property("field").toString();
        openDate = openDate || field.compare("_OPEN_DATE", Qt::CaseInsensitive) == 0;
        QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + 2 * frame, qPrintable(b->text()));
        if (c == 0) continue;  // the first column's cells start after the marker pictures
        for (int r = 0; r < grid.RowCount(); ++r)
          QVERIFY2(grid.ColWidth(c) >= QFontMetrics(grid.font()).horizontalAdvance(grid.Cell(c, r)) + 6,
                   qPrintable(field + ": " + grid.Cell(c, r)));
      }
      QVERIFY(openDate);
    }
  }

  // The grid's font and Bold Font come back at the next start; Bold Font
  // switches the grid, and the title line keeps its own bold type.
  void gridFontAndBoldFontSurviveARestart() {
    {
      auto form = openWindow();
      QVERIFY(form);
      QFont f(QStringLiteral("DejaVu Serif"), 9);
      form->setGridFont(f);
      form->findChild<QAction*>("BoldFont1")->trigger();
      QVERIFY(form->grid().font().bold());
      QVERIFY(form->findChild<QAction*>("PopupBold")->isChecked());
      ui::ScopedMessageScript script;
      QVERIFY(form->close());
    }
    auto again = openWindow();
    QVERIFY(again);
    TFilterDBGrid& grid = again->grid();
    QCOMPARE(grid.font().family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(grid.font().pointSize(), 9);
    QVERIFY(grid.font().bold());
    QVERIFY(again->findChild<QAction*>("BoldFont1")->isChecked());
    QVERIFY(again->findChild<QAction*>("PopupBold")->isChecked());
    // The cells are drawn in it, in the ordinary text colour (the window
    // was disabled while it was made; its grey is not kept).
    QCOMPARE(grid.RowHeight(), QFontMetrics(grid.font()).height() + 3);
    const QColor text = QApplication::palette().color(QPalette::Active, QPalette::Text);
    QCOMPARE(grid.CellArea()->palette().color(QPalette::Active, QPalette::Text), text);
    QCOMPARE(UserRegistry().readInteger("KestaView", "FilterDBGrid.FontColor", -1), colorValue(text));

    // Bold Font off: the grid is plain, the title line (the grid font two
    // points larger, bold below 14 points on this screen) stays bold.
    auto* title = again->findChild<QLineEdit*>("TitleLine");
    QVERIFY(title->font().bold());
    again->findChild<QAction*>("PopupBold")->trigger();
    QVERIFY(!grid.font().bold());
    QVERIFY(!again->findChild<QAction*>("BoldFont1")->isChecked());
    QVERIFY(title->font().bold());
    QCOMPARE(title->font().pointSize(), 11);
    again->findChild<QAction*>("BoldFont1")->trigger();
    QVERIFY(grid.font().bold());
    QVERIFY(title->font().bold());
  }

  // [Log:DefaultWidths] of the system settings gives the fields' widths
  // (non-zero numbers; other values are passed over); the user's own
  // column widths win over it.
  void systemDefaultWidthsApply() {
    auto& sys = *app().systemSettings;
    sys.writeStrings("Log:DefaultWidths", {{"_TITLE", "55"}, {"_STATUS", "0"}, {"_OWNER", "wide"}});
    int statusWidth = 0, ownerWidth = 0;
    {
      db::TTable plain;
      plain.DatabaseName = "Log";
      plain.TableName = "Log";
      plain.Open();
      statusWidth = plain.FieldByName("_STATUS")->DisplayWidth;
      ownerWidth = plain.FieldByName("_OWNER")->DisplayWidth;
    }
    {
      auto form = openWindow();
      QVERIFY(form);
      QCOMPARE(form->log().FieldByName("_TITLE")->DisplayWidth, 55);
      QCOMPARE(form->log().FieldByName("_STATUS")->DisplayWidth, statusWidth);
      QCOMPARE(form->log().FieldByName("_OWNER")->DisplayWidth, ownerWidth);
      QCOMPARE(form->currentView()->FieldByName("_TITLE")->DisplayWidth, 55);
    }
    app().registry->writeStrings("Log:DefaultColumns", {{"_ID", "8"}, {"_TITLE", "30"}});
    auto mine = openWindow();
    QVERIFY(mine);
    QCOMPARE(mine->log().FieldByName("_TITLE")->DisplayWidth, 30);
  }

  // Choosing a file type in Save As gives the name typed so far that
  // type's extension.
  void saveAsTypeChangesTheTypedExtension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no extension to CSV") << "report" << 1 << "report.csv";
    QTest::newRow("list to CSV") << "report.zkl" << 1 << "report.csv";
    QTest::newRow("CSV to HTML") << "report.csv" << 4 << "report.htm";
    QTest::newRow("text to list") << "week 12.txt" << 0 << "week 12.zkl";
    QTest::newRow("no extension to RTF") << "report" << 3 << "report.rtf";
  }
  void saveAsTypeChangesTheTypedExtension() {
    QFETCH(QString, typed);
    QFETCH(int, type);
    QFETCH(QString, expected);
    const std::unique_ptr<QFileDialog> dialog = TTimForm::newSaveAsDialog(nullptr);
    dialog->setDirectory(server_.dir());
    dialog->show();
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(name && types);
    QCOMPARE(types->count(), 5);
    name->setText(typed);
    // The user picks the type with the keyboard, from the one before or after.
    types->setCurrentIndex(type > 0 ? type - 1 : 1);
    QTest::keyClick(types, type > 0 ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(types->currentIndex(), type);
    QCOMPARE(name->text(), expected);
    QCOMPARE(dialog->defaultSuffix(), expected.section('.', -1));
    QCOMPARE(dialog->selectedFiles().value(0), QDir(server_.dir()).filePath(expected));
  }

  // Closing keeps the grid options, Fit Width and the place of the window;
  // a user without the edit-tables right gets no backup reminder.
  void closingKeepsTheSettings() {
    {
      auto form = openWindow();
      QVERIFY(form);
      form->findChild<QAction*>("RowLines1")->trigger();
      form->move(40, 50);
      ui::ScopedMessageScript script;
      QVERIFY(form->close());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    UserRegistry reg;
    QVERIFY(reg.valueExists("KestaView", "RowLines"));
    QVERIFY(reg.valueExists("KestaView", "FitPage"));
    QVERIFY(reg.valueExists("KestaView", "Left"));
    const bool rowLines = reg.readBool("KestaView", "RowLines", true);
    auto again = openWindow();
    QVERIFY(again);
    QCOMPARE(again->grid().hasOption(gridRowLines), rowLines);
    QCOMPARE(again->findChild<QAction*>("RowLines1")->isChecked(), rowLines);
  }
};

KESTA_TEST_CLASS(TimFormTest)
#include "TimFormTest.moc"
