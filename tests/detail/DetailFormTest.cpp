// The detail window on a demo server directory: opened from the main window
// (Open, double-click, Enter), Next and Prior following the tab, editing and
// saving with the list following, cancelling, the caption, Goto, the
// next-action arrows, the close question, zoom and the settings it keeps.
#include "tests/detail/DetailWindowSession.h"
#include "tests/listwindow/DemoServer.h"
#include "tests/listwindow/TestMain.h"

#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/data/Rules.h"
#include "client/rules/RulesSetup.h"
#include "client/detail/DetailLogic.h"
#include "client/detail/ProbForm.h"
#include "client/controls/FilterDBGrid.h"
#include "client/listwindow/SearchDialog.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/preferences/WindowPlacement.h"
#include "client/startup/AppState.h"
#include "client/startup/Login.h"
#include "client/startup/UpdateDBForm.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/os/Clock.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/msg/WindowNotice.h"
#include "shared/SettingsRecords.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

using namespace kesta;
using namespace kesta::client;
using detail::RelationKind;

namespace {

// The IDs of a tab's list in its order: the sorted list of a sorting tab,
// else every request by ID (the demo's tabs without a sort are ID-ordered).
QList<qint64> entryIds(TFilterTable& v) {
  QList<qint64> out;
  if (v.SortOrFilter()) {
    for (int i = 0; i < v.EntryCount(); ++i) out << v.EntryRecordKey(i).toLongLong();
    return out;
  }
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "Log";
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) out << t.FieldByName("_ID")->AsLargeInt();
  return out;
}

// A field of a request as stored, read by a table of its own.
QString storedField(qint64 id, const QString& field) {
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "Log";
  t.Open();
  if (!t.FindKey({engine::Value(static_cast<long long>(id))})) return QStringLiteral("<missing>");
  return t.FieldByName(field)->AsString();
}

int changeRows(qint64 id) {
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "LogChg";
  t.Open();
  int n = 0;
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("_ID")->AsLargeInt() == id) ++n;
  return n;
}

QString gridTitle(TFilterDBGrid& grid, qint64 id) {
  int idCol = -1, titleCol = -1;
  for (int c = 0; c < grid.ColCount(); ++c)
    if (QToolButton* b = grid.HeaderButton(c)) {
      const QString f = b->property("field").toString().toUpper();
      if (f == "_ID") idCol = c;
      if (f == "_TITLE") titleCol = c;
    }
  for (int r = 0; r < grid.RowCount(); ++r)
    if (grid.Cell(idCol, r).trimmed() == QString::number(id)) return grid.Cell(titleCol, r);
  return QStringLiteral("<not shown>");
}

}  // namespace

class DetailFormTest : public QObject {
  Q_OBJECT

  client::test::DemoServer server_;
  std::unique_ptr<TTimForm> main_;
  os::ClockFunction oldClock_;
  client::test::DetailWindowSession session_;

  TTimForm& openMain() {
    main_ = std::make_unique<TTimForm>();
    {
      ui::ScopedMessageScript script;
      const bool made = main_->create();
      if (!made || !script->satisfied()) qWarning("%s", qPrintable(script->report()));
    }
    registerStandardLookups(lookups(), &main_->log());
    main_->resize(900, 600);
    main_->show();
    QApplication::processEvents();
    return *main_;
  }

  void selectTab(const QString& label) {
    const int i = main_->tabs().indexOf(label);
    QVERIFY(i >= 0);
    main_->findChild<QTabBar*>(QStringLiteral("TabSet"))->setCurrentIndex(i);
    QCOMPARE(main_->tabs().current(), i);
  }

  // Opens the request of the grid's row through the main window's Open.
  TProbForm* openRow(int row) {
    main_->grid().SelectRow(row);
    ui::ScopedMessageScript script;
    main_->findChild<QAction*>(QStringLiteral("OpenRequest1"))->trigger();
    QApplication::processEvents();
    if (!script->satisfied()) qWarning("%s", qPrintable(script->report()));
    return TProbForm::instance();
  }

  static void type(TProbForm& w, const QString& field, const QString& text) {
    QWidget* c = w.controlOf(field);
    QVERIFY(c);
    QWidget* target = c;
    target->setFocus();
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(target, text);
  }

 private slots:
  void initTestCase() { server_.make(60); }
  void init() {
    session_.start(server_);
    // 10 March 2026, 9:30, and running.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    oldClock_ = os::setClock([started] { return QDateTime(QDate(2026, 3, 10), QTime(9, 30)).addMSecs(started->elapsed()); });
  }
  void cleanup() {
    os::setClock(oldClock_);
    const QString unexpected = session_.finish(main_, server_);
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
  }

  // Open, a double-click on the row and Enter in the grid all show the
  // row's request in the detail window.
  void opensFromTheMainWindow_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Open") << "open";
    QTest::newRow("double-click") << "double";
    QTest::newRow("Enter") << "enter";
  }
  void opensFromTheMainWindow() {
    QFETCH(QString, how);
    openMain();
    selectTab("All Requests");
    TFilterDBGrid& grid = main_->grid();
    QVERIFY(grid.RowCount() > 3);
    grid.SelectRow(2);
    const qint64 id = main_->currentRequestId().toLongLong();
    QVERIFY(id > 0);
    QWidget* cells = grid.findChild<QWidget*>(QStringLiteral("Cells"));
    QVERIFY(cells);
    {
      ui::ScopedMessageScript script;
      if (how == "open") main_->findChild<QAction*>(QStringLiteral("OpenRequest1"))->trigger();
      else if (how == "double") QTest::mouseDClick(cells, Qt::LeftButton, {}, QPoint(20, grid.Row() * 5 + 3));
      else QTest::keyClick(cells, Qt::Key_Return);
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    TProbForm* w = TProbForm::instance();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    const qint64 shown = w->shownId();
    if (how == "double") QCOMPARE(shown, main_->currentRequestId().toLongLong());
    else QCOMPARE(shown, id);
    QCOMPARE(w->windowTitle(), QStringLiteral("Work Request %1").arg(shown));
    QCOMPARE(w->textOf("_Title"), storedField(shown, "_Title"));
    QCOMPARE(w->textOf("_OWNER"), storedField(shown, "_OWNER"));
    QCOMPARE(w->modeIndicator()->text(), QStringLiteral("Browse"));
    // JSMITH (an administrator) may change the fields the rules leave to
    // users; the computed days open stay read-only.
    for (const char* field : {"_Title", "_OWNER", "_Status", "_Est_Effort"})
      QVERIFY2(!qobject_cast<QLineEdit*>(w->controlOf(field))->isReadOnly(), field);
    QVERIFY(qobject_cast<QLineEdit*>(w->controlOf("_Days_Open"))->isReadOnly());
  }

  // Next, Prior, First and Last walk the list of the tab the window was
  // opened from, in its order; another tab's Open brings its list.
  void nextAndPriorFollowTheTab() {
    openMain();
    for (const char* tab : {"All Open", "All Requests"}) {
      selectTab(tab);
      TFilterTable& view = *main_->currentView();
      const QList<qint64> ids = entryIds(view);
      QVERIFY(ids.size() > 4);
      TProbForm* w = openRow(1);
      QVERIFY(w);
      QCOMPARE(w->shownId(), ids.at(1));
      w->Next1Click();
      QCOMPARE(w->shownId(), ids.at(2));
      w->Next1Click();
      QCOMPARE(w->shownId(), ids.at(3));
      w->Previous1Click();
      QCOMPARE(w->shownId(), ids.at(2));
      w->Last1Click();
      QCOMPARE(w->shownId(), ids.last());
      w->First1Click();
      QCOMPARE(w->shownId(), ids.first());
      QCOMPARE(w->windowTitle(), QStringLiteral("Work Request %1").arg(ids.first()));
    }
  }

  // A click on another row of the main window's list: the browsing detail
  // window opened from that tab shows the row's request, as Next and Prior
  // move it; while it edits, or for another tab's list, it stays.
  void followsAClickInTheList() {
    openMain();
    selectTab("All Open");
    TFilterTable* openView = main_->currentView();
    const QList<qint64> ids = entryIds(*openView);
    QVERIFY(ids.size() > 5);
    TProbForm* w = openRow(1);
    QVERIFY(w);
    QCOMPARE(w->shownId(), ids.at(1));
    TFilterDBGrid& grid = main_->grid();
    QWidget* cells = grid.findChild<QWidget*>(QStringLiteral("Cells"));
    QVERIFY(cells);
    auto click = [&](int row) {
      QTest::mouseClick(cells, Qt::LeftButton, {}, QPoint(20, row * (grid.RowHeight() + 1) + grid.RowHeight() / 2));
      QApplication::processEvents();
      QCOMPARE(grid.Row(), row);
    };
    for (int row : {3, 0, 4}) {
      click(row);
      QCOMPARE(main_->currentRequestId().toLongLong(), ids.at(row));
      QCOMPARE(w->shownId(), ids.at(row));
      QCOMPARE(w->windowTitle(), QStringLiteral("Work Request %1").arg(ids.at(row)));
      QCOMPARE(w->textOf("_Title"), storedField(ids.at(row), "_Title"));
      QCOMPARE(w->modeIndicator()->text(), QStringLiteral("Browse"));
    }
    // Next goes on from the request the click chose.
    w->Next1Click();
    QCOMPARE(w->shownId(), ids.at(5));

    // While editing the window keeps its request and the edit.
    type(*w, "_Title", "Still mine");
    click(2);
    QCOMPARE(w->shownId(), ids.at(5));
    QCOMPARE(w->log().State(), db::TDataSetState::Edit);
    QCOMPARE(w->textOf("_Title"), QStringLiteral("Still mine"));
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Cancel Changes", ui::Yes);
      w->CancelButtonClick();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    click(2);
    QCOMPARE(w->shownId(), ids.at(2));

    // A click in another tab's list does not move it.
    selectTab("All Requests");
    QVERIFY(main_->currentView() != openView);
    const QList<qint64> all = entryIds(*main_->currentView());
    int other = -1;
    for (int row = 0; row < std::min<int>(all.size(), grid.RowCount()) && other < 0; ++row)
      if (all.at(row) != ids.at(2)) other = row;
    QVERIFY(other >= 0);
    click(other);
    QCOMPARE(w->shownId(), ids.at(2));
    // Nor does one while the window is closed.
    selectTab("All Open");
    {
      ui::ScopedMessageScript script;
      QVERIFY(w->close());
    }
    click(3);
    QCOMPARE(w->shownId(), ids.at(2));
  }

  // Typing into a field starts the edit; Save writes the request and its
  // change row, and the main window's list shows the new title. (The open
  // requests: JSMITH, of the group "User" here, may not save a request that
  // someone else closed.)
  void editAndSaveUpdatesTheList() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    const qint64 id = w->shownId();
    const int rowsBefore = changeRows(id);
    const QString updatedBefore = storedField(id, "_UPDATED");
    type(*w, "_Title", "Printer on fire");
    QCOMPARE(w->log().State(), db::TDataSetState::Edit);
    QCOMPARE(w->modeIndicator()->text(), QStringLiteral("Edit"));
    QVERIFY(w->findChild<QAction*>(QStringLiteral("EditButton"))->isChecked());
    {
      ui::ScopedMessageScript script;
      const bool saved = w->SaveButtonClick();
      QVERIFY2(saved && script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(w->log().State(), db::TDataSetState::Browse);
    QCOMPARE(w->modeIndicator()->text(), QStringLiteral("Browse"));
    QCOMPARE(storedField(id, "_Title"), QStringLiteral("Printer on fire"));
    QCOMPARE(storedField(id, "_UPDATED_BY"), QStringLiteral("JSMITH"));
    QVERIFY(storedField(id, "_UPDATED") != updatedBefore);
    QCOMPARE(changeRows(id), rowsBefore + 1);
    QCOMPARE(gridTitle(main_->grid(), id), QStringLiteral("Printer on fire"));
    // Saving again without a change keeps the time and writes no change.
    const QString updated = storedField(id, "_UPDATED");
    w->EditButtonClick();
    QCOMPARE(w->log().State(), db::TDataSetState::Edit);
    QVERIFY(w->SaveButtonClick());
    QCOMPARE(storedField(id, "_UPDATED"), updated);
  }

  // Leaving an edit for browsing saves through the request editor: its
  // checks can refuse, and nothing is posted then; once they pass the
  // request is saved with its change row.
  void viewModeSavesThroughTheEditor() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    const qint64 id = w->shownId();
    const int rowsBefore = changeRows(id);
    const QString title = storedField(id, "_Title");
    const QString status = w->textOf("_Status");
    type(*w, "_Title", "Left for browsing");
    type(*w, "_Status", "No Such Status");
    {
      ui::ScopedMessageScript script;
      script->expectChoice("Status Not Found", "cancel");
      QVERIFY(!w->EnterViewMode());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(w->log().State(), db::TDataSetState::Edit);
    QCOMPARE(w->modeIndicator()->text(), QStringLiteral("Edit"));
    QCOMPARE(storedField(id, "_Title"), title);
    QCOMPARE(changeRows(id), rowsBefore);
    type(*w, "_Status", status);
    {
      ui::ScopedMessageScript script;
      QVERIFY(w->EnterViewMode());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(w->log().State(), db::TDataSetState::Browse);
    QCOMPARE(w->modeIndicator()->text(), QStringLiteral("Browse"));
    QCOMPARE(storedField(id, "_Title"), QStringLiteral("Left for browsing"));
    QCOMPARE(storedField(id, "_UPDATED_BY"), QStringLiteral("JSMITH"));
    QCOMPARE(changeRows(id), rowsBefore + 1);
  }

  // A record window without a save of its own never posts its table when
  // it goes back to browsing: it keeps the edit.
  void viewModeWithoutASaveKeepsTheEdit() {
    TZephForm form(QStringLiteral("TestRecordWindow"));
    db::TTable t;
    t.DatabaseName = "Log";
    t.TableName = "Log";
    t.Open();
    t.First();
    const qint64 id = t.FieldByName("_ID")->AsLargeInt();
    const QString title = t.FieldByName("_Title")->AsString();
    form.setUpRecordWindow(&t, nullptr, nullptr);
    t.Edit();
    form.EnterEditMode();
    t.FieldByName("_Title")->setAsString("Posted past the checks");
    QVERIFY(!form.EnterViewMode());
    QCOMPARE(t.State(), db::TDataSetState::Edit);
    QCOMPARE(form.mode(), TZephForm::Mode::Edit);
    QCOMPARE(storedField(id, "_Title"), title);
    // With a save of its own, that save decides.
    int saves = 0;
    form.onSaveRecord = [&] {
      ++saves;
      return false;
    };
    QVERIFY(!form.EnterViewMode());
    QCOMPARE(saves, 1);
    QCOMPARE(t.State(), db::TDataSetState::Edit);
    form.onSaveRecord = [&] {
      ++saves;
      t.Cancel();
      return true;
    };
    QVERIFY(form.EnterViewMode());
    QCOMPARE(saves, 2);
    QCOMPARE(form.mode(), TZephForm::Mode::Browse);
    QCOMPARE(storedField(id, "_Title"), title);
  }

  // Only the focused data control is highlighted: the view colour while
  // browsing, the edit colour while editing; a control left goes back to
  // the window colour, a read-only one shows the button face.
  void focusColours() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto colourOf = [](QWidget* control) {
      QWidget* shown = control;
      if (auto* c = qobject_cast<QComboBox*>(control); c && c->lineEdit()) shown = c->lineEdit();
      return shown->palette().color(QPalette::Base);
    };
    auto focus = [](QWidget* control) {
      control->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      QVERIFY(control->hasFocus() || control->focusProxy() || control->isAncestorOf(QApplication::focusWidget()));
    };
    const QColor window = QApplication::palette().color(QPalette::Base);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    QVERIFY(TZephForm::viewColor() != window && TZephForm::editColor() != window &&
            TZephForm::viewColor() != TZephForm::editColor());
    QWidget* title = w->controlOf("_Title");
    QWidget* estimate = w->controlOf("_Est_Effort");
    QWidget* owner = w->controlOf("_OWNER");
    QWidget* daysOpen = w->controlOf("_Days_Open");
    QVERIFY(title && estimate && owner && daysOpen);

    focus(title);
    QCOMPARE(w->currentColor(), TZephForm::viewColor());
    QCOMPARE(colourOf(title), TZephForm::viewColor());
    focus(estimate);
    QCOMPARE(colourOf(estimate), TZephForm::viewColor());
    QCOMPARE(colourOf(title), window);
    focus(daysOpen);
    QCOMPARE(colourOf(daysOpen), buttonFace);
    QCOMPARE(colourOf(estimate), window);

    // Editing: the focused control takes the edit colour at once.
    type(*w, "_Title", "Coloured");
    QCOMPARE(w->log().State(), db::TDataSetState::Edit);
    QCOMPARE(w->currentColor(), TZephForm::editColor());
    QCOMPARE(colourOf(title), TZephForm::editColor());
    focus(owner);
    QCOMPARE(colourOf(owner), TZephForm::editColor());
    QCOMPARE(colourOf(title), window);
    focus(daysOpen);
    QCOMPARE(colourOf(daysOpen), buttonFace);
    QCOMPARE(colourOf(owner), window);
    focus(title);
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Cancel Changes", ui::Yes);
      w->CancelButtonClick();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    // Back to browsing: the focused control shows the view colour again.
    QCOMPARE(w->currentColor(), TZephForm::viewColor());
    QWidget* focused = w->lastFocused();
    QVERIFY(focused);
    QCOMPARE(colourOf(focused), TZephForm::viewColor());
  }

  // The hint of a person field names the person: the field's hint, " - "
  // and the first and last name from the People table, shown when the
  // mouse rests on the control; it follows the request shown, and the
  // Approved box names the approver.
  void personHintsNameThePerson() {
    openMain();
    selectTab("All Requests");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto fullName = [](const QString& userId) {
      db::TTable people;
      people.DatabaseName = "Lookups";
      people.TableName = "People";
      people.Open();
      if (!people.FindKey({engine::Value(userId.toStdString())})) return QString();
      return people.FieldByName("_First_Name")->AsString() + " " + people.FieldByName("_Last_Name")->AsString();
    };
    auto hovered = [](QWidget* control) {
      QWidget* target = control;
      if (auto* c = qobject_cast<QComboBox*>(control); c && c->lineEdit()) target = c;
      QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
      QApplication::sendEvent(target, &help);
      QApplication::processEvents();
      const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
      QToolTip::hideText();
      return shown;
    };
    QWidget* owner = w->controlOf("_OWNER");
    QWidget* author = w->controlOf("_Author");
    QVERIFY(owner && author);
    QSet<QString> ownersSeen;
    for (int step = 0; step < 8; ++step) {
      const qint64 id = w->shownId();
      for (const char* field : {"_OWNER", "_Author"}) {
        const QString who = storedField(id, field);
        QWidget* control = w->controlOf(field);
        const QString name = fullName(who);
        const QString tip = control->toolTip();
        if (name.trimmed().isEmpty()) {
          QVERIFY2(!tip.contains(" - "), qPrintable(tip));
          continue;
        }
        // The name stands after the short hint, before a long one.
        const QString part = " - " + name;
        QVERIFY2(tip.contains(part), qPrintable(QString("%1 %2: %3").arg(field, who, tip)));
        QVERIFY(!tip.startsWith(part));
        const qsizetype bar = tip.indexOf('|');
        if (bar >= 0) QVERIFY(tip.indexOf(part) < bar);
        QVERIFY2(hovered(control).contains(name), qPrintable(hovered(control)));
        if (QLatin1String(field) == QLatin1String("_OWNER")) ownersSeen << who;
      }
      w->Next1Click();
    }
    QVERIFY2(ownersSeen.size() >= 2, "the first requests have one owner only");
    // Approving names the approver in the box's hint.
    auto* approved = w->findChild<QCheckBox*>(QStringLiteral("Log_APPROVED"));
    QVERIFY(approved);
    if (approved->isChecked()) approved->click();
    approved->click();
    QVERIFY(approved->isChecked());
    QCOMPARE(w->log().FieldByName("_Approve_By")->AsString(), QStringLiteral("JSMITH"));
    QVERIFY(!fullName("JSMITH").trimmed().isEmpty());
    QVERIFY2(approved->toolTip().contains(" - " + fullName("JSMITH")), qPrintable(approved->toolTip()));
    QVERIFY2(hovered(approved).contains(fullName("JSMITH")), qPrintable(hovered(approved)));
    ui::ScopedMessageScript script;
    script->expect("Confirm Cancel Changes", ui::Yes);
    w->CancelButtonClick();
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
  }

  // Cancel asks first; No keeps the edit, Yes restores the stored values.
  void cancelAsks() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    const qint64 id = w->shownId();
    const QString title = w->textOf("_Title");
    type(*w, "_Title", "Not to be kept");
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Cancel Changes", ui::No);
      w->CancelButtonClick();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(w->log().State(), db::TDataSetState::Edit);
    QCOMPARE(w->textOf("_Title"), QStringLiteral("Not to be kept"));
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Cancel Changes", ui::Yes);
      w->CancelButtonClick();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(w->log().State(), db::TDataSetState::Browse);
    QCOMPARE(w->textOf("_Title"), title);
    QCOMPARE(storedField(id, "_Title"), title);
    QCOMPARE(w->shownId(), id);
  }

  void captionRules_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("inserting");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::newRow("closed") << false << false << "" << -1 << "Work Request";
    QTest::newRow("browsing") << true << false << "" << -1 << "Work Request 42";
    QTest::newRow("new") << true << true << "" << -1 << "New Work Request";
    QTest::newRow("peer") << true << true << "17" << 0 << "Peer of 17 - Printer";
    QTest::newRow("child") << true << true << "17" << 1 << "Child of 17 - Printer";
    QTest::newRow("parent") << true << true << "17" << 2 << "Parent of 17 - Printer";
  }
  void captionRules() {
    QFETCH(bool, open);
    QFETCH(bool, inserting);
    QFETCH(QString, pending);
    QFETCH(int, kind);
    QFETCH(QString, caption);
    detail::CaptionState s{open, inserting, "42", pending, RelationKind(kind), "Printer"};
    QCOMPARE(detail::captionText(s), caption);
  }

  // A typed target: a date in any of the formats read gives "_Target_Date"
  // and the date written back as text; anything else stays as typed and
  // clears the date.
  void targetEntries_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDateTime>("date");  // invalid: no date, the text stays
    const QDateTime march15(QDate(2026, 3, 15), QTime(0, 0));
    QTest::newRow("ISO date") << "2026-03-15" << march15;
    QTest::newRow("month/day/year") << "3/15/2026" << march15;
    QTest::newRow("ISO date and time") << "2026-03-15T14:30:00" << QDateTime(QDate(2026, 3, 15), QTime(14, 30));
    QTest::newRow("short format") << QLocale::system().toString(QDate(2026, 3, 15), QLocale::ShortFormat) << march15;
    QTest::newRow("milestone") << "Release 7" << QDateTime();
    QTest::newRow("starts with a digit") << "2nd quarter" << QDateTime();
    QTest::newRow("no such day") << "2026-02-30" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
  }
  void targetEntries() {
    QFETCH(QString, typed);
    QFETCH(QDateTime, date);
    const detail::TargetEntry e = detail::targetEntry(typed);
    if (!date.isValid()) {
      QCOMPARE(e.text, typed);
      QVERIFY(!e.date);
      return;
    }
    QVERIFY(e.date);
    QCOMPARE(*e.date, date.date());
    QCOMPARE(e.text, dateTimeText(date));
    // The text written back reads as the same date.
    QCOMPARE(detail::targetEntry(e.text).date, e.date);
  }

  void targetShownText() {
    QCOMPARE(detail::targetShown("Release 7", true, "3/15/26"), QStringLiteral("3/15/26"));
    QCOMPARE(detail::targetShown("Release 7", true, ""), QStringLiteral("Release 7"));
    QCOMPARE(detail::targetShown("Release 7", false, "3/15/26"), QStringLiteral("Release 7"));
  }

  // In the window: a date typed into "_Target" is saved with its
  // "_Target_Date" and shown as that date's text; a milestone typed over it
  // clears the date.
  void targetTypedAsDate() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    const qint64 id = w->shownId();
    // The demo's Target list holds milestones only and its rules give
    // "_Target" no calendar; a date passes the list check all the same, as
    // the table keeps the target's date.
    type(*w, "_Target", "2026-03-15");
    {
      ui::ScopedMessageScript script;
      QVERIFY2(w->SaveButtonClick() && script->satisfied(), qPrintable(script->report()));
    }
    const QDateTime march15(QDate(2026, 3, 15), QTime(0, 0));
    QCOMPARE(storedField(id, "_Target"), dateTimeText(march15));
    db::TField* date = w->log().FindField("_Target_Date");
    QVERIFY(date);
    QCOMPARE(date->AsQDateTime().date(), QDate(2026, 3, 15));
    QCOMPARE(w->textOf("_Target"), date->DisplayText());
    // A request saved again with the date it shows needs no question either.
    type(*w, "_Title", "Target kept");
    {
      ui::ScopedMessageScript script;
      QVERIFY2(w->SaveButtonClick() && script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(storedField(id, "_Target"), dateTimeText(march15));
    // A milestone that is not in the list is questioned; cancelled, the
    // save is refused and the edit kept.
    type(*w, "_Target", "Release 7");
    {
      ui::ScopedMessageScript script;
      script->expectChoice("Target Not Found", "cancel");
      QVERIFY(!w->SaveButtonClick());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(w->log().State(), db::TDataSetState::Edit);
    QCOMPARE(storedField(id, "_Target"), dateTimeText(march15));
    // A milestone of the list is saved and clears the date.
    type(*w, "_Target", "Release 3.1");
    {
      ui::ScopedMessageScript script;
      QVERIFY2(w->SaveButtonClick() && script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(storedField(id, "_Target"), QStringLiteral("Release 3.1"));
    QCOMPARE(storedField(id, "_Target_Date"), QString());
    QCOMPARE(w->textOf("_Target"), QStringLiteral("Release 3.1"));
  }

  // The window's caption while making a child, a plain new request and
  // after the save.
  void newRequestCaptions() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    const qint64 source = w->shownId();
    const QString title = w->textOf("_Title");
    w->NewRelated(RelationKind::Child);
    QCOMPARE(w->log().State(), db::TDataSetState::Insert);
    QCOMPARE(w->windowTitle(), QStringLiteral("Child of %1 - %2").arg(source).arg(title));
    QCOMPARE(w->modeIndicator()->text(), QStringLiteral("Insert"));
    QVERIFY(w->findChild<QAction*>(QStringLiteral("Newbutton"))->isChecked());
    QCOMPARE(w->textOf("_Author"), QStringLiteral("JSMITH"));
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Cancel Changes", ui::Yes);
      w->CancelButtonClick();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QVERIFY(w->PendingRelationID().isEmpty());
    QCOMPARE(w->windowTitle(), QStringLiteral("Work Request %1").arg(w->shownId()));
    // A new request gets the next ID at its save and appears in the list.
    qint64 highest = 0;
    {
      db::TTable t;
      t.DatabaseName = "Log";
      t.TableName = "Log";
      t.Open();
      t.Last();
      highest = t.FieldByName("_ID")->AsLargeInt();
    }
    w->NewRecord();
    QCOMPARE(w->windowTitle(), QStringLiteral("New Work Request"));
    type(*w, "_Title", "A new one");
    {
      ui::ScopedMessageScript script;
      QVERIFY(w->SaveButtonClick());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(w->shownId(), highest + 1);
    QCOMPARE(w->windowTitle(), QStringLiteral("Work Request %1").arg(highest + 1));
    QCOMPARE(storedField(highest + 1, "_Title"), QStringLiteral("A new one"));
    QCOMPARE(changeRows(highest + 1), 1);
    QVERIFY(entryIds(*main_->currentView()).contains(highest + 1));
  }

  // Goto: a text that is no number, an ID that does not exist, one that does.
  // Find in the detail window walks the list it follows in the field of the
  // focused control; Find Next and Find Prior repeat the search at once.
  void findFromTheDetailWindow() {
    openMain();
    selectTab("All Requests");
    const QList<qint64> ids = entryIds(*main_->currentView());
    QVERIFY(ids.size() > 8);
    TProbForm* w = openRow(0);
    QVERIFY(w);
    const QString wanted = storedField(ids.at(6), "_Title");
    // The next request of the list (after position `from`, in direction
    // `step`) whose title is the wanted one, or -1.
    auto nextMatch = [&](int from, int step) {
      for (int i = from + step; i >= 0 && i < ids.size(); i += step)
        if (storedField(ids.at(i), "_Title").compare(wanted, Qt::CaseInsensitive) == 0) return i;
      return -1;
    };
    w->controlOf("_Title")->setFocus();
    QAction* find = w->findChild<QAction*>(QStringLiteral("Find1"));
    QVERIFY(find && find->isEnabled());
    find->trigger();
    auto* dialog = w->findChild<TSearchDialog*>(QStringLiteral("SearchDialog"));
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->fieldName().toUpper(), QStringLiteral("_TITLE"));
    dialog->setSearchText(wanted);
    dialog->setMatch(false, true, false);
    int at = nextMatch(0, 1);
    QVERIFY(at > 0);
    QVERIFY(dialog->Find());
    QCOMPARE(w->shownId(), ids.at(at));
    // Repeats, forward then back, as far as the list has matches.
    for (const char* command : {"FindNext1", "FindPrior1", "FindPrior1"}) {
      const int step = QByteArray(command) == "FindNext1" ? 1 : -1;
      const int expected = nextMatch(at, step);
      ui::ScopedMessageScript script;
      if (expected < 0) script->expect(QStringLiteral("Not Found"), ui::OK);
      w->findChild<QAction*>(QString::fromLatin1(command))->trigger();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      if (expected >= 0) at = expected;
      QCOMPARE(w->shownId(), ids.at(at));
    }
    dialog->close();
  }

  void gotoById() {
    openMain();
    selectTab("All Requests");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    const qint64 start = w->shownId();
    auto* edit = w->findChild<QLineEdit*>(QStringLiteral("GotoID"));
    QVERIFY(edit);
    struct Case {
      QString text, caption, message;
    };
    const QList<Case> cases = {{"abc", "Not Found", "abc is not a valid ID"},
                               {"99999", "Not Found", "99999 not found."}};
    for (const Case& c : cases) {
      ui::ScopedMessageScript script;
      script->expect(c.caption, ui::OK);
      edit->setFocus();
      QTest::keyClicks(edit, c.text);
      QTest::keyClick(edit, Qt::Key_Return);
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().at(0).request.text, c.message);
      QCOMPARE(edit->text(), QString());
      QCOMPARE(w->shownId(), start);
    }
    const qint64 other = entryIds(*main_->currentView()).at(5);
    ui::ScopedMessageScript script;
    QTest::keyClicks(edit, QString::number(other));
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QCOMPARE(w->shownId(), other);
    QCOMPARE(edit->text(), QString());
  }

  // The arrows in the next-action date on 10 March 2026.
  void nextActionArrows_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("result");
    QTest::newRow("empty up: tomorrow") << "" << int(Qt::Key_Up) << "2026-03-11";
    QTest::newRow("empty down: today") << "" << int(Qt::Key_Down) << "2026-03-10";
    QTest::newRow("today down: stays") << "2026-03-10" << int(Qt::Key_Down) << "2026-03-10";
    QTest::newRow("past down: stays") << "2026-03-01" << int(Qt::Key_Down) << "2026-03-01";
    QTest::newRow("later down: a day back") << "2026-03-20" << int(Qt::Key_Down) << "2026-03-19";
    QTest::newRow("date up: a day on") << "2026-03-20" << int(Qt::Key_Up) << "2026-03-21";
  }
  void nextActionArrows() {
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, result);
    const QDate today(2026, 3, 10);
    std::optional<QDate> current;
    if (!start.isEmpty()) current = QDate::fromString(start, Qt::ISODate);
    const detail::DateStep step =
        key == Qt::Key_Up ? detail::nextActionUp(current, today) : detail::nextActionDown(current, today);
    QCOMPARE(step.date->toString(Qt::ISODate), result);
    QCOMPARE(step.beep, !start.isEmpty() && key == Qt::Key_Down && result == start);
    // The same through the window's field.
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    w->EditButtonClick();
    db::TField* f = w->log().FieldByName("_Nxt_Action");
    if (start.isEmpty()) f->Clear();
    else f->setAsQDateTime(QDateTime(*current, QTime(0, 0)));
    QWidget* edit = w->controlOf("_Nxt_Action");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key(key));
    QCOMPARE(f->AsQDateTime().date().toString(Qt::ISODate), result);
    ui::ScopedMessageScript script;
    const bool saved = w->SaveButtonClick();
    QVERIFY2(saved && script->satisfied(), qPrintable(script->report()));
    db::TTable t;
    t.DatabaseName = "Log";
    t.TableName = "Log";
    t.Open();
    QVERIFY(t.FindKey({engine::Value(static_cast<long long>(w->shownId()))}));
    QCOMPARE(t.FieldByName("_Nxt_Action")->AsQDateTime().date().toString(Qt::ISODate), result);
  }

  // Closing while editing asks; Cancel keeps the window and the edit, No
  // drops the edit and hides the window.
  void closeAsksWhileEditing() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    const qint64 id = w->shownId();
    const QString title = w->textOf("_Title");
    type(*w, "_Title", "Half done");
    {
      ui::ScopedMessageScript script;
      script->expect("Save Work Request", ui::Cancel);
      QVERIFY(!w->close());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().at(0).request.text,
               QStringLiteral("Do you want to save the changes you made to Work Request %1?").arg(id));
    }
    QVERIFY(w->isVisible());
    QCOMPARE(w->log().State(), db::TDataSetState::Edit);
    {
      ui::ScopedMessageScript script;
      script->expect("Save Work Request", ui::No);
      QVERIFY(w->close());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QVERIFY(!w->isVisible());
    QCOMPARE(storedField(id, "_Title"), title);
    // Opening again shows the same window.
    QCOMPARE(openRow(0), w);
    QVERIFY(w->isVisible());
  }

  // Zoom, bold font and the last request shown are kept across a restart.
  void zoomAndSettingsSurviveARestart() {
    openMain();
    selectTab("All Requests");
    TProbForm* w = openRow(3);
    QVERIFY(w);
    const qint64 id = w->shownId();
    const int height100 = w->height();
    w->ZoomClick(150);
    QCOMPARE(w->zoom(), 150);
    QVERIFY(w->findChild<QAction*>(QStringLiteral("Zoom150"))->isChecked());
    QVERIFY(w->height() > height100);
    w->setBoldFont(true);
    QVERIFY(w->controlOf("_Title")->font().bold());
    TProbForm::destroyInstance();
    QVERIFY(!TProbForm::instance());
    DetailViewSettings kept;
    kept.read(*app().registry);
    QCOMPARE(kept.zoomScale, 150);
    QCOMPARE(kept.boldFont, true);
    QCOMPARE(kept.lastProb, id);
    TProbForm* again = openRow(0);
    QVERIFY(again);
    QCOMPARE(again->zoom(), 150);
    QVERIFY(again->findChild<QAction*>(QStringLiteral("BoldFont1"))->isChecked());
    QVERIFY(again->controlOf("_Title")->font().bold());
    again->ZoomClick(100);
    QCOMPARE(again->zoom(), 100);
  }

  // Logging in as another user while a request is edited asks the save
  // question first; Cancel keeps the edit and the user.
  void reloginAsksToSaveFirst() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    type(*w, "_Title", "Mid-edit");
    ui::ScopedMessageScript script;
    script->expect("Save Work Request", ui::Cancel);
    w->findChild<QAction*>(QStringLiteral("Login1"))->trigger();
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QCOMPARE(w->log().State(), db::TDataSetState::Edit);
    QCOMPARE(app().login.userId, QStringLiteral("JSMITH"));
  }

  // A user without the Edit Records right browses only.
  void readOnlyWithoutTheEditRight() {
    server_.permission().setGroup("Guest");
    openMain();
    selectTab("All Requests");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    QVERIFY(w->log().ReadOnly);
    QVERIFY(!w->findChild<QAction*>(QStringLiteral("Edit2"))->isEnabled());
    QVERIFY(!w->findChild<QAction*>(QStringLiteral("NewRequest1"))->isEnabled());
    QVERIFY(!w->findChild<QAction*>(QStringLiteral("Delete1"))->isEnabled());
    auto* title = qobject_cast<QLineEdit*>(w->controlOf("_Title"));
    QVERIFY(title->isReadOnly());
    w->EditButtonClick();
    QCOMPARE(w->log().State(), db::TDataSetState::Browse);
  }
};

KESTA_TEST_CLASS(DetailFormTest)

#include "DetailFormTest.moc"
