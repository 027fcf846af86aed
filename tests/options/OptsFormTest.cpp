// The options dialog offscreen on a demo server directory: the enable rules
// by right and own/other person, the OK sequence with its questions, the
// notification page saved through the rules' own save, and the SMTP log-in
// kept out of the shared settings file.
#include "client/controls/ZephForm.h"
#include "client/data/Notify.h"
#include "client/notify/NotifyForm.h"
#include "client/options/OptsForm.h"
#include "client/startup/LoginSecrets.h"
#include "client/startup/Permission.h"
#include "platform/mail/MailSettings.h"
#include "platform/msg/ScriptedMessageService.h"
#include "tests/listwindow/DemoServer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

using namespace kesta;
using namespace kesta::client;

namespace {

// One stored field of a person, read through a table of its own.
QString stored(const QString& person, const QString& name) {
  db::TTable t;
  t.DatabaseName = QStringLiteral("Lookups");
  t.TableName = QStringLiteral("People");
  t.Open();
  // Walks the rows and compares the first field without regard to case. An unknown person gives
  // the same empty string as an empty field.
  for (t.First(); !t.Eof(); t.Next())
    if (t.Fields(0)->AsString().compare(person, Qt::CaseInsensitive) == 0) return t.FieldByName(name)->AsString();
  return QString();
}

// A file that cannot be opened reads as empty, so a check that some text is absent means little
// without another that finds text present.
QString readAll(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around every test function and every
// data row. Each row so gets a freshly opened server directory and an empty message script.
class OptsFormTest : public QObject {
  Q_OBJECT
  kesta::client::test::DemoServer server_;
  // Queues the message boxes a test expects, by title, with the button that answers each. An
  // expectation has to be queued before the call that shows its box.
  std::unique_ptr<ui::ScopedMessageScript> script_;

  // Logs in first and then sets the group, so that a test can pair any person with any set of
  // rights.
  void loginAs(const QString& id, const QString& group) {
    kesta::client::test::DemoServer::loginAs(id, 1);
    server_.permission().setGroup(group);
  }
  template <typename T>
  static T* child(TOptsForm& f, const char* name) {
    // Finds the widget by object name and type together. A wrong name stops at the assert, which
    // Qt leaves out when QT_NO_DEBUG is defined.
    T* w = f.findChild<T*>(QString::fromLatin1(name));
    Q_ASSERT(w);
    return w;
  }

 private slots:
  void initTestCase() { server_.make(3); }
  void init() {
    server_.open();
    // An administrator with the edit-rules right.
    server_.permission().addGroup(QStringLiteral("Chief"), right::EditRecords | right::EditTables | right::EditRules, 1);
    script_ = std::make_unique<ui::ScopedMessageScript>();
  }
  void cleanup() {
    // The report is taken while the script still exists, and checked last: a failing QVERIFY2
    // returns at once and would skip closing the server and removing the rule editor, which is
    // static and would reach into the next test.
    const QString report = (*script_)->satisfied() ? QString() : (*script_)->report();
    script_.reset();
    TOptsForm::setRuleEditor({});
    server_.close();
    QVERIFY2(report.isEmpty(), qPrintable(report));
  }

  // Rights x own/other person x the boxes that depend on them.
  void enableRules_data() {
    // The column names must match the QFETCH calls in enableRules(). Where "opens" is false, the
    // columns after it are not looked at.
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("person");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("password");
    QTest::addColumn<bool>("defaults");
    QTest::addColumn<bool>("sendBox");
    QTest::addColumn<bool>("newRule");
    // JSMITH is logged in for every row, so "own" means JSMITH. Another person's options need the
    // edit-rules right, and even that does not open those of MCHEN. The guest may open the dialog
    // but not change the password.
    QTest::newRow("rules right own") << "Chief" << "JSMITH" << true << true << true << true << true;
    QTest::newRow("rules right other user") << "Chief" << "BJONES" << true << true << true << true << true;
    QTest::newRow("rules right other system") << "Chief" << "MCHEN" << false << false << false << false << false;
    QTest::newRow("admin own") << "Admin" << "JSMITH" << true << true << false << false << false;
    QTest::newRow("admin other user") << "Admin" << "BJONES" << false << false << false << false << false;
    QTest::newRow("user own") << "User" << "JSMITH" << true << true << false << false << false;
    QTest::newRow("user other") << "User" << "BJONES" << false << false << false << false << false;
    QTest::newRow("guest own") << "Guest" << "JSMITH" << true << false << false << false << false;
  }
  void enableRules() {
    QFETCH(QString, group);
    QFETCH(QString, person);
    QFETCH(bool, opens);
    QFETCH(bool, password);
    QFETCH(bool, defaults);
    QFETCH(bool, sendBox);
    QFETCH(bool, newRule);
    loginAs(QStringLiteral("JSMITH"), group);
    TOptsForm f(person);
    // Queued before load(), which shows the box. Rows that open queue nothing.
    if (!opens) (*script_)->expect(QStringLiteral("Access Denied"), ui::OK);
    QCOMPARE(f.load(), opens);
    if (!opens) return;
    QCOMPARE(f.windowTitle(), QStringLiteral("Options -  Password for ") + person);
    QCOMPARE(child<QLineEdit>(f, "NewPassword")->isEnabled(), password);
    QCOMPARE(child<QPushButton>(f, "ClearPassword")->isEnabled(), password);
    QCOMPARE(child<QPushButton>(f, "MailDefault")->isEnabled(), defaults);
    QCOMPARE(child<QPushButton>(f, "TemplatesDefault")->isEnabled(), defaults);
    QCOMPARE(child<QCheckBox>(f, "SendNotices")->isEnabled(), sendBox);
    // Notifications switched on: "&New" needs the edit-rules right too.
    child<QCheckBox>(f, "SendNotices")->setChecked(true);
    // setChecked() also works on a disabled box, unlike click(), so rows without the right get
    // both boxes ticked too and "New" must still stay off. It sends no clicked() signal, hence the
    // explicit updateEnabling().
    child<QCheckBox>(f, "ReceiveNotices")->setChecked(true);
    f.updateEnabling();
    QCOMPARE(child<QPushButton>(f, "NewRule")->isEnabled(), newRule);
    // The mail page's SMTP boxes follow the private box and the SMTP choice.
    auto* server = child<QLineEdit>(f, "SmtpServer");
    // Switched off first and then on, so both states are tested whatever was stored for the
    // person.
    child<QCheckBox>(f, "MailPrivate")->setChecked(false);
    QVERIFY(!server->isEnabled());
    child<QCheckBox>(f, "MailPrivate")->setChecked(true);
    child<QComboBox>(f, "NotifyType")->setCurrentIndex(1);
    QVERIFY(server->isEnabled());
    // The SMTP password can be typed only in the logged-in person's own options, even where
    // another person's server can be edited.
    QCOMPARE(child<QLineEdit>(f, "SmtpPassword")->isEnabled(), person == QLatin1String("JSMITH"));
  }

  void unknownPersonIsRefused() {
    TOptsForm f(QStringLiteral("NOBODY"));
    (*script_)->expect(QStringLiteral("Invalid Login"), ui::OK);
    QVERIFY(!f.load());
  }

  // OK: the SMTP server check, mismatched and retyped passwords, the
  // cleared password, and mail settings of another person.
  void okSequence() {
    loginAs(QStringLiteral("JSMITH"), QStringLiteral("Chief"));
    // Kept to show that the refused attempts below leave the stored password alone.
    const QString before = stored("JSMITH", "_Password");
    {
      // An empty name stands for the logged-in person. The braces matter: with round brackets C++
      // would read this line as the declaration of a function.
      TOptsForm f{QString()};
      QVERIFY(f.load());
      auto* ok = child<QPushButton>(f, "OkButton");
      // OK stays off until something differs from what was loaded.
      QVERIFY(!ok->isEnabled());
      child<QCheckBox>(f, "MailPrivate")->setChecked(true);
      child<QComboBox>(f, "NotifyType")->setCurrentIndex(1);
      child<QLineEdit>(f, "SmtpServer")->clear();
      QVERIFY(ok->isEnabled());
      (*script_)->expect(QStringLiteral("STMP Server Required"), ui::OK);
      QVERIFY(!f.OkClick());
      // The refused OK also brings up the page with the missing value, which the title shows.
      QCOMPARE(f.windowTitle(), QStringLiteral("Options -  Mail Settings for JSMITH"));

      // The server is filled in first, so that the next OK gets past that check and reaches the
      // passwords.
      child<QLineEdit>(f, "SmtpServer")->setText(QStringLiteral("mail.example.org"));
      child<QLineEdit>(f, "NewPassword")->setText(QStringLiteral("secret1"));
      child<QLineEdit>(f, "ConfirmPassword")->setText(QStringLiteral("secret2"));
      (*script_)->expect(QStringLiteral("Passwords Not Matching"), ui::OK);
      QVERIFY(!f.OkClick());
      QCOMPARE(stored("JSMITH", "_Password"), before);
      child<QLineEdit>(f, "ConfirmPassword")->setText(QStringLiteral("secret1"));
      QVERIFY(f.OkClick());
    }
    // The stored value is checked with passwordMatches() and not compared with the typed text.
    QVERIFY(passwordMatches(QStringLiteral("secret1"), stored("JSMITH", "_Password")));
    QCOMPARE(app().loginSettings.mail.smtpServer, QStringLiteral("mail.example.org"));
    QVERIFY(stored("JSMITH", "_Settings").contains(QStringLiteral("mail.example.org")));
    {
      // The same password again is no change; clearing it removes it.
      TOptsForm f{QString()};
      QVERIFY(f.load());
      child<QLineEdit>(f, "NewPassword")->setText(QStringLiteral("secret1"));
      child<QLineEdit>(f, "ConfirmPassword")->setText(QStringLiteral("secret1"));
      QVERIFY(!child<QPushButton>(f, "OkButton")->isEnabled());
      (*script_)->expect(QStringLiteral("Confirm Remove Password"), ui::Yes);
      // Both password boxes still hold "secret1" here, yet clearing has to win and leave an empty
      // password after OK.
      f.ClearPasswordClick();
      QVERIFY(child<QPushButton>(f, "OkButton")->isEnabled());
      QVERIFY(f.OkClick());
    }
    QCOMPARE(stored("JSMITH", "_Password"), QString());

    // Another person's mail settings: their memo only, never the client's.
    const MailInfoType mine = app().loginSettings.mail;
    {
      TOptsForm f(QStringLiteral("BJONES"));
      QVERIFY(f.load());
      child<QCheckBox>(f, "MailPrivate")->setChecked(true);
      child<QComboBox>(f, "MailType")->setCurrentIndex(2);
      child<QLineEdit>(f, "SmtpServer")->setText(QStringLiteral("other.example.org"));
      QVERIFY(f.OkClick());
    }
    QVERIFY(stored("BJONES", "_Settings").contains(QStringLiteral("other.example.org")));
    QCOMPARE(app().loginSettings.mail.smtpServer, mine.smtpServer);
    QCOMPARE(app().loginSettings.mail.mailType, mine.mailType);
  }

  // The tab kind keeps the notification bit; a local file asks first.
  void tabSettings() {
    loginAs(QStringLiteral("JSMITH"), QStringLiteral("Chief"));
    const QString file = server_.dir() + QStringLiteral("/mine.zkp");
    {
      TOptsForm f{QString()};
      QVERIFY(f.load());
      child<QRadioButton>(f, "FileTabs")->setChecked(true);
      child<QLineEdit>(f, "TabsPath")->setText(file);
      (*script_)->expect(QStringLiteral("Not Networked File"), ui::Cancel);
      // Cancel on the question keeps the dialog open and OK fails. The next OK asks again, and
      // answering it with OK lets the save go through.
      QVERIFY(!f.OkClick());
      (*script_)->expect(QStringLiteral("Not Networked File"), ui::OK);
      QVERIFY(f.OkClick());
      QVERIFY(f.profileChanged());
    }
    // The low four bits hold the kind of tabs: 2 for private, 3 for a file. The mask drops the
    // notification bit stored in the same number.
    QCOMPARE(stored("JSMITH", "_Profile_Type").toInt() & 0xF, 3);
    QCOMPARE(app().login.profileType, 3);
  }

  // "&Load from File": a missing file is reported and nothing loads; with
  // private tabs an existing file's text becomes the private tab settings.
  void loadTabSettingsFile() {
    loginAs(QStringLiteral("JSMITH"), QStringLiteral("Chief"));
    const QString file = server_.dir() + QStringLiteral("/team.zkp");
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("[Tabs]\nCount=1\n");
    }
    QString chosen = server_.dir() + QStringLiteral("/missing.zkp");
    // Takes the place of the file dialog. It refers to "chosen", so assigning that variable later
    // changes what the next click picks. It is static and must be removed before "chosen" goes out
    // of scope.
    TOptsForm::setFileChooser([&chosen](bool save, const QString&) { return save ? QString() : chosen; });
    TOptsForm f{QString()};
    QVERIFY(f.load());
    child<QRadioButton>(f, "PrivateTabs")->setChecked(true);
    (*script_)->expect(QStringLiteral("File Not Found"), ui::Yes);
    f.LoadFromFileClick();
    QVERIFY(child<QLineEdit>(f, "TabsPath")->text() != chosen);
    // The missing file left no trace: its path is not in the box, and there is nothing to save to
    // a file.
    QVERIFY(!child<QPushButton>(f, "SaveToFile")->isEnabled());
    chosen = file;
    f.LoadFromFileClick();
    QCOMPARE(child<QLineEdit>(f, "TabsPath")->text(), file);
    QVERIFY(f.OkClick());
    TOptsForm::setFileChooser({});
    // The person's record gets the text of the file, not its path, and the kind becomes 2 for
    // private.
    QCOMPARE(stored("JSMITH", "_Profile_Info"), QStringLiteral("[Tabs]\nCount=1\n"));
    QCOMPARE(stored("JSMITH", "_Profile_Type").toInt() & 0xF, 2);
  }

  // Tools, "&Options..." is live in windows built after the install.
  void toolsCommandIsLive() {
    installOptions();
    TZephForm w(QStringLiteral("OptionsProbe"));
    w.addToolsMenu();
    auto* a = w.findChild<QAction*>(QStringLiteral("OptionsMenu1"));
    QVERIFY(a);
    QVERIFY(a->isEnabled());
    // Takes the opener out again, because it is shared by all windows and not tied to this one.
    TZephForm::setWindowOpener(QStringLiteral("OptionsMenu1"), {});
  }

  // The rule window opened from the page offers "Send To..." (the name
  // picker on its recipient box, with the roles by their labels).
  void ruleWindowOffersTheNamePicker() {
    loginAs(QStringLiteral("JSMITH"), QStringLiteral("Chief"));
    TOptsForm f{QString()};
    QVERIFY(f.load());
    // click() sends clicked() as a user would, but it also toggles, so a box that is already
    // ticked must be left alone.
    if (!child<QCheckBox>(f, "SendNotices")->isChecked()) child<QCheckBox>(f, "SendNotices")->click();
    if (!child<QCheckBox>(f, "ReceiveNotices")->isChecked()) child<QCheckBox>(f, "ReceiveNotices")->click();
    bool seen = false, pickerOffered = false;
    QStringList roles;
    // Set up before NewRule(), which does not return while the rule window is open. The timer
    // fires inside that window's event loop, notes what it offers and closes it.
    QTimer::singleShot(0, [&] {
      auto* w = qobject_cast<TNotifyForm*>(QApplication::activeModalWidget());
      if (!w) return;
      seen = true;
      pickerOffered = w->findChild<QPushButton*>(QStringLiteral("SendToButton"))->isEnabled();
      roles = w->Roles();
      w->reject();
    });
    // If some other modal dialog came up, the first timer leaves it alone. This one closes it
    // after ten seconds, so the test fails on "seen" instead of hanging. It captures nothing, as
    // it may fire after this function has returned.
    QTimer::singleShot(10000, [] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    f.NewRule();
    QVERIFY(seen);
    QVERIFY(pickerOffered);
    QCOMPARE(roles.size(), 4);
    // Each role reads label=code. The pattern wants a label that is not itself a code:
    // "Owner=_OWNER" would match, "_OWNER=_OWNER" would not.
    QVERIFY2(roles.filter(QRegularExpression("^[^=_][^=]*=_OWNER$")).size() == 1, qPrintable(roles.join(", ")));
  }

  // The notices page saves through the rules' own save: rules, stamp, the
  // person's choices and the notification-settings bit.
  void noticesPage() {
    loginAs(QStringLiteral("JSMITH"), QStringLiteral("Chief"));
    // Stands in for the rule window. A null rule asks for a new one, which is added to the list,
    // filled in and returned.
    TOptsForm::setRuleEditor([](TZephNotifications& rules, TZephNotify* rule, bool) {
      if (!rule) rule = rules.Add();
      rule->Subject = QStringLiteral("Closed:");
      rule->setMailTo(QStringLiteral("[_OWNER]"));
      return rule;
    });
    const double stampBefore = TZephNotifications::ReadStamp(*app().systemSettings);
    {
      TOptsForm f{QString()};
      QVERIFY(f.load());
      // Clicked without a check, so it relies on the box being off at the start. That the rules
      // are found enabled after the save confirms it.
      child<QCheckBox>(f, "SendNotices")->click();
      if (!child<QCheckBox>(f, "ReceiveNotices")->isChecked()) child<QCheckBox>(f, "ReceiveNotices")->click();
      f.NewRule();
      auto* list = child<QTreeWidget>(f, "RuleList");
      QCOMPARE(list->topLevelItemCount(), 1);
      // The tick is the person's own choice to receive the rule, not a part of the shared rule.
      list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
      QVERIFY(f.OkClick());
    }
    // Loaded into a new list, so the checks see what was saved and not what the dialog had in
    // memory.
    TZephNotifications saved;
    saved.LoadAll(*app().systemSettings);
    QVERIFY(saved.Enabled);
    QCOMPARE(saved.Count(), 1);
    QCOMPARE(saved.Items(0)->Subject, QStringLiteral("Closed:"));
    QVERIFY(TZephNotifications::ReadStamp(*app().systemSettings) > stampBefore);
    QVERIFY(stored("JSMITH", "_Profile_Type").toInt() & kNotifySettingsBit);
    TIniMemo memo;
    memo.setText(stored("JSMITH", "_Settings"));
    // Applied after LoadAll(), since the choices are laid over rules that must already be there.
    saved.LoadUserChoices(memo);
    QVERIFY(!saved.Items(0)->Receive);

    // Saving the tab kind keeps the notification-settings bit.
    {
      TOptsForm f{QString()};
      QVERIFY(f.load());
      QVERIFY(child<QRadioButton>(f, "DefaultTabs")->isChecked());
      child<QRadioButton>(f, "PrivateTabs")->setChecked(true);
      QVERIFY(f.OkClick());
    }
    // Compared without a mask: the notification bit plus 2 for private tabs. Overwriting the
    // number with the bare kind would fail here.
    QCOMPARE(stored("JSMITH", "_Profile_Type").toInt(), kNotifySettingsBit | 2);

    // A user without the edit-rules right cannot change the shared rules.
    loginAs(QStringLiteral("BJONES"), QStringLiteral("User"));
    TOptsForm f{QString()};
    QVERIFY(f.load());
    QVERIFY(!child<QPushButton>(f, "NewRule")->isEnabled());
    // Called directly although the button is off, and the scripted editor is still in place, so
    // NewRule() itself has to refuse. The one rule in the list is the one saved above.
    f.NewRule();
    QCOMPARE(child<QTreeWidget>(f, "RuleList")->topLevelItemCount(), 1);
  }

  // The SMTP password goes to the user's own credentials file, never to the
  // shared settings file, not even with "Set as Default for All Users".
  void smtpPasswordStaysPrivate() {
    loginAs(QStringLiteral("JSMITH"), QStringLiteral("Chief"));
    {
      TOptsForm f{QString()};
      QVERIFY(f.load());
      child<QCheckBox>(f, "MailPrivate")->setChecked(true);
      child<QComboBox>(f, "MailType")->setCurrentIndex(2);
      child<QLineEdit>(f, "SmtpServer")->setText(QStringLiteral("smtp.example.org"));
      child<QLineEdit>(f, "SmtpUser")->setText(QStringLiteral("jsmith"));
      child<QLineEdit>(f, "SmtpPassword")->setText(QStringLiteral("Pw-9f3k"));
      // Writes the mail settings to the shared file for everyone while the password is still in
      // its box.
      f.SetMailDefaultClick();
      QVERIFY(f.OkClick());
    }
    const SmtpCredentials c = SmtpCredentials::read(SmtpCredentials::defaultFile());
    QCOMPARE(c.user, QStringLiteral("jsmith"));
    QCOMPARE(c.password, QStringLiteral("Pw-9f3k"));
    const QString system = readAll(app().systemSettingsFile);
    // Finding the server name proves that the defaults were written and the file could be read.
    // Without it the next check would also pass on an empty text.
    QVERIFY(system.contains(QStringLiteral("smtp.example.org")));
    QVERIFY(!system.contains(QStringLiteral("Pw-9f3k")));
    QVERIFY(!stored("JSMITH", "_Settings").contains(QStringLiteral("Pw-9f3k")));
  }
};

// Supplies main() with an application object. The class with its Q_OBJECT macro is declared in
// this source file, so the generated moc code has to be included after it.
QTEST_MAIN(OptsFormTest)
#include "OptsFormTest.moc"
