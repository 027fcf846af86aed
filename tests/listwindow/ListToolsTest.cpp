// The main window's list tools on a demo server: the filter dialog (a filter
// built in it gives the list it describes; a bad range value is refused;
// the header's quick filter), and find and replace over the current tab's
// list (the right to replace, Find moving the grid, Replace All saving every
// match with its change row and the list showing the new values).

#include "client/controls/FilterDBGrid.h"
#include "client/data/FilterTable.h"
#include "client/data/Notify.h"
#include "client/data/Rules.h"
#include "client/listwindow/DataPropForm.h"
#include "client/listwindow/FilterDefForm.h"
#include "client/listwindow/SearchDialog.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "tests/listwindow/DemoServer.h"
#include "tests/listwindow/TestMain.h"
#include "platform/msg/Trace.h"
#include "shared/TIniMemo.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QCheckBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <set>

namespace kesta::client {
namespace {

// The user made an administrator, with the field rules seeing the
// permission checker as the program shows it to them (without it every
// field is protected: a guest edits nothing), until the scope ends.
struct AdminAccess {
  // Call this before the fields or the search dialog are asked what the user may do. The first two
  // functions read app().permission at each call, so they report the group set here; the third
  // answers 1 whatever the field name.
  explicit AdminAccess(test::DemoServer& server) {
    server.permission().setGroup("Admin");
    setUserAccess({[] { return app().permission->level(); }, [] { return app().permission->anyRight(); },
                   [](const QString&) { return 1; }});
  }
  // Runs also when a failed QVERIFY leaves the test early, and before cleanup() closes the server,
  // because the tests hold the object as a local variable.
  ~AdminAccess() { setUserAccess({}); }
  // Not copyable: the destructor of a copy would clear the access functions while the first object
  // is still in scope.
  AdminAccess(const AdminAccess&) = delete;
  AdminAccess& operator=(const AdminAccess&) = delete;
};

// The demo data is made once, and the server is opened and closed around each test. The replace
// tests mark their requests with texts of their own (REF-OLD, CANCEL-ME, NOTE-OLD), so the matches
// and change rows one of them counts cannot be those of another, whatever order they run in.
class ListToolsTest : public QObject {
  Q_OBJECT

  test::DemoServer server_;

  // Gives null when create() fails, so each caller checks the result with QVERIFY first. The
  // message script covers create() alone; a message shown later needs a script in the test itself.
  std::unique_ptr<TTimForm> openWindow() {
    auto form = std::make_unique<TTimForm>();
    {
      ui::ScopedMessageScript script;
      if (!form->create()) return nullptr;
    }
    form->resize(900, 600);
    form->show();
    QApplication::processEvents();
    return form;
  }
  // Switches to the tab by its label and returns the view that is then current, or null without
  // such a tab. The form keeps the view: take the pointer again after anything that may rebuild
  // the tabs, as the view properties test does after Apply() and load().
  static TFilterTable* allRequests(TTimForm& form) {
    const int i = form.tabs().indexOf(QStringLiteral("All Requests"));
    if (i < 0) return nullptr;
    form.findChild<QTabBar*>(QStringLiteral("TabSet"))->setCurrentIndex(i);
    QApplication::processEvents();
    return form.currentView();
  }
  // IDs of the view's list, in list order.
  static std::vector<qint64> listed(TFilterTable& view) {
    std::vector<qint64> ids;
    // A sorted or filtered view has an entry list, which is read by index. The order of the result
    // is the order of the list, and a request listed twice would appear twice.
    if (view.SortOrFilter()) {
      for (int i = 0; i < view.EntryCount(); ++i) ids.push_back(view.EntryRecordKey(i).toLongLong());
      return ids;
    }
    // Without entries the table itself is walked, which leaves it at its end. The ID is taken by
    // position, as field 0.
    for (view.First(); !view.Eof(); view.Next()) ids.push_back(view.Fields(0)->AsLargeInt());
    return ids;
  }
  // The requests whose field satisfies the test, read through a table of
  // their own.
  static std::set<qint64> where(const QString& field, const std::function<bool(const QString&)>& test) {
    db::TTable t;
    t.DatabaseName = "Log";
    t.TableName = "Log";
    t.AutoCalcFields = false;
    t.Open();
    // A set, so it carries no order; the tests turn the listed IDs into a set as well before they
    // compare.
    std::set<qint64> out;
    for (t.First(); !t.Eof(); t.Next())
      if (test(t.FieldByName(field)->AsString())) out.insert(t.Fields(0)->AsLargeInt());
    return out;
  }
  // Writes through a table of its own, past the window, and so without using the search dialog.
  // QVERIFY returns from this helper only: at a missing ID the later requests stay unchanged and
  // the calling test runs on, already marked as failed.
  static void setRequests(const std::set<qint64>& ids, const QString& field, const QString& value) {
    db::TTable t;
    t.DatabaseName = "Log";
    t.TableName = "Log";
    t.AutoCalcFields = false;
    t.Open();
    for (qint64 id : ids) {
      QVERIFY(t.FindKey({engine::Value(static_cast<long long>(id))}));
      t.Edit();
      t.FieldByName(field)->setAsString(value);
      t.Post();
    }
  }

 private slots:
  void initTestCase() { server_.make(60); }
  void init() { server_.open(); }
  void cleanup() { server_.close(); }

  void aFilterBuiltInTheDialogGivesTheListItDescribes() {
    auto form = openWindow();
    QVERIFY(form);
    TFilterTable* view = allRequests(*form);
    QVERIFY(view);
    // Two statuses the demo requests hold.
    std::set<QString> statuses;
    {
      db::TTable t;
      t.DatabaseName = "Log";
      t.TableName = "Log";
      t.Open();
      for (t.First(); !t.Eof(); t.Next()) statuses.insert(t.FieldByName("_STATUS")->AsString());
    }
    // A request without a status would otherwise supply the empty text as one of the two values.
    statuses.erase(QString());
    QVERIFY(statuses.size() >= 2);
    // The set is sorted and free of duplicates, so these are its two smallest statuses and they
    // differ. The size check above must come first, or std::next could reach the end.
    const QString a = *statuses.begin(), b = *std::next(statuses.begin());

    TFilterDefForm dialog(form.get());
    dialog.captionSuffix = "Filter";
    // Index -1 with a null item asks for a new condition; the edit at the end of this test passes
    // index 0 and the item itself.
    dialog.Setup(*view, "_STATUS", view->FilterList(), -1, nullptr, false, -1);
    QCOMPARE(dialog.windowTitle(), QString("Status - Filter"));
    QCOMPARE(dialog.FilterBox()->count(), 1);  // nothing to join: the empty entry
    // Typed in lower case to show that the filter ignores case. The table must have grown before
    // the second value is set, because QTableWidget ignores an item for a row it does not have.
    dialog.ValueList()->setItem(0, 0, new QTableWidgetItem(a.toLower()));
    QCOMPARE(dialog.ValueList()->rowCount(), 2);  // an empty row after the value
    dialog.ValueList()->setItem(1, 0, new QTableWidgetItem(b));
    // The expected set below holds complete matches, so the box has to be checked; the quick
    // filter test shows a value that matches as a part of the text.
    dialog.findChild<QCheckBox*>("WholeWordBox")->setChecked(true);
    QVERIFY(dialog.Accept());
    QCOMPARE(dialog.Result().Type, int(TFilteritem::ValueList));
    // The values keep the case they were typed in, and the empty row at the end of the table is
    // not among them.
    QCOMPARE(dialog.Result().Values, (QStringList{a.toLower(), b}));
    // A copy on the heap, since the item stays in the view's filter list while the result belongs
    // to the dialog. Placing it changes the list of conditions; Reapply() then brings the view's
    // entries into line with it.
    auto* item = new TFilteritem;
    item->assign(dialog.Result());
    Place(item, view->FilterList(), nullptr, dialog.AndWith());
    view->Reapply();
    const std::vector<qint64> shown = listed(*view);
    const std::set<qint64> expected = where("_STATUS", [&](const QString& s) {
      return s.compare(a, Qt::CaseInsensitive) == 0 || s.compare(b, Qt::CaseInsensitive) == 0;
    });
    QCOMPARE(std::set<qint64>(shown.begin(), shown.end()), expected);
    // The sets above would hide a request listed twice; comparing the sizes reveals it.
    QCOMPARE(shown.size(), expected.size());

    // A second condition, edited in the dialog, is ANDed with the first by
    // default: a range of IDs.
    TFilterDefForm second(form.get());
    second.Setup(*view, "_ID", view->FilterList(), -1, nullptr, false, -1);
    // The two entries are the empty one and the first condition. The latter is preselected, which
    // is what makes AndWith() true without a choice by the user.
    QCOMPARE(second.FilterBox()->count(), 2);
    QCOMPARE(second.FilterBox()->currentIndex(), 1);
    QVERIFY(second.AndWith());
    second.findChild<QRadioButton*>("RangeButton")->setChecked(true);
    // Only the lower bound is wrong, so the refusal must come from it. The dialog keeps its
    // contents after refusing: below, the start alone is corrected and the 30 still stands.
    second.StartEdit()->setText("abc");
    second.EndEdit()->setText("30");
    {
      ui::ScopedMessageScript script;
      script->expect("Invalid Value", ui::OK);
      QVERIFY(!second.Accept());
      QVERIFY(script->satisfied());
      QCOMPARE(script->shown().front().request.text, QString("Value must be a number"));
    }
    second.StartEdit()->setText("10");
    QVERIFY(second.Accept());
    auto* range = new TFilteritem;
    range->assign(second.Result());
    // The anchor is the index of the condition to be refined. It is turned into an item before the
    // list changes, and the new range lands right behind it as item 1, on level 2.
    const int anchor = second.AnchorIndex();
    Place(range, view->FilterList(), view->FilterList().Items(anchor), second.AndWith());
    QCOMPARE(view->FilterList().Items(1)->Level, 2);
    view->Reapply();
    std::set<qint64> both;
    // Both bounds belong to the range: with 10 and 30, requests 10 and 30 are listed if their
    // status matches.
    for (qint64 id : expected)
      if (id >= 10 && id <= 30) both.insert(id);
    const std::vector<qint64> now = listed(*view);
    QCOMPARE(std::set<qint64>(now.begin(), now.end()), both);

    // Editing the first condition does not offer its own refinement.
    TFilterDefForm edit(form.get());
    edit.Setup(*view, "_STATUS", view->FilterList(), 0, view->FilterList().Items(0), false, -1);
    // One entry means the empty one alone: the condition being edited is not offered either, and
    // the range placed under it is left out.
    QCOMPARE(edit.FilterBox()->count(), 1);
    QCOMPARE(edit.ValueList()->item(0, 0)->text(), a.toLower());
  }

  void theQuickFilterAddsTheValueTypedInSimpleMode() {
    auto form = openWindow();
    QVERIFY(form);
    TFilterTable* view = allRequests(*form);
    QVERIFY(view);
    // Simple mode finds the typed text anywhere in the field and ignores case, so the expected set
    // uses contains() and not equality.
    const std::set<qint64> jsmith = where("_OWNER", [](const QString& s) { return s.contains("JSMITH", Qt::CaseInsensitive); });
    QVERIFY(!jsmith.empty());
    // Must be queued before addQuickFilter(), which does not return while its modal dialog is
    // open. The timer fires in the dialog's own event loop, where the dialog is the active modal
    // widget, and the click on OK lets the call below return.
    QTimer::singleShot(0, [] {
      auto* d = qobject_cast<TFilterDefForm*>(QApplication::activeModalWidget());
      QVERIFY(d);
      QVERIFY(d->Simple());
      QVERIFY(d->ValueBox()->isVisible());
      QVERIFY(!d->ValueList()->isVisible());
      d->ValueBox()->setEditText("jsmith");
      QTest::mouseClick(d->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
    });
    QVERIFY(addQuickFilter(*view, "_OWNER", lookupValuesOf, form.get()));
    // addQuickFilter() has put the condition into the list itself, so no Place() is needed here,
    // but the view still has to be reapplied.
    QCOMPARE(view->FilterList().Count(), 1);
    QCOMPARE(view->FilterList().Items(0)->Values, QStringList{"jsmith"});
    view->Reapply();
    const std::vector<qint64> shown = listed(*view);
    QCOMPARE(std::set<qint64>(shown.begin(), shown.end()), jsmith);
  }

  // Reads Columns() in order, so comparing the result checks the sequence of the columns as well
  // as which of them are visible.
  static QStringList visibleColumns(TFilterTable& view) {
    QStringList out;
    for (int i = 0; i < view.ColumnCount(); ++i)
      if (view.Columns(i)->Visible) out << view.Columns(i)->FieldName();
    return out;
  }

  // Changes sorts, filter and columns together, then the record set, then a column alone, and
  // checks after each Apply() the notice it gave. The last part saves the tabs and loads them
  // again to see that the same settings come back.
  void viewPropertiesAreAppliedToTheTabAndReloadedWithIt() {
    auto form = openWindow();
    QVERIFY(form);
    TFilterTable* view = allRequests(*form);
    QVERIFY(view);
    const QString label = "All Requests";
    TDataPropForm* dp = TDataPropForm::Open(form.get(), label, view, TDataPropForm::FirstColumnFixed,
                                            TDataPropForm::SortsPage, nullptr, &form->tabs());
    QVERIFY(dp);
    QCOMPARE(dp->windowTitle(), QString("Data Properties - All Requests"));
    QVERIFY(!dp->Changed());
    dp->ClearSorts();
    dp->AddSort("_PRIORITY");
    dp->AddSort("_Title");
    dp->AddSort("_OWNER");
    // Index 0 is _PRIORITY. With it gone _Title moves to the front, so its line now reads "Sort
    // by" and only the owner's begins with "then".
    dp->RemoveSort(0);
    QCOMPARE(dp->SortLines(), (QStringList{"Sort by  \"Title\"", "then sort by  \"Owner\""}));
    // A condition from the filter dialog.
    dp->Conditions()->ConditionDialog = [](ConditionDialogRequest& r) {
      // Stands in for the modal dialog: it fills in the result and returns true, as if the user
      // had accepted. MatchWhole is why the expected requests below are those whose owner equals
      // JSMITH, not those that contain it.
      r.result.Values = QStringList{"JSMITH"};
      r.result.MatchWhole = true;
      return true;
    };
    QVERIFY(dp->Conditions()->EditCondition(nullptr, "_OWNER", -1));
    dp->ClearColumns();
    QCOMPARE(dp->ShownColumns(), QStringList{"_ID"});  // the first column is fixed
    dp->AddColumn("_Title");
    dp->AddColumn("_STATUS");
    // Moves the column at index 2 one place up: _ID, _Title, _STATUS becomes _ID, _STATUS, _Title.
    dp->MoveColumn(2, -1);
    QCOMPARE(dp->ShownColumns(), (QStringList{"_ID", "_STATUS", "_Title"}));
    QVERIFY(dp->Changed());
    QVERIFY(dp->Apply());
    QCOMPARE(dp->LastNotice(), 3);
    QVERIFY(!dp->Changed());
    // Taken again after Apply(), so that the checks do not rest on the old table object still
    // being the tab's view.
    view = form->currentView();
    QCOMPARE(view->Sorts, (QStringList{"_Title", "_OWNER"}));
    QCOMPARE(view->FilterList().Count(), 1);
    QCOMPARE(visibleColumns(*view), (QStringList{"_ID", "_STATUS", "_Title"}));
    const std::set<qint64> mine = where("_OWNER", [](const QString& s) { return s.compare("JSMITH", Qt::CaseInsensitive) == 0; });
    std::vector<qint64> shown = listed(*view);
    QCOMPARE(std::set<qint64>(shown.begin(), shown.end()), mine);

    // The record set alone: notice 3 as well; columns alone: 0.
    dp->ChooseRecordSet(AllOpenRecords);
    QVERIFY(dp->DescriptionText().startsWith("This selection determines the initial set of records displayed before filters are applied."));
    QVERIFY(dp->Apply());
    QCOMPARE(dp->LastNotice(), 3);
    QCOMPARE(TTabs::recordSetOf(*form->currentView()), int(AllOpenRecords));
    dp->AddColumn("_OWNER");
    QVERIFY(dp->Apply());
    QCOMPARE(dp->LastNotice(), 0);
    {
      ui::ScopedMessageScript script;
      dp->close();
      // Everything has been applied by now, so closing has nothing to ask.
      QVERIFY(script->shown().empty());
    }

    // Saved with the tabs and loaded again.
    QVERIFY(form->tabs().save());
    form->tabs().load();
    // load() builds the views from what was saved, so the earlier pointer must not be used past
    // this point.
    view = allRequests(*form);
    QVERIFY(view);
    QCOMPARE(view->Sorts, (QStringList{"_Title", "_OWNER"}));
    QCOMPARE(view->FilterList().Count(), 1);
    QCOMPARE(view->FilterList().Items(0)->Values, QStringList{"JSMITH"});
    QCOMPARE(TTabs::recordSetOf(*view), int(AllOpenRecords));
    QCOMPARE(visibleColumns(*view), (QStringList{"_ID", "_STATUS", "_Title", "_OWNER"}));
  }

  // Goes from the refusal for a normal user over Find to Replace All, and then repeats the run
  // when no match is left. Results are read from the tables through separate datasets, so they
  // show what was saved and not what the grid displays.
  void replaceAllChangesEveryMatchOfTheListWithItsChangeRow() {
    auto form = openWindow();
    QVERIFY(form);
    TFilterTable* view = allRequests(*form);
    QVERIFY(view);
    const std::set<qint64> marked{3, 7, 11, 20};
    setRequests(marked, "_Ext_Ref_ID", "REF-OLD");
    // The marks were written behind the window's back; it has to notice them before the dialog
    // searches its list.
    form->lookForChanges();

    TSearchDialog* dialog = showSearchDialog(*form, true);
    QVERIFY(dialog);
    dialog->setFieldName("_Ext_Ref_ID");
    QCOMPARE(dialog->windowTitle(), QString("Replace - Ext Ref Id"));
    // A user of group "User" may not replace.
    QVERIFY(dialog->replaceRefusal().contains("You must be an Admin user to use the replace function"));
    QVERIFY(!dialog->findChild<QPushButton*>("ReplaceAllButton")->isEnabled());
    // The dialog is already open when the rights change, so the field name is set again below
    // before the refusal is read. The object lives to the end of the test, because Replace All
    // needs the rights as well.
    const AdminAccess admin(server_);
    dialog->setFieldName("_Title");  // longer than 30 characters
    QCOMPARE(dialog->replaceRefusal(), QString("Note:\r\nCannot replace values in the 'Title' field"));
    dialog->setFieldName("_Ext_Ref_ID");
    QVERIFY(dialog->replaceRefusal().isEmpty());

    // Find from the first request: the grid moves to the first match.
    dialog->setSearchText("ref-old");
    // With these flags "ref-old" finds REF-OLD, so case is ignored, while the whole field must
    // match, as the wording of the last message in this test confirms.
    dialog->setMatch(false, true, false);
    dialog->setDirection(2);
    {
      ui::ScopedMessageScript script;
      QVERIFY(dialog->Find());
      QVERIFY(script->shown().empty());
    }
    QCOMPARE(form->currentRequestId(), QString("3"));
    QVERIFY(dialog->message().startsWith("Found Record:\r\n3 "));

    dialog->setReplaceText("REF-NEW");
    ReplaceSummary s;
    {
      ui::ScopedMessageScript script;
      // Replace All shows two messages, the question before it starts and the summary at its end.
      // satisfied() fails the test if one of them did not come.
      script->expect("Confirm Replace All", ui::Yes).expect("Replace All", ui::OK);
      s = dialog->ReplaceAll();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QVERIFY2(s.replaced == 4 && s.skipped.empty(), qPrintable(s.text()));
    QCOMPARE(where("_Ext_Ref_ID", [](const QString& v) { return v == "REF-NEW"; }), marked);
    QVERIFY(where("_Ext_Ref_ID", [](const QString& v) { return v == "REF-OLD"; }).empty());
    QVERIFY(dialog->message().startsWith("4 work request(s) changed, 0 skipped."));
    // Each with its change row naming the field, by the logged-in user.
    {
      db::TTable chg;
      chg.DatabaseName = "Log";
      chg.TableName = "LogChg";
      chg.Open();
      std::set<qint64> logged;
      for (chg.First(); !chg.Eof(); chg.Next())
        if (chg.FieldByName("_Change_Info")->AsString().contains("REF-OLD")) {
          // A change row carries the ID of its request, and its text names the old value, which is
          // how the rows of this run are told from others.
          logged.insert(chg.FieldByName("_ID")->AsLargeInt());
          QCOMPARE(chg.FieldByName("_UPDATED_BY")->AsString(), QString("JSMITH"));
        }
      QCOMPARE(logged, marked);
    }
    // Nothing left to replace.
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Replace All", ui::Yes).expect("Replace All", ui::OK);
      // The question and the summary come even when nothing matches; the difference is in the
      // count and the message.
      s = dialog->ReplaceAll();
    }
    QCOMPARE(s.replaced, 0);
    QVERIFY(dialog->message().endsWith("No match found"));
    // Nothing found now, from the first request on.
    dialog->setDirection(2);
    {
      ui::ScopedMessageScript script;
      script->expect("Not Found", ui::OK);
      QVERIFY(!dialog->Find());
      QVERIFY(script->satisfied());
    }
    QCOMPARE(dialog->message(), QString("Not Found:  Find Next for Ext Ref Id Completely Matching 'ref-old'"));
  }

  // Clicks Cancel from a timer while ReplaceAll() is still running, which works because the run
  // processes events. How many requests are done by then depends on timing, so the test compares
  // the counts with each other and fixes no number.
  void cancellingTheProgressWindowStopsTheReplaceBetweenTwoRequests() {
    auto form = openWindow();
    QVERIFY(form);
    QVERIFY(allRequests(*form));
    const std::set<qint64> marked{2, 4, 6, 8, 10};
    setRequests(marked, "_Ext_Ref_ID", "CANCEL-ME");
    const AdminAccess admin(server_);
    TSearchDialog* dialog = showSearchDialog(*form, true);
    QVERIFY(dialog);
    dialog->setFieldName("_Ext_Ref_ID");
    dialog->setSearchText("CANCEL-ME");
    dialog->setMatch(true, true, false);
    dialog->setReplaceText("DONE");
    // Fetched before the run, since ReplaceAll() does not return until it is over or cancelled.
    TProgressForm* progress = dialog->progressForm();
    QCOMPARE(progress->windowTitle(), QString("Searching..."));
    auto* cancel = progress->findChild<QPushButton*>("CancelButton");
    QCOMPARE(cancel->toolTip(), QString("Cancel Search"));
    // Cancel is pressed while the first requests are being saved.
    int steps = 0;
    QTimer presser;
    // The lambda refers to local variables. The timer is declared after them and so destroyed
    // before them, which ends the connection in time.
    connect(&presser, &QTimer::timeout, [&] {
      // Counts timer ticks, not requests. The comparison with == makes the click happen once;
      // later ticks do nothing.
      if (++steps == 5) cancel->click();
    });
    presser.start(0);
    ReplaceSummary s;
    {
      ui::ScopedMessageScript script;
      // A cancelled run also ends with its summary, so the script expects the same two messages as
      // for a full one.
      script->expect("Confirm Replace All", ui::Yes).expect("Replace All", ui::OK);
      s = dialog->ReplaceAll();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    presser.stop();
    QVERIFY(s.cancelled);
    QVERIFY(s.examined < s.total);
    QVERIFY(dialog->message().contains("Cancelled after"));
    // What was replaced before the cancel is saved with its change row; the
    // rest is untouched.
    const std::set<qint64> done = where("_Ext_Ref_ID", [](const QString& v) { return v == "DONE"; });
    const std::set<qint64> left = where("_Ext_Ref_ID", [](const QString& v) { return v == "CANCEL-ME"; });
    QCOMPARE(int(done.size()), s.replaced);
    // Each marked request holds either the new or the old text: if 2 were saved, 3 must be left to
    // make up the 5.
    QCOMPARE(done.size() + left.size(), marked.size());
    db::TTable chg;
    chg.DatabaseName = "Log";
    chg.TableName = "LogChg";
    chg.Open();
    std::set<qint64> logged;
    for (chg.First(); !chg.Eof(); chg.Next())
      if (chg.FieldByName("_Change_Info")->AsString().contains("CANCEL-ME")) logged.insert(chg.FieldByName("_ID")->AsLargeInt());
    QCOMPARE(logged, done);
  }

  // Replace All saves many requests: each runs the notification rules, and
  // what could not be sent is told once for the run.
  void replaceAllRunsTheNotificationRulesAndReportsFailuresOnce() {
    auto form = openWindow();
    QVERIFY(form);
    QVERIFY(allRequests(*form));
    const std::set<qint64> marked{4, 8, 12};
    setRequests(marked, "_Ext_Ref_ID", "NOTE-OLD");
    form->lookForChanges();
    const AdminAccess admin(server_);
    // One rule: a reference set to NOTE-NEW mails a watcher.
    TIniMemo& sys = *app().systemSettings;
    {
      TZephNotifications rules;
      TZephNotify* rule = rules.Add();
      rule->Subject = "Ref: ";
      rule->setMailTo("watch@example.com");
      rule->Condition.AddValue("_Ext_Ref_ID", "NOTE-NEW");
      rules.Enabled = true;
      // The rules are stored before the stamp is raised, so whoever reacts to the new stamp finds
      // them complete. This object ends with the block; the run works from the stored rules.
      rules.SaveAll(sys);
      TZephNotifications::BumpStamp(sys);
    }
    sys.writeStrings("Mail", {{"NotifyType", "1"}, {"SenderAddress", "kesta@example.com"}});
    // sendmail: refuses everything, then keeps every message in a file.
    const QString bin = server_.dir() + "/bin", mails = server_.dir() + "/mails";
    QDir().mkpath(bin);
    QDir().mkpath(mails);
    // Writes a small shell script in place of the mail program. It can be called again to switch
    // from failing to working in the middle of the test.
    const auto sendmail = [&](bool fails) {
      QFile f(bin + "/sendmail");
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      // The failing script first reads its whole input, so the sender sees the exit status 1 and
      // not a broken pipe. The working one names each file by process number and time in
      // nanoseconds, so that mails do not overwrite each other and can be counted.
      f.write(fails ? QByteArray("#!/bin/sh\ncat >/dev/null\nexit 1\n")
                    : QString("#!/bin/sh\ncat > \"%1/mail.$$.$(date +%s%N)\"\n").arg(mails).toUtf8());
      // Closed before use, since Linux refuses to run a file that is still open for writing. A
      // file made by QFile is not executable until the permissions are set.
      f.close();
      f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const QByteArray oldPath = qgetenv("PATH");
    // The directory goes in front, so that a search along PATH meets this sendmail before an
    // installed one. ResetPath puts the old value back even when a check ends the test early.
    qputenv("PATH", (bin + ":").toUtf8() + oldPath);
    struct ResetPath {
      QByteArray path;
      ~ResetPath() { qputenv("PATH", path); }
    } resetPath{oldPath};
    QStringList traced;
    QObject traceWindow;
    // section() drops the text up to the first tab and keeps the rest with its later tabs, so a
    // kept line can start with "Notify", a tab and the message. resetTrace is declared after
    // traced and traceWindow, so the callback is removed before they go.
    ui::setTraceWindow(&traceWindow, [&](const QString& line) { traced << line.section('\t', 1); });
    struct ResetTrace {
      ~ResetTrace() { ui::setTraceWindow(nullptr, {}); }
    } resetTrace;

    TSearchDialog* dialog = showSearchDialog(*form, true);
    QVERIFY(dialog);
    dialog->setFieldName("_Ext_Ref_ID");
    dialog->setMatch(true, true, false);
    const auto replaceAll = [&](const QString& from, const QString& to, bool failing) {
      dialog->setSearchText(from);
      dialog->setReplaceText(to);
      ui::ScopedMessageScript script;
      script->expect("Confirm Replace All", ui::Yes);
      // Expected once although three requests fail. It comes between question and summary, which
      // is why its text is read from shown()[1] below.
      if (failing) script->expect("Mail Not Sent", ui::OK);
      script->expect("Replace All", ui::OK);
      const ReplaceSummary s = dialog->ReplaceAll();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(s.replaced, 3);
      if (failing) QVERIFY(script->shown()[1].request.text.contains("3 notifications could not be sent."));
    };
    sendmail(true);
    replaceAll("NOTE-OLD", "NOTE-NEW", true);
    // The trace has a line for each of the three failures, while the user was told of them in one
    // message.
    QCOMPARE(traced.filter(QRegularExpression("^Notify\tNot sent: Ref: ")).size(), 3);
    QVERIFY(QDir(mails).entryList(QDir::Files).isEmpty());
    // Working: one mail per saved request, nothing to tell.
    sendmail(false);
    // Sets the old text back so that the next run has matches again. This value does not meet the
    // rule's condition, so it sends nothing, and the three files counted below come from the last
    // run alone.
    replaceAll("NOTE-NEW", "NOTE-OLD", false);
    replaceAll("NOTE-OLD", "NOTE-NEW", false);
    QCOMPARE(QDir(mails).entryList(QDir::Files).size(), 3);
    dialog->close();
  }
};
KESTA_TEST_CLASS(ListToolsTest)

}  // namespace
}  // namespace kesta::client

#include "ListToolsTest.moc"
