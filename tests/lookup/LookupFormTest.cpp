// The lookup choices window offscreen on a demo server directory, with the
// program's rules and lookup registries: values of a list added, edited,
// saved, cancelled, made inactive and deleted; a retired status leaves the
// drop-down while a request that holds it still saves; People with the
// rights on groups and passwords, in the window and on the save path.
#include "client/controls/FilterDBGrid.h"
#include "client/controls/TableDetail.h"
#include "client/controls/ZephForm.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/data/PeopleAccess.h"
#include "client/data/Rules.h"
#include "client/lookup/LookupForm.h"
#include "client/reports/PrintViewForm.h"
#include "client/preferences/AboutInfoForm.h"
#include "client/rules/RulesSetup.h"
#include "client/startup/LoginSecrets.h"
#include "client/startup/OpenTable.h"
#include "platform/db/TDataSource.h"
#include "platform/msg/ScriptedMessageService.h"
#include "tests/listwindow/DemoServer.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <map>

using namespace kesta;
using namespace kesta::client;

namespace {

// The rows of a lookup table as stored: first field -> "_INACTIVE" text
// (and every field by name), read through a table of its own.
std::map<QString, std::map<QString, QString>> storedRows(const QString& tableName) {
  std::map<QString, std::map<QString, QString>> rows;
  db::TTable t;
  t.DatabaseName = QStringLiteral("Lookups");
  t.TableName = tableName;
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) {
    auto& row = rows[t.Fields(0)->AsString()];
    for (int i = 0; i < t.FieldCount(); ++i) row[t.Fields(i)->FieldName().toUpper()] = t.Fields(i)->AsString();
  }
  t.Close();
  return rows;
}

QLineEdit* firstEdit(TLookupForm& w) { return qobject_cast<QLineEdit*>(w.detail()->ControlOfIndex(0)); }

// The grid's values of the list as the window shows them (its range).
QStringList shownValues(TLookupForm& w) {
  QStringList out;
  TFilterTable* t = w.table();
  const db::TBookmark here = t->GetBookmark();
  for (t->First(); !t->Eof(); t->Next()) out << t->Fields(0)->AsString();
  t->GotoBookmark(here);
  return out;
}

}  // namespace

class LookupFormTest : public QObject {
  Q_OBJECT
  kesta::client::test::DemoServer server_;
  std::unique_ptr<TRuleControl> rules_;
  std::unique_ptr<TLookups> lookups_;
  std::unique_ptr<TRulesWatcher> watcher_;
  std::unique_ptr<ui::ScopedMessageScript> script_;

  // The user logged in, with a group of the permission checker.
  void loginAs(const QString& id, const QString& group) {
    kesta::client::test::DemoServer::loginAs(id, 1);
    server_.permission().setGroup(group);
  }

  TLookupForm& open(const QString& table, const QString& value = QString()) {
    TLookupForm* w = TLookupForm::ShowLookupChoices(table, nullptr, value);
    Q_ASSERT(w);
    return *w;
  }

  void verifyScript() { QVERIFY2((*script_)->satisfied(), qPrintable((*script_)->report())); }

 private slots:
  void initTestCase() { server_.make(3); }

  void init() {
    server_.open();
    rules_ = std::make_unique<TRuleControl>();
    lookups_ = std::make_unique<TLookups>();
    setRuleControl(rules_.get());
    setLookups(lookups_.get());
    registerStandardLookups(*lookups_, nullptr);
    watcher_.reset(startRules());
    installLookupForm();
    loginAs(QStringLiteral("JSMITH"), QStringLiteral("Admin"));
    script_ = std::make_unique<ui::ScopedMessageScript>();
  }

  void cleanup() {
    {
      ui::ScopedMessageScript quiet;
      TLookupForm::destroyInstance();
    }
    const QString report = (*script_)->satisfied() ? QString() : (*script_)->report();
    script_.reset();
    TZephForm::setWindowOpener(QStringLiteral("People1"), {});
    TAboutInfoForm::setPeopleOpener({});
    TPasswordForm::setRunner({});
    watcher_.reset();
    setLookups(nullptr);
    setRuleControl(nullptr);
    lookups_.reset();
    rules_.reset();
    server_.close();
    QVERIFY2(report.isEmpty(), qPrintable(report));
  }

  // New, save, edit, cancel and save again; a second value of the same
  // text is refused as a duplicate and nothing is lost.
  void newEditSaveCancel() {
    TLookupForm& w = open(QStringLiteral("Status"));
    QCOMPARE(w.windowTitle().endsWith(QStringLiteral("Status Setup")), true);
    QVERIFY(w.mayEdit());

    w.NewButtonClick();
    QCOMPARE(w.table()->State(), db::TDataSetState::Insert);
    QCOMPARE(w.titlePanel()->text(), QStringLiteral(" New"));
    QLineEdit* first = firstEdit(w);
    QVERIFY(first);
    QTest::keyClicks(first, QStringLiteral("Waiting"));
    w.table()->FieldByName(QStringLiteral("_Description"))->setAsString(QStringLiteral("On hold"));
    QVERIFY(w.SaveButtonClick());
    QCOMPARE(w.table()->State(), db::TDataSetState::Browse);
    auto rows = storedRows(QStringLiteral("Status"));
    QVERIFY(rows.count(QStringLiteral("Waiting")));
    QCOMPARE(rows[QStringLiteral("Waiting")][QStringLiteral("_INACTIVE")], QStringLiteral("0"));
    QCOMPARE(w.titlePanel()->text(), QStringLiteral(" Waiting"));

    // Edit and cancel: the stored row stays.
    w.EditButtonClick();
    QCOMPARE(w.table()->State(), db::TDataSetState::Edit);
    w.table()->FieldByName(QStringLiteral("_Description"))->setAsString(QStringLiteral("Changed"));
    (*script_)->expect(QStringLiteral("Confirm Cancel Changes"), ui::No);
    w.CancelButtonClick();
    QCOMPARE(w.table()->State(), db::TDataSetState::Edit);
    (*script_)->expect(QStringLiteral("Confirm Cancel Changes"), ui::Yes);
    w.CancelButtonClick();
    QCOMPARE(w.table()->State(), db::TDataSetState::Browse);
    QCOMPARE(storedRows(QStringLiteral("Status"))[QStringLiteral("Waiting")][QStringLiteral("_DESCRIPTION")],
             QStringLiteral("On hold"));

    // Edit and save.
    w.EditButtonClick();
    w.table()->FieldByName(QStringLiteral("_Description"))->setAsString(QStringLiteral("Waits for the customer"));
    QVERIFY(w.SaveButtonClick());
    QCOMPARE(storedRows(QStringLiteral("Status"))[QStringLiteral("Waiting")][QStringLiteral("_DESCRIPTION")],
             QStringLiteral("Waits for the customer"));

    // The same value again: "Duplicate Value", still inserting, nothing lost.
    const std::size_t before = storedRows(QStringLiteral("Status")).size();
    w.NewButtonClick();
    QTest::keyClicks(firstEdit(w), QStringLiteral("Waiting"));
    (*script_)->expect(QStringLiteral("Duplicate Value"), ui::OK);
    QVERIFY(!w.SaveButtonClick());
    QCOMPARE(w.table()->State(), db::TDataSetState::Insert);
    QCOMPARE(firstEdit(w)->text(), QStringLiteral("Waiting"));
    verifyScript();
    (*script_)->expect(QStringLiteral("Confirm Cancel Changes"), ui::Yes);
    w.CancelButtonClick();
    QCOMPARE(storedRows(QStringLiteral("Status")).size(), before);
    verifyScript();
  }

  // The three-way delete: cancel does nothing, "Make Inactive" keeps the
  // row (inactive, out of the grid, no save question), an inactive value
  // gets the plain question, "Delete" removes an active one.
  void threeWayDelete() {
    TLookupForm& w = open(QStringLiteral("Status"));
    auto add = [&](const QString& value) {
      w.NewButtonClick();
      QTest::keyClicks(firstEdit(w), value);
      QVERIFY(w.SaveButtonClick());
    };
    add(QStringLiteral("Parked"));
    add(QStringLiteral("Scrapped"));

    QVERIFY(w.FindValue(QStringLiteral("Parked")));
    (*script_)->expect(QStringLiteral("Confirm Delete Record"), ui::Cancel);
    w.DeleteButtonClick();
    QCOMPARE(storedRows(QStringLiteral("Status"))[QStringLiteral("Parked")][QStringLiteral("_INACTIVE")],
             QStringLiteral("0"));

    (*script_)->expect(QStringLiteral("Confirm Delete Record"), ui::Yes);  // "Make Inactive"
    w.DeleteButtonClick();
    verifyScript();
    QCOMPARE(storedRows(QStringLiteral("Status"))[QStringLiteral("Parked")][QStringLiteral("_INACTIVE")],
             QStringLiteral("1"));
    QVERIFY(!shownValues(w).contains(QStringLiteral("Parked")));
    w.setShowInactive(true);
    QVERIFY(shownValues(w).contains(QStringLiteral("Parked")));

    // Already inactive: the plain question.
    QVERIFY(w.FindValue(QStringLiteral("Parked")));
    (*script_)->expect(QStringLiteral("Confirm Delete Record"), ui::No);
    w.DeleteButtonClick();
    QVERIFY(storedRows(QStringLiteral("Status")).count(QStringLiteral("Parked")));
    (*script_)->expect(QStringLiteral("Confirm Delete Record"), ui::Yes);
    w.DeleteButtonClick();
    QVERIFY(!storedRows(QStringLiteral("Status")).count(QStringLiteral("Parked")));
    const auto shown = (*script_)->shown();
    QCOMPARE(shown.back().request.kind, ui::MsgKind::Box);

    // Active, "Delete": gone for good.
    QVERIFY(w.FindValue(QStringLiteral("Scrapped")));
    (*script_)->expect(QStringLiteral("Confirm Delete Record"), ui::No);  // "Delete"
    w.DeleteButtonClick();
    QVERIFY(!storedRows(QStringLiteral("Status")).count(QStringLiteral("Scrapped")));
    verifyScript();
  }

  // Opening on a value: an inactive one turns Show Inactive on, an unknown
  // one starts a new row holding it.
  void openOnValue() {
    TLookupForm& w = open(QStringLiteral("Status"));
    w.NewButtonClick();
    QTest::keyClicks(firstEdit(w), QStringLiteral("Retired"));
    w.table()->FieldByName(QStringLiteral("_INACTIVE"))->setAsInteger(1);
    QVERIFY(w.SaveButtonClick());
    w.setShowInactive(false);

    open(QStringLiteral("Status"), QStringLiteral("retired"));
    QVERIFY(w.showInactiveBox()->isChecked());
    QCOMPARE(w.table()->Fields(0)->AsString(), QStringLiteral("Retired"));

    open(QStringLiteral("Status"), QStringLiteral("Brand New"));
    QCOMPARE(w.table()->State(), db::TDataSetState::Insert);
    QCOMPARE(w.table()->Fields(0)->AsString(), QStringLiteral("Brand New"));
    (*script_)->expect(QStringLiteral("Confirm Cancel Changes"), ui::Yes);
    w.CancelButtonClick();
    verifyScript();
  }

  // Closing while a new value is typed asks to save it; a new row with an
  // empty first field is dropped without a question.
  void closeAsksToSave() {
    TLookupForm* w = &open(QStringLiteral("Status"));
    w->NewButtonClick();
    QTest::keyClicks(firstEdit(*w), QStringLiteral("Pending"));
    (*script_)->expect(QStringLiteral("Save Status"), ui::Cancel);
    QVERIFY(!w->close());
    QCOMPARE(w->table()->State(), db::TDataSetState::Insert);
    (*script_)->expect(QStringLiteral("Save Status"), ui::Yes);
    QVERIFY(w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!TLookupForm::instance());
    QVERIFY(storedRows(QStringLiteral("Status")).count(QStringLiteral("Pending")));
    verifyScript();

    w = &open(QStringLiteral("Status"));
    const std::size_t count = storedRows(QStringLiteral("Status")).size();
    w->NewButtonClick();
    QVERIFY(w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(storedRows(QStringLiteral("Status")).size(), count);
    verifyScript();
  }

  // Properties: a System user raises the list's access level; an
  // administrator then only browses it (commands off, table read-only).
  void accessLevel() {
    loginAs(QStringLiteral("MCHEN"), QStringLiteral("System"));
    TLookupForm* w = &open(QStringLiteral("Status"));
    QVERIFY(w->findChild<QAction*>(QStringLiteral("Properties1"))->isEnabled());
    bool okBefore = true, okAfter = false;
    TTablePropForm::setRunner([&](TTablePropForm& f) {
      okBefore = f.okButton()->isEnabled();
      f.levelCombo()->setCurrentIndex(2);
      okAfter = f.okButton()->isEnabled();
      return true;
    });
    w->PropertiesClick();
    TTablePropForm::setRunner({});
    QVERIFY(!okBefore);
    QVERIFY(okAfter);
    QCOMPARE(server_.permission().tableLevel(QStringLiteral("Status")), 2);
    QVERIFY(w->mayEdit());
    TLookupForm::destroyInstance();

    loginAs(QStringLiteral("JSMITH"), QStringLiteral("Admin"));
    w = &open(QStringLiteral("Status"));
    QVERIFY(!w->mayEdit());
    QVERIFY(w->table()->ReadOnly);
    for (const char* name : {"New1", "Edit2", "Save1", "Cancel1", "Delete1", "Properties1"})
      QVERIFY2(!w->findChild<QAction*>(QString::fromLatin1(name))->isEnabled(), name);
    QVERIFY(w->findChild<QAction*>(QStringLiteral("Report1"))->isEnabled());
    QVERIFY(firstEdit(*w)->isReadOnly());
  }

  // Print: the value's detail report goes to the printing service (a PDF
  // without a dialog here).
  void printValue() {
    QTemporaryDir out;
    qputenv("KESTA_PRINT_DIR", out.path().toUtf8());
    TLookupForm& w = open(QStringLiteral("Status"));
    const QString value = w.table()->Fields(0)->AsString();
    w.DetailClick(drPrint);
    qunsetenv("KESTA_PRINT_DIR");
    const QStringList pdfs = QDir(out.path()).entryList({QStringLiteral("*.pdf")});
    QCOMPARE(pdfs.size(), 1);
    QVERIFY2(pdfs.first().contains(value), qPrintable(pdfs.first()));
  }

  // "Setup" in the bad-value question opens the window on the list with
  // the typed value in a new row.
  void badValueSetup() {
    db::TTable log;
    log.DatabaseName = QStringLiteral("Log");
    log.TableName = app().table(QStringLiteral("Log"));
    QVERIFY(openTable(log));
    log.First();
    // A registry serving the request table, with the program's set-up.
    TLookups served;
    registerStandardLookups(served, &log);
    served.OnSetup = lookups().OnSetup;
    served.BadValueAsker = [](const BadValueRequest&) { return int(lcSetup); };
    QString text = QStringLiteral("Nowhere");
    log.Edit();
    QCOMPARE(served.CheckField(nullptr, *log.FieldByName(QStringLiteral("_STATUS")), text), int(lcSetup));
    TLookupForm* w = TLookupForm::instance();
    QVERIFY(w);
    QCOMPARE(w->currentTableName(), QStringLiteral("Status"));
    QCOMPARE(w->table()->State(), db::TDataSetState::Insert);
    QCOMPARE(w->table()->Fields(0)->AsString(), QStringLiteral("Nowhere"));
    (*script_)->expect(QStringLiteral("Confirm Cancel Changes"), ui::Yes);
    w->CancelButtonClick();
    verifyScript();
    log.Cancel();
    log.Close();
  }

  // Type-ahead: letters find the nearest value; a letter that moves
  // nothing is dropped again.
  void typeAhead() {
    TLookupForm& w = open(QStringLiteral("Status"));
    for (const QString& v : {QStringLiteral("Zulu"), QStringLiteral("Zebra")}) {
      w.NewButtonClick();
      QTest::keyClicks(firstEdit(w), v);
      QVERIFY(w.SaveButtonClick());
    }
    w.table()->First();
    w.GridKeyPress(Qt::Key_Z, QStringLiteral("z"));
    QVERIFY(w.table()->Fields(0)->AsString().startsWith(QLatin1Char('Z')));
    QCOMPARE(w.searchStatus()->text(), QStringLiteral("Search for: Z"));
    w.GridKeyPress(Qt::Key_U, QStringLiteral("u"));
    QCOMPARE(w.table()->Fields(0)->AsString(), QStringLiteral("Zulu"));
    w.GridKeyPress(Qt::Key_Q, QStringLiteral("q"));
    QCOMPARE(w.searchText(), QStringLiteral("ZU"));
    QCOMPARE(w.searchStatus()->text(), QStringLiteral("Search for: ZU"));
    w.GridKeyPress(Qt::Key_Escape, QString());
    QCOMPARE(w.searchStatus()->text(), QString());
  }

  // A status retired in the window leaves the drop-down values, while a
  // request that already holds it is still accepted on save; another
  // request cannot take it.
  void inactiveStatusStaysOnRequests() {
    db::TTable log;
    log.DatabaseName = QStringLiteral("Log");
    log.TableName = app().table(QStringLiteral("Log"));
    QVERIFY(openTable(log));
    log.First();
    const QString status = log.FieldByName(QStringLiteral("_STATUS"))->AsString();
    QVERIFY(!status.isEmpty());
    // The registry of the detail window: the lists serve the request table.
    TLookups served;
    registerStandardLookups(served, &log);
    TFilterTable* statusList = served.TableOf(QStringLiteral("Status"));
    QVERIFY(openTable(*statusList));
    QVERIFY(TLookups::ActiveValues(*statusList).contains(status));

    TLookupForm& w = open(QStringLiteral("Status"), status);
    QCOMPARE(w.table()->Fields(0)->AsString(), status);
    (*script_)->expect(QStringLiteral("Confirm Delete Record"), ui::Yes);  // "Make Inactive"
    w.DeleteButtonClick();
    verifyScript();
    statusList->Refresh();
    QVERIFY(!TLookups::ActiveValues(*statusList).contains(status));

    TRules& rules = ruleControl().RulesFor(log);
    rules.Apply(log);
    served.ClearOriginals();
    served.RememberRecord(log);
    log.Edit();
    log.FieldByName(QStringLiteral("_TITLE"))->setAsString(QStringLiteral("Still saves"));
    QVERIFY(!served.CheckAll(&rules, log));
    log.Post();

    // Another request, not holding the status, cannot take it.
    log.Next();
    QVERIFY(!log.Eof());
    if (log.FieldByName(QStringLiteral("_STATUS"))->AsString() != status) {
      served.ClearOriginals();
      served.RememberRecord(log);
      log.Edit();
      log.FieldByName(QStringLiteral("_STATUS"))->setAsString(status);
      const auto refused = served.CheckAll(&rules, log);
      QVERIFY(refused);
      QCOMPARE(refused->result, int(vsInactive));
      log.Cancel();
    }
    log.Close();
  }

  // The rights on a person's group, password and options, as the save path
  // decides them.
  void peopleRights_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("editRules");
    QTest::addColumn<QString>("person");     // the row ("" a new person)
    QTest::addColumn<QString>("permFrom");
    QTest::addColumn<QString>("permTo");
    QTest::addColumn<bool>("passwordChanged");
    QTest::addColumn<bool>("optionsChanged");
    QTest::addColumn<bool>("allowed");
    // The editor is JSMITH.
    QTest::newRow("admin makes himself System") << 1 << false << "JSMITH" << "Admin" << "System" << false << false << false;
    QTest::newRow("admin with the right makes himself System") << 1 << true << "JSMITH" << "Admin" << "System" << false << false << false;
    QTest::newRow("admin without the right makes another Admin") << 1 << false << "BJONES" << "User" << "Admin" << false << false << false;
    QTest::newRow("admin with the right makes another Admin") << 1 << true << "BJONES" << "User" << "Admin" << false << false << true;
    QTest::newRow("admin with the right demotes System") << 1 << true << "MCHEN" << "System" << "User" << false << false << false;
    QTest::newRow("system makes another System") << 2 << true << "BJONES" << "User" << "System" << false << false << true;
    QTest::newRow("user lowers himself without the right") << 0 << false << "JSMITH" << "User" << "Guest" << false << false << false;
    QTest::newRow("own password") << 0 << false << "JSMITH" << "User" << "User" << true << false << true;
    QTest::newRow("own options") << 0 << false << "JSMITH" << "User" << "User" << false << true << true;
    QTest::newRow("another's password without the right") << 1 << false << "BJONES" << "User" << "User" << true << false << false;
    QTest::newRow("another's options without the right") << 1 << false << "BJONES" << "User" << "User" << false << true << false;
    QTest::newRow("another's password with the right") << 1 << true << "BJONES" << "User" << "User" << true << false << true;
    QTest::newRow("a System user's password by an admin") << 1 << true << "MCHEN" << "System" << "System" << true << false << false;
    QTest::newRow("another's name only") << 1 << false << "BJONES" << "User" << "User" << false << false << true;
    QTest::newRow("new user") << 1 << false << "" << "" << "User" << false << false << true;
    QTest::newRow("new admin without the right") << 1 << false << "" << "" << "Admin" << false << false << false;
    QTest::newRow("new system by an admin with the right") << 1 << true << "" << "" << "System" << false << false << false;
  }

  void peopleRights() {
    QFETCH(int, level);
    QFETCH(bool, editRules);
    QFETCH(QString, person);
    QFETCH(QString, permFrom);
    QFETCH(QString, permTo);
    QFETCH(bool, passwordChanged);
    QFETCH(bool, optionsChanged);
    QFETCH(bool, allowed);
    PeopleEditor editor{QStringLiteral("JSMITH"), level, editRules, {}};

    db::TTable people;
    people.DatabaseName = QStringLiteral("Lookups");
    people.TableName = QStringLiteral("People");
    people.Open();
    PersonBefore before;
    if (person.isEmpty()) {
      before.inserting = true;
      people.Insert();
      people.Fields(0)->setAsString(QStringLiteral("NEWBIE"));
    } else {
      QVERIFY(people.FindKey({engine::Value(person.toStdString())}));
      people.Edit();
      people.FieldByName(QStringLiteral("_Perm"))->setAsString(permFrom);
      before = rememberPerson(people, false);
      people.FieldByName(QStringLiteral("_First_Name"))->setAsString(QStringLiteral("Renamed"));
    }
    people.FieldByName(QStringLiteral("_Perm"))->setAsString(permTo);
    if (passwordChanged) people.FieldByName(QStringLiteral("_Password"))->setAsString(hashPassword(QStringLiteral("another-secret")));
    if (optionsChanged) people.FieldByName(QStringLiteral("_Settings"))->setAsString(QStringLiteral("[Settings]\nX=1"));
    QCOMPARE(!checkPersonSave(editor, before, people).has_value(), allowed);
    people.Cancel();
    people.Close();
  }

  // Through the window: an Admin-level user cannot make himself System,
  // with or without the edit-rules right; the stored row keeps "Admin".
  void adminCannotBecomeSystem_data() {
    QTest::addColumn<bool>("editRules");
    QTest::newRow("without the right") << false;
    QTest::newRow("with the right") << true;
  }

  void adminCannotBecomeSystem() {
    QFETCH(bool, editRules);
    if (editRules) {
      server_.permission().addGroup(QStringLiteral("Chief"), right::EditRecords | right::EditTables | right::EditRules, 1);
      server_.permission().setGroup(QStringLiteral("Chief"));
    }
    TLookupForm& w = open(QStringLiteral("People"), QStringLiteral("JSMITH"));
    QCOMPARE(w.table()->Fields(0)->AsString(), QStringLiteral("JSMITH"));
    QVERIFY(w.mayEdit());
    auto* perm = qobject_cast<QLineEdit*>(w.detail()->ControlOfField(QStringLiteral("_Perm")));
    QVERIFY(perm);
    QCOMPARE(perm->isReadOnly(), !editRules);
    w.EditButtonClick();
    w.table()->FieldByName(QStringLiteral("_Perm"))->setAsString(QStringLiteral("System"));
    (*script_)->expect(kAccessDeniedCaption, ui::OK);
    QVERIFY(!w.SaveButtonClick());
    verifyScript();
    QCOMPARE(w.table()->State(), db::TDataSetState::Edit);
    (*script_)->expect(QStringLiteral("Confirm Cancel Changes"), ui::Yes);
    w.CancelButtonClick();
    QCOMPARE(storedRows(QStringLiteral("People"))[QStringLiteral("JSMITH")][QStringLiteral("_PERM")],
             QStringLiteral("Admin"));
    QCOMPARE(server_.permission().level(), 1);
    verifyScript();
  }

  // The "Admin" person: read-only name and group, no delete; a group other
  // than System is repaired on save.
  void adminPerson() {
    loginAs(QStringLiteral("MCHEN"), QStringLiteral("System"));
    TLookupForm& w = open(QStringLiteral("People"), QStringLiteral("ADMIN"));
    QVERIFY(w.isAdminRow());
    QVERIFY(!w.findChild<QAction*>(QStringLiteral("Delete1"))->isEnabled());
    QVERIFY(firstEdit(w)->isReadOnly());
    (*script_)->expect(QStringLiteral("Cannot Delete"), ui::OK);
    QVERIFY_THROWS_EXCEPTION(db::Abort, w.table()->Delete());
    w.EditButtonClick();
    w.table()->FieldByName(QStringLiteral("_Perm"))->setAsString(QStringLiteral("User"));
    (*script_)->expect(QStringLiteral("Repairing Admin Access"), ui::OK);
    QVERIFY(w.SaveButtonClick());
    QCOMPARE(storedRows(QStringLiteral("People"))[QStringLiteral("ADMIN")][QStringLiteral("_PERM")],
             QStringLiteral("System"));
    // Options come with the options dialog: the button is there, disabled.
    QVERIFY(w.optionsButton());
    QVERIFY(!w.optionsButton()->isEnabled());
    verifyScript();
  }

  // Password changes: the own one needs the current password; an empty
  // one, the user name and a mistyped confirmation are refused; another
  // person's needs the edit-rules right; only the hash is stored.
  void passwords_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("person");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("caption");  // the message shown
    QTest::addColumn<bool>("changed");
    QTest::newRow("own, right") << "JSMITH" << "Admin" << "JSMITH" << "kesta-jsmith" << "n3w-Secret" << "n3w-Secret"
                                << kPasswordCaption << true;
    QTest::newRow("own, wrong current") << "JSMITH" << "Admin" << "JSMITH" << "guess" << "n3w-Secret" << "n3w-Secret"
                                        << kPasswordCaption << false;
    QTest::newRow("own, empty") << "JSMITH" << "Admin" << "JSMITH" << "kesta-jsmith" << "" << "" << kPasswordCaption
                                << false;
    QTest::newRow("own, the user name") << "JSMITH" << "Admin" << "JSMITH" << "kesta-jsmith" << "jsmith" << "jsmith"
                                        << kPasswordCaption << false;
    QTest::newRow("own, confirmation differs") << "JSMITH" << "Admin" << "JSMITH" << "kesta-jsmith" << "n3w-Secret"
                                               << "n3w-secret" << kPasswordCaption << false;
    QTest::newRow("another, no right") << "JSMITH" << "Admin" << "BJONES" << "" << "n3w-Secret" << "n3w-Secret"
                                       << kAccessDeniedCaption << false;
    QTest::newRow("another, by System") << "MCHEN" << "System" << "BJONES" << "" << "n3w-Secret" << "n3w-Secret"
                                        << kPasswordCaption << true;
  }

  void passwords() {
    QFETCH(QString, user);
    QFETCH(QString, group);
    QFETCH(QString, person);
    QFETCH(QString, current);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(QString, caption);
    QFETCH(bool, changed);
    loginAs(user, group);
    const QString old = storedRows(QStringLiteral("People"))[person][QStringLiteral("_PASSWORD")];
    TLookupForm& w = open(QStringLiteral("People"), person);
    QCOMPARE(w.table()->Fields(0)->AsString(), person);
    (*script_)->expect(caption, ui::OK);
    QCOMPARE(w.ChangePassword(current, password, confirm), changed);
    verifyScript();
    const QString stored = storedRows(QStringLiteral("People"))[person][QStringLiteral("_PASSWORD")];
    if (!changed) {
      QCOMPARE(stored, old);
      return;
    }
    QVERIFY(stored != password);
    QCOMPARE(storedPasswordKind(stored), StoredPasswordKind::Hash);
    QVERIFY(passwordMatches(password, stored));
  }

  // The person "Options..." button is live only while the options dialog
  // is installed, and opens it for the person of the row.
  void optionsButton() {
    TLookupForm* w = &open(QStringLiteral("People"), QStringLiteral("JSMITH"));
    auto* button = w->findChild<QPushButton*>(QStringLiteral("OptionsButton"));
    QVERIFY(button && !button->isEnabled());
    TLookupForm::destroyInstance();
    QString opened;
    TLookupForm::setOptionsOpener([&opened](const QString& person, QWidget*) {
      opened = person;
      return false;
    });
    w = &open(QStringLiteral("People"), QStringLiteral("JSMITH"));
    button = w->findChild<QPushButton*>(QStringLiteral("OptionsButton"));
    QVERIFY(button && button->isEnabled());
    button->click();
    TLookupForm::setOptionsOpener({});
    QCOMPARE(opened, QStringLiteral("JSMITH"));
  }

  // The dialog of the Password button asks for the current password only
  // for the own row; Cancel changes nothing.
  void passwordDialog() {
    TLookupForm& w = open(QStringLiteral("People"), QStringLiteral("JSMITH"));
    QVERIFY(w.passwordButton() && w.passwordButton()->isEnabled());
    bool asked = false;
    TPasswordForm::setRunner([&](TPasswordForm& f) {
      asked = true;
      if (!f.currentEdit()) return false;
      f.currentEdit()->setText(QStringLiteral("kesta-jsmith"));
      f.newEdit()->setText(QStringLiteral("Another-0ne"));
      f.confirmEdit()->setText(QStringLiteral("Another-0ne"));
      return true;
    });
    (*script_)->expect(kPasswordCaption, ui::OK);
    w.PasswordButtonClick();
    QVERIFY(asked);
    QVERIFY(passwordMatches(QStringLiteral("Another-0ne"),
                            storedRows(QStringLiteral("People"))[QStringLiteral("JSMITH")][QStringLiteral("_PASSWORD")]));
    // Another person, no right: the button is off.
    open(QStringLiteral("People"), QStringLiteral("BJONES"));
    QCOMPARE(w.table()->Fields(0)->AsString(), QStringLiteral("BJONES"));
    QVERIFY(!w.passwordButton()->isEnabled());
    verifyScript();
  }

  // The openers: Admin "&People..." of any window and the System
  // Information window's People button open the window on People.
  void openers() {
    TZephForm other(QStringLiteral("OtherWindow"));
    other.addAdminMenu();
    QAction* people = other.findChild<QAction*>(QStringLiteral("People1"));
    QVERIFY(people && people->isEnabled());
    people->trigger();
    QVERIFY(TLookupForm::instance());
    QCOMPARE(TLookupForm::instance()->currentTableName(), QStringLiteral("People"));
    TLookupForm::destroyInstance();
    TAboutInfoForm about;
    QVERIFY(about.PeopleButton->isEnabled());
    about.PeopleButton->click();
    QVERIFY(TLookupForm::instance());
    QCOMPARE(TLookupForm::instance()->currentTableName(), QStringLiteral("People"));
    // List-choosing mode.
    TLookupForm::ShowLookupChoices(QString());
    QCOMPARE(TLookupForm::instance()->windowTitle(), QStringLiteral("Field Setup"));
    QVERIFY(TLookupForm::instance()->tablesListBox()->isVisible());
  }
};

QTEST_MAIN(LookupFormTest)
#include "LookupFormTest.moc"
