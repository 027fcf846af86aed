// The main window on a server directory made as KestaInit makes it: its
// creation with the default tabs, the default columns, the look for changes
// while another process saves work requests, Save As in CSV, the busy state,
// and the settings it keeps when it closes.
#include "tests/listwindow/TestMain.h"
#include "tests/listwindow/DemoServer.h"

#include "client/data/FilterTable.h"
#include "client/listwindow/FilterDBGrid.h"
#include "client/listwindow/ListExport.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/startup/AppState.h"
#include "client/startup/Permission.h"
#include "client/startup/Startup.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/os/Clock.h"
#include "platform/os/Terminator.h"
#include "platform/ui/ScriptedMessageService.h"
#include "platform/ui/WindowNotice.h"
#include "tools/ServerDirectory.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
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

  // A window made and shown as the program makes it, for JSMITH.
  std::unique_ptr<TTimForm> openWindow() {
    auto form = std::make_unique<TTimForm>();
    bool made = false;
    {
      ui::ScopedMessageScript script;
      made = form->create();
      if (!script->satisfied()) qWarning("%s", qPrintable(script->report()));
      if (!script->shown().empty()) return nullptr;
    }
    if (!made) return nullptr;
    form->resize(900, 600);
    form->show();
    QApplication::processEvents();
    return form;
  }

  // Another workstation saves a request: a session of its own changes a
  // field and appends the change row, in one transaction.
  void saveElsewhere(qint64 id, const char* field, const engine::Value& value) {
    engine::Session other;
    other.setNetUserName("OTHER");
    other.setNetFileDir((server_.server() + "/" + tools::layout::NetDir).toStdString());
    other.addAlias("Log", (server_.server() + "/Log").toStdString());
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
    for (const char* name : {"NewRequest1", "Filter1", "Crosstab1", "SysInfo1"}) {
      QAction* a = form->findChild<QAction*>(name);
      QVERIFY2(a && !a->isEnabled(), name);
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
        other.setNetFileDir((server_.server() + "/" + tools::layout::NetDir).toStdString());
        other.addAlias("Log", (server_.server() + "/Log").toStdString());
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
