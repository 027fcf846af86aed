// The mail windows in the whole program on a demo server, with a real SMTP
// server: the address box's tokens, "Select Names", the mail window (CC and
// BCC, names resolved to People addresses, errors, cancel, "Discard Mail"),
// the report mail of the detail, main, crosstab, grid report and lookup
// windows, and KestaCli's mail.

#include "MailTestSupport.h"

#include "tests/detail/DetailWindowSession.h"
#include "tests/listwindow/DemoServer.h"

#include "client/data/Crosstab.h"
#include "client/data/PrintDetail.h"
#include "client/detail/AttentionForm.h"
#include "client/detail/ProbForm.h"
#include "client/listwindow/CrossTabForm.h"
#include "client/listwindow/TimForm.h"
#include "client/lookup/LookupForm.h"
#include "client/mail/SMTPForm.h"
#include "client/mail/SelNamesForm.h"
#include "client/mail/ZephAddrBox.h"
#include "client/reports/PrintViewForm.h"
#include "client/reports/PrtImage.h"
#include "client/startup/AppState.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace kesta;
using namespace kesta::client;
using kesta::test::ParsedMail;
using kesta::test::TestSmtpServer;

namespace {

// The template's picture; its bytes are compared with the image part that arrives.
const QByteArray kGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

// Opens a table of its own for each call, apart from those the windows hold. An unknown id gives
// an empty string, just like an empty field.
QString fieldOf(qint64 id, const QString& field) {
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "Log";
  t.Open();
  if (!t.FindKey({engine::Value(static_cast<long long>(id))})) return {};
  return t.FieldByName(field)->AsString();
}

// The id must exist. QVERIFY returns from this helper only: the test is marked as failed, but its
// caller runs on.
void setField(qint64 id, const QString& field, const QString& value) {
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "Log";
  t.Open();
  QVERIFY(t.FindKey({engine::Value(static_cast<long long>(id))}));
  t.Edit();
  t.FieldByName(field)->setAsString(value);
  t.Post();
}

// Changes the address that names typed in the mail windows are resolved to; an empty one makes the
// person unusable as a recipient.
void setEmail(const QString& user, const QString& email) {
  db::TTable t;
  t.DatabaseName = "Lookups";
  t.TableName = "People";
  t.Open();
  QVERIFY(t.FindKey({engine::Value(user.toStdString())}));
  t.Edit();
  t.FieldByName("_Email")->setAsString(email);
  t.Post();
}

// Type 2 is SMTP. Call this before currentSetup(), which copies these settings, and before a
// window's send action. Notifications go by notifyType, which stays as it is.
void useSmtp(const TestSmtpServer& server) {
  app().loginSettings.mail.mailType = 2;
  app().loginSettings.mail.smtpServer = server.server();
}

// A fake xdg-email first on PATH while it lives: it writes its arguments,
// one a line, to a file.
class FakeMailClient {
 public:
  // The old PATH is saved before the body changes it. The new directory only goes in front, so
  // programs the script needs are still found. The directory given must outlive this object.
  explicit FakeMailClient(const QString& dir) : fake_(dir + "/bin/xdg-email"), oldPath_(qgetenv("PATH")) {
    QDir().mkpath(dir + "/bin");
    kesta::test::writeFile(fake_, QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1.args\"\n")
                                      .arg(fake_)
                                      .toUtf8());
    QFile::setPermissions(fake_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", (dir + "/bin").toLocal8Bit() + ":" + oldPath_);
  }
  // The fake is on PATH only until here, so keep the object alive over every send that should
  // reach it.
  ~FakeMailClient() { qputenv("PATH", oldPath_); }
  // Empty when the client has not run. Empty arguments are dropped, and one with a line break in
  // it counts as several.
  QStringList args() const {
    return QString::fromUtf8(kesta::test::readFile(fake_ + ".args")).split('\n', Qt::SkipEmptyParts);
  }
  // The file given after "--attach" (the report), empty when none.
  QString report() const {
    const QStringList a = args();
    // Without "--attach" indexOf gives -1, so at is 0 and the result is empty. With "--attach" as
    // the last argument at equals the size, which is empty too.
    const int at = int(a.indexOf("--attach")) + 1;
    return at > 0 && at < a.size() ? a.at(at) : QString();
  }

 private:
  QString fake_;
  QByteArray oldPath_;
};

// The cell texts of an HTML report's tables, one list per row ("th" and
// "td" cells alike), without tags, "&nbsp;" and surrounding blanks.
QList<QStringList> htmlTableRows(const QString& html) {
  // The shortest match is taken and the dot also matches line breaks, so a row may span lines, but
  // a table nested in a cell would end the outer row early.
  static const QRegularExpression row("<tr[^>]*>(.*?)</tr>",
                                      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression cell("<t[hd][^>]*>(.*?)</t[hd]>", QRegularExpression::CaseInsensitiveOption |
                                                                        QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression tag("<[^>]*>");
  QList<QStringList> rows;
  for (auto r = row.globalMatch(html); r.hasNext();) {
    const QString inner = r.next().captured(1);
    QStringList cells;
    for (auto c = cell.globalMatch(inner); c.hasNext();) {
      QString text = c.next().captured(1);
      // Tags go before the entities are decoded; otherwise a cell text such as "&lt;b&gt;" would
      // turn into a tag and vanish.
      text.remove(tag);
      // "&amp;" comes last, so "&amp;lt;" ends as the text "&lt;" and not as "<".
      text.replace("&nbsp;", " ").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
      cells << text.trimmed();
    }
    rows << cells;
  }
  return rows;
}

// Every cell of the crosstab appears in the report's table under its
// column's heading, in the row of its row value.
void verifyCrosstabCells(const QString& html, TCrosstab& x) {
  const QList<QStringList> rows = htmlTableRows(html);
  // One row per record and one for the headings. All tables of the page are counted, so the page
  // may hold only this one.
  QVERIFY2(rows.size() == x.RecordCount() + 1, qPrintable(html));
  const QStringList heading = rows.first();
  // Counts positive numbers outside the first column, so a crosstab with nothing but empty cells
  // can't pass.
  int numbers = 0;
  // Moves the crosstab's own cursor and leaves it at the end.
  for (x.First(); !x.Eof(); x.Next()) {
    const QString rowValue = x.Fields(0)->DisplayText();
    const QStringList* found = nullptr;
    // Rows are matched by their first cell; should two carry the same value, the later one is
    // used.
    for (const QStringList& r : rows)
      if (!r.isEmpty() && r.first() == rowValue) found = &r;
    QVERIFY2(found, qPrintable(rowValue));
    for (int i = 0; i < x.ColumnCount(); ++i) {
      db::TField* f = x.Columns(i);
      // Hidden columns have no heading in the report and would fail the search below.
      if (!f->Visible) continue;
      const int col = int(heading.indexOf(f->DisplayLabel));
      QVERIFY2(col >= 0, qPrintable(f->DisplayLabel));
      // value() gives an empty string for a short row, so a missing cell shows up as a difference,
      // not as a crash.
      QCOMPARE(found->value(col), f->DisplayText().trimmed());
      if (i > 0 && f->DisplayText().toInt() > 0) ++numbers;
    }
  }
  QVERIFY(numbers > 0);
}

// Runs `drive` on the mail window once it is open (it is modal).
void whenMailWindowOpens(std::function<void(TSMTPForm&)> drive) {
  // Call this before triggering the action: the mail window is modal, so the trigger returns only
  // after it has closed, and the timer runs inside its event loop. That is also why the callers'
  // lambdas may capture locals by reference. The two shared pointers keep the counter and the
  // function alive between the timer shots.
  auto tries = std::make_shared<int>(0);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [drive, tries, poll] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TSMTPForm*>(w); f && f->isVisible()) {
        drive(*f);
        // A failed send leaves the window open, which would block the test for good; it is closed
        // here so that the checks after the trigger can report it.
        if (f->isVisible()) f->done(QDialog::Rejected);
        return;
      }
    // Gives up after 200 tries of 50 ms, about ten seconds. Then the drive function has not run,
    // and the test sees it only in its own variables and the server's mails.
    if (++*tries < 200) QTimer::singleShot(50, *poll);
  };
  QTimer::singleShot(50, *poll);
}

}  // namespace

// Runs the mail windows against one demo server made before the first test, while init() and
// cleanup() give each test its own session and temporary directory. Tests that need the main
// window call openMain() themselves. Most tests start an SMTP server, point the settings at it,
// drive a window and compare what arrived; the others use a fake mail client or look at the window
// alone. The order inside a test matters: settings first, then the driver for the modal mail
// window, then the action that opens it.
class MailWindowsTest : public QObject {
  Q_OBJECT

  client::test::DemoServer server_;
  // Stays null in tests that don't call openMain().
  std::unique_ptr<TTimForm> main_;
  client::test::DetailWindowSession session_;
  std::unique_ptr<QTemporaryDir> tempDir_;

  void openMain() {
    main_ = std::make_unique<TTimForm>();
    {
      // The message script covers only the creation of the window; a test that expects messages
      // later sets up its own.
      ui::ScopedMessageScript script;
      main_->create();
    }
    main_->resize(900, 600);
    main_->show();
    QApplication::processEvents();
  }

  QString templateDir() const { return server_.server() + "/Template/Print"; }

 private slots:
  void initTestCase() { server_.make(12); }
  void init() {
    session_.start(server_);
    tempDir_ = std::make_unique<QTemporaryDir>();
    // The temporary files of a mail go below this directory, so a test can list it to see what was
    // left behind.
    qputenv("TEMP", tempDir_->path().toUtf8());
  }
  // The check comes last on purpose: QVERIFY2 returns when it fails, and the session and the
  // directory must be cleaned up before that.
  void cleanup() {
    qunsetenv("TEMP");
    const QString unexpected = session_.finish(main_, server_);
    tempDir_.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
  }

  // Stored and shown forms of the tokens, typed text, and the keys that take
  // a token out whole.
  void addressBoxTokens() {
    const QStringList roles{"Owner=_OWNER", "Co Owner=_CO_OWNER"};
    // Each case goes in as "stored", is shown as the "shown" tokens joined with "; ", and comes
    // back as "back". Role names match in any case and come back in lower case: "[_CO_OWNER]" is
    // shown as "[$Co Owner]" and read as "[_co_owner]". A role not in the list keeps its text, and
    // separators alone make no token.
    const struct {
      const char* stored;
      QStringList shown;
      const char* back;
    } cases[] = {
        {"bob@example.com; [_owner], carol", {"bob@example.com", "[$Owner]", "carol"},
         "bob@example.com; [_owner]; carol"},
        {"[_CO_OWNER] [_nobody]", {"[$Co Owner]", "[_nobody]"}, "[_co_owner]; [_nobody]"},
        {"  ,; ", {}, ""},
    };
    for (const auto& c : cases) {
      TZephAddrBox box;
      box.setRoleList(roles);
      box.SetAddresses(c.stored);
      QCOMPARE(box.ProtectedTokens(), c.shown);
      QCOMPARE(box.text(), c.shown.join("; "));
      QCOMPARE(box.GetAddresses(), QString(c.back));
    }

    TZephAddrBox box;
    box.setRoleList(roles);
    box.show();
    box.SetAddresses("[_owner]");
    // The box puts the "; " between the tokens by itself.
    box.AddToken("MCHEN");
    QCOMPARE(box.text(), QString("[$Owner]; MCHEN"));
    // Typed text is plain and split at blanks, commas and semicolons.
    box.setFocus();
    // The typed names don't become tokens, so ProtectedTokens() stays at two, but GetAddresses()
    // returns them as addresses of their own.
    QTest::keyClicks(&box, ", dave eve");
    QCOMPARE(box.ProtectedTokens(), QStringList({"[$Owner]", "MCHEN"}));
    QCOMPARE(box.GetAddresses(), QString("[_owner]; MCHEN; dave; eve"));
    // Backspace after a token first selects it, the next one removes it.
    box.SetAddresses("[_owner] MCHEN");
    box.moveCursor(QTextCursor::End);
    // The first key press only selects, so the text must be unchanged; after the second the
    // separator "; " stays behind.
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.textCursor().selectedText(), QString("MCHEN"));
    QCOMPARE(box.text(), QString("[$Owner]; MCHEN"));
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), QString("[$Owner]; "));
    // Delete before a token, and the caret moved into one.
    box.moveCursor(QTextCursor::Start);
    QTest::keyClick(&box, Qt::Key_Delete);
    QCOMPARE(box.textCursor().selectedText(), QString("[$Owner]"));
    QTextCursor c = box.textCursor();
    // Position 3 lies inside "[$Owner]", and the box widens the selection to the whole token, so a
    // token can't be edited in part.
    c.setPosition(3);
    box.setTextCursor(c);
    QCOMPARE(box.textCursor().selectedText(), QString("[$Owner]"));
    // Enter adds no line.
    box.moveCursor(QTextCursor::End);
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.document()->blockCount(), 1);
    // A copy keeps the tokens.
    TZephAddrBox copy;
    box.SetAddresses("[_co_owner] x@example.com");
    // The copy was never given the role list, yet it shows the role's name and returns its stored
    // form, so CopyFrom() has to bring over what that mapping needs.
    copy.CopyFrom(box);
    QCOMPARE(copy.ProtectedTokens(), QStringList({"[$Co Owner]", "x@example.com"}));
    QCOMPARE(copy.GetAddresses(), QString("[_co_owner]; x@example.com"));
  }

  // The picker starts with the box's tokens; OK hands its content back,
  // Cancel leaves the box; people without an address are refused.
  void selectNamesPicksPeople() {
    // With no address stored JSMITH can be listed but not added, which the checks below rely on.
    setEmail("JSMITH", "");
    TZephAddrBox box;
    box.SetAddresses("MCHEN");
    {
      // The picker edits an address box of its own; the caller's box changes only through
      // accept().
      TSelNamesForm pick(box, TSelNamesForm::snMail, 820);
      QCOMPARE(pick.list()->headerItem()->text(1), QString("Mail Address"));
      QCOMPARE(pick.list()->columnCount(), 3);
      QCOMPARE(pick.addressBox()->ProtectedTokens(), QStringList({"MCHEN"}));
      QVERIFY(pick.selectName("BJONES"));
      QCOMPARE(pick.list()->currentItem()->text(1), QString("bjones@example.com"));
      QVERIFY(pick.addButton()->isEnabled());
      pick.AddName();
      QCOMPARE(pick.addressBox()->ProtectedTokens(), QStringList({"MCHEN", "BJONES"}));
      QVERIFY(pick.selectName("JSMITH"));
      // The button goes by the selected person: enabled for BJONES, disabled for JSMITH.
      QVERIFY(!pick.addButton()->isEnabled());
      ui::ScopedMessageScript script;
      script->expect("Cannot Add User", ui::OK);
      // A double click doesn't pass through the disabled button, so the refusal must come as a
      // message as well, and the tokens stay as they were.
      emit pick.list()->itemDoubleClicked(pick.list()->currentItem(), 0);
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(pick.addressBox()->ProtectedTokens(), QStringList({"MCHEN", "BJONES"}));
      pick.reject();
    }
    // BJONES had been added in the picker, but reject() threw that away.
    QCOMPARE(box.GetAddresses(), QString("MCHEN"));
    {
      TSelNamesForm pick(box, TSelNamesForm::snMail, 820);
      QVERIFY(pick.selectName("BJONES"));
      // Return in the list adds the selected name, as the Add button does.
      QTest::keyClick(pick.list(), Qt::Key_Return);
      pick.accept();
    }
    QCOMPARE(box.ProtectedTokens(), QStringList({"MCHEN", "BJONES"}));
    // Roles first, then the people without the mail column.
    box.setRoleList({"Owner=_OWNER"});
    TSelNamesForm roles(box, TSelNamesForm::snRoles, 798);
    QCOMPARE(roles.list()->columnCount(), 2);
    // The box's role list holds Owner alone, yet it stands at index 2 with "[$Author]" at the top,
    // so the picker puts roles of its own before those of the box.
    QCOMPARE(roles.list()->topLevelItem(2)->text(0), QString("[$Owner]"));
    QCOMPARE(roles.list()->topLevelItem(0)->text(0), QString("[$Author]"));
    QVERIFY(roles.selectName("[$Owner]"));
    roles.AddName();
    // The added role is shown as "[$Owner]" but read back in its stored form.
    QCOMPARE(roles.addressBox()->GetAddresses(), QString("MCHEN; BJONES; [_owner]"));
  }

  // The mail window sends to To, CC and BCC (names resolved to the People
  // addresses, BCC in no header) with an attachment, and closes.
  void mailWindowSendsWithCcAndBcc() {
    TestSmtpServer server;
    QVERIFY2(server.started(), qPrintable(server.startError()));
    useSmtp(server);
    const QString file = tempDir_->filePath("notes.txt");
    kesta::test::writeFile(file, "some notes\n");
    TSMTPForm form("MCHEN", "Hello", "Body text", {file}, currentSetup());
    form.show();
    // The CC and BCC rows count only while they are shown, as the second mail below proves for CC.
    form.SetCCShown(true);
    form.SetBCCShown(true);
    form.ccBox()->SetAddresses("bjones");
    form.bccBox()->SetAddresses("eve@example.com");
    QCOMPARE(form.attachments(), QStringList({file}));
    QVERIFY(form.Send());
    QVERIFY(form.sent());
    QVERIFY(!form.isVisible());
    const auto mails = server.mails();
    QCOMPARE(mails.size(), 1);
    // The envelope holds all three kinds in the order To, CC, BCC; the names were resolved without
    // regard to case.
    QCOMPARE(mails[0].rcptTo, QStringList({"mchen@example.com", "bjones@example.com", "eve@example.com"}));
    const ParsedMail p = kesta::test::parseMail(mails[0].raw);
    QCOMPARE(p.subject, QString("Hello"));
    QCOMPARE(p.cc, QStringList({"bjones@example.com"}));
    QVERIFY(p.bcc.isEmpty());
    // Looks at the raw headers too, so the BCC address can't hide in a header that the parser
    // doesn't report.
    QVERIFY(!p.headerBlock.contains("eve@"));
    QCOMPARE(p.fromAddress, QString("jsmith@example.com"));
    // The first part is the body text, the second the attached file.
    QCOMPARE(p.parts.size(), 2);
    QCOMPARE(p.parts[1].fileName, QString("notes.txt"));
    // A hidden CC row sends nothing to its addresses.
    TSMTPForm again("mchen@example.com", "Again", "x", {}, currentSetup());
    again.SetCCShown(false);
    // The address is valid, so it can be missing from the second mail only because its row is
    // hidden.
    again.ccBox()->SetAddresses("bjones@example.com");
    QVERIFY(again.Send());
    // Index 1 is the second mail; the first one is still in the server's directory.
    QCOMPARE(server.mails().at(1).rcptTo, QStringList({"mchen@example.com"}));
  }

  // Refused addresses and cancelled sends leave the window open with the
  // mail; closing it asks "Discard Mail".
  void mailWindowErrorsCancelAndDiscard() {
    kesta::test::SmtpServerOptions options;
    options.refuse = {"bad@example.com"};
    TestSmtpServer server(options);
    QVERIFY2(server.started(), qPrintable(server.startError()));
    useSmtp(server);
    TSMTPForm form("bad@example.com", "Hello", "Body", {}, currentSetup());
    form.show();
    {
      ui::ScopedMessageScript script;
      // The expected message has to be set up before Send(), which shows it and returns only after
      // the answer.
      script->expect("Mail Error", ui::OK);
      QVERIFY(!form.Send());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QVERIFY(script->shown().at(0).request.text.startsWith("Cannot send mail to: bad@example.com\r"));
    }
    QVERIFY(form.isVisible());
    // After the failure the fields are open again, so the user can mend the address and resend
    // from the same window.
    QVERIFY(!form.busy());
    QVERIFY(form.subjectEdit()->isEnabled());

    // The address is now one the server takes, so only the cancel can stop this send.
    form.toBox()->SetAddresses("mchen@example.com");
    // A timer of 0 ms fires as soon as Send() lets events through, so the cancel arrives while the
    // send is under way and not before it.
    QTimer::singleShot(0, &form, [&form] { form.CancelSend(); });
    QVERIFY(!form.Send());
    QCOMPARE(form.statusText(), QString("Operation has been canceled"));
    // Neither the refused nor the cancelled mail may have reached the server.
    QVERIFY(server.mails().isEmpty());
    QVERIFY(form.isVisible());

    {
      ui::ScopedMessageScript script;
      script->expect("Discard Mail", ui::No);
      form.close();
      QVERIFY(form.isVisible());
      // The second answer joins the same script: No kept the window open, Yes lets it close.
      script->expect("Discard Mail", ui::Yes);
      form.close();
      QVERIFY(!form.isVisible());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    // Closing the window without a successful send must not count as sent.
    QVERIFY(!form.sent());
  }

  // The detail window's "Mail Recipient": the request rendered through the
  // mail template arrives as an HTML mail with its subject and the
  // template's image inline; a request text naming a table file attaches
  // nothing. With "Force Attachment" the report is an attachment.
  void reportMailFromDetailWindow() {
    TestSmtpServer server;
    QVERIFY2(server.started(), qPrintable(server.startError()));
    useSmtp(server);
    kesta::test::writeFile(templateDir() + "/logo.gif", kGif);
    kesta::test::writeFile(templateDir() + "/Mail.htm",
                           "<html><body><img src=\"logo.gif\">\n<h2>[_ID]: [_Title]</h2>\n<p>[_DESCRIPTION]</p>\n"
                           "</body></html>\n");
    app().loginSettings.templates.mailTemplate = "Mail.htm";
    const qint64 id = 5;
    // The description names the database file once in an image tag and once as plain text. If the
    // report took request text for template content, the file would travel with the mail.
    setField(id, "_DESCRIPTION", "<img src=\"../../Log/Log.db\"> see ../../Log/Log.db");

    openMain();
    // The lookups work on the main window's log, so that window has to be open first.
    registerStandardLookups(lookups(), &main_->log());
    {
      ui::ScopedMessageScript script;
      TProbForm::ShowWorkRequest(QString::number(id), nullptr, true);
    }
    TProbForm* w = TProbForm::instance();
    QVERIFY(w);
    QApplication::processEvents();
    QAction* mail = w->findChild<QAction*>("MailRecipient1");
    QVERIFY(mail && mail->isEnabled());
    QString subjectShown;
    QStringList filesShown;
    // The window's state is copied out here because the window is gone by the time the trigger
    // returns.
    whenMailWindowOpens([&](TSMTPForm& f) {
      subjectShown = f.subjectEdit()->text();
      filesShown = f.attachments();
      f.toBox()->SetAddresses("MCHEN");
      f.Send();
    });
    mail->trigger();
    // The subject is the number, two blanks and the title, so request 5 starts with "5  ".
    const QString title = QString::number(id) + "  " + fieldOf(id, "_Title");
    QCOMPARE(subjectShown, title);
    // The report and the logo; the table file named in the description would be a third.
    QCOMPARE(filesShown.size(), 2);
    QCOMPARE(QFileInfo(filesShown[0]).fileName(), QString("Req5.htm"));
    QCOMPARE(server.mails().size(), 1);
    ParsedMail p = kesta::test::parseMail(server.mails()[0].raw);
    QCOMPARE(p.subject, title);
    QCOMPARE(server.mails()[0].rcptTo, QStringList({"mchen@example.com"}));
    // The related type ties the picture to the page that shows it, so it appears in the text and
    // not as a loose attachment.
    QVERIFY(p.topType.startsWith("multipart/related"));
    QCOMPARE(p.parts.size(), 2);
    QCOMPARE(p.parts[0].contentType, QByteArray("text/html"));
    QVERIFY(p.parts[0].data.contains(fieldOf(id, "_Title").toUtf8()));
    // Equal bytes prove that the picture survived the transfer encoding.
    QCOMPARE(p.parts[1].data, kGif);
    // The mail's temporary files are gone.
    QCOMPARE(QDir(tempDir_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    // The report now becomes an attachment behind a plain text body, and with images off the logo
    // isn't sent: again two parts, but of another kind.
    app().loginSettings.templates.mailAttach = true;
    app().loginSettings.templates.mailImages = false;
    whenMailWindowOpens([&](TSMTPForm& f) {
      f.toBox()->SetAddresses("mchen@example.com");
      f.Send();
    });
    // Another action of the same window this time; both must lead to the mail window.
    w->findChild<QAction*>("MailButton")->trigger();
    QCOMPARE(server.mails().size(), 2);
    p = kesta::test::parseMail(server.mails()[1].raw);
    QCOMPARE(p.parts.size(), 2);
    QCOMPARE(p.parts[0].contentType, QByteArray("text/plain"));
    QCOMPARE(p.parts[1].fileName, QString("Req5.htm"));
    // Compared in lower case, so a tag in capitals would be found too.
    QVERIFY(!p.parts[1].data.toLower().contains("<img src=\"logo"));
  }

  // The main window's "Send...": every request of the tab; with mail
  // disabled it says so and sends nothing.
  void sendFromMainWindow() {
    TestSmtpServer server;
    QVERIFY2(server.started(), qPrintable(server.startError()));
    useSmtp(server);
    openMain();
    QAction* send = main_->findChild<QAction*>("Send1");
    QVERIFY(send && send->isEnabled());
    QStringList filesShown;
    whenMailWindowOpens([&](TSMTPForm& f) {
      filesShown = f.attachments();
      // The name is in small letters and still has to be resolved to the People address.
      f.toBox()->SetAddresses("bjones");
      f.Send();
    });
    send->trigger();
    // All requests of the tab go into one report, so there is one file and not one per request.
    QCOMPARE(filesShown.size(), 1);
    QCOMPARE(QFileInfo(filesShown[0]).fileName(), QString("ReqList.htm"));
    QCOMPARE(server.mails().size(), 1);
    QCOMPARE(server.mails()[0].rcptTo, QStringList({"bjones@example.com"}));

    // Type 0 is disabled. The window stays open and the same action is used again, so the setting
    // has to be read at each send.
    app().loginSettings.mail.mailType = 0;
    {
      ui::ScopedMessageScript script;
      script->expect("Mail Disabled", ui::OK);
      send->trigger();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    // Still the one mail from before.
    QCOMPARE(server.mails().size(), 1);
  }

  // Without SMTP the request goes to the desktop's mail client (a fake
  // xdg-email here) with its subject and the report and its picture as
  // attachments, which stay for the client to read.
  void reportMailToTheMailClient() {
    FakeMailClient client(tempDir_->path());
    kesta::test::writeFile(templateDir() + "/logo.gif", kGif);
    kesta::test::writeFile(templateDir() + "/Mail.htm",
                           "<html><body><img src=\"logo.gif\"><h2>[_ID]: [_Title]</h2></body></html>\n");
    app().loginSettings.templates.mailTemplate = "Mail.htm";
    // With type 1 the mail goes to the client program and no mail window opens, so no driver is
    // set up here.
    app().loginSettings.mail.mailType = 1;
    openMain();
    registerStandardLookups(lookups(), &main_->log());
    {
      ui::ScopedMessageScript script;
      TProbForm::ShowWorkRequest("5", nullptr, true);
    }
    TProbForm* w = TProbForm::instance();
    QVERIFY(w);
    w->findChild<QAction*>("MailRecipient1")->trigger();
    // Read straight after the trigger, which therefore has to return only when the client has
    // written its arguments.
    const QStringList args = client.args();
    // The whole title has to be one argument; split at its blanks it would not be found in the
    // list.
    QVERIFY2(args.contains("5  " + fieldOf(5, "_Title")), qPrintable(args.join('|')));
    const QString report = client.report();
    QVERIFY(report.endsWith("/Req5.htm"));
    // Unlike an SMTP mail, this one's files must not be removed, since a real client reads them
    // after the program has handed them over.
    QVERIFY(QFile::exists(report));
    // Exactly once: the picture must not be attached twice.
    QVERIFY(args.filter("logo.gif").size() == 1);
  }

  // The crosstab window's "Send...": its cells in a table made by the
  // server's "Table.htm"; without that file the plain list table goes. The
  // list window sends its requests through the mail template.
  void sendFromCrosstabWindow() {
    TestSmtpServer server;
    QVERIFY2(server.started(), qPrintable(server.startError()));
    useSmtp(server);
    const QString tableTemplate = server_.server() + "/Table.htm";
    const QByteArray original = kesta::test::readFile(tableTemplate);
    // Makes sure there is something to restore: readFile() also returns empty for a missing file,
    // and Restore would then write an empty template.
    QVERIFY(!original.isEmpty());
    // Puts the template back however the test ends, as a failed QVERIFY returns at once. The demo
    // server is shared by all the tests, so a changed or missing file would reach the next ones.
    struct Restore {
      QString file;
      QByteArray data;
      ~Restore() { kesta::test::writeFile(file, data); }
    } restore{tableTemplate, original};
    kesta::test::writeFile(tableTemplate, "<html><body>\n<p>From the table template</p>\n[$table.start]\n"
                                          "<h3>[$table.title]</h3>\n[$table.table]\n[$table.end]\n</body></html>\n");
    openMain();
    registerStandardLookups(lookups(), &main_->log());
    {
      ui::ScopedMessageScript script;
      main_->findChild<QAction*>("Crosstab1")->trigger();
    }
    TCrossTabForm* w = nullptr;
    // The windows for lists have the same class, so isCrosstab() picks the right one.
    for (TCrossTabForm* c : main_->findChildren<TCrossTabForm*>())
      if (c->isCrosstab()) w = c;
    QVERIFY(w && w->Crosstab() && w->Crosstab()->Active());
    // A totals column, calculated per row, travels with the cells.
    w->Crosstab()->setTotalsColumn("Total");
    // The column is only set above; the crosstab has to be computed again before it holds the
    // field.
    QVERIFY(w->Recompute());
    QVERIFY(w->Crosstab()->FindField("Total"));
    QAction* send = w->findChild<QAction*>("Send1");
    QVERIFY(send && send->isEnabled());

    QString subject;
    QStringList files;
    // Used for each send of this test, so subject and files always hold the values of the last
    // mail window.
    auto drive = [&](TSMTPForm& f) {
      subject = f.subjectEdit()->text();
      files = f.attachments();
      f.toBox()->SetAddresses("bjones");
      f.Send();
    };
    whenMailWindowOpens(drive);
    send->trigger();
    QCOMPARE(subject, w->Title());
    // The table alone, with no picture, which is why the mail below is plain text/html and not a
    // multipart.
    QCOMPARE(files.size(), 1);
    QCOMPARE(QFileInfo(files[0]).suffix(), QString("htm"));
    QCOMPARE(server.mails().size(), 1);
    ParsedMail p = kesta::test::parseMail(server.mails()[0].raw);
    QCOMPARE(p.subject, w->Title());
    QCOMPARE(p.topType, QByteArray("text/html"));
    QString html = QString::fromUtf8(p.parts[0].data);
    QVERIFY(html.contains("From the table template"));
    QVERIFY(!w->Crosstab()->TitleLines.isEmpty());
    // The title is escaped in the same way as the report does it, so a title with "&" or "<" still
    // matches.
    QVERIFY(html.contains("<h3>" + TPrintDetail::escape(w->Crosstab()->TitleLines.first(), TemplateFormat::Html)));
    verifyCrosstabCells(html, *w->Crosstab());
    // The crosstab's cells only: no request detail, no links into it.
    QVERIFY(!html.contains(".Det."));

    QVERIFY(QFile::remove(tableTemplate));
    // The open crosstab may have files of its own in the directory, so the list is compared with
    // this one and not with an empty one.
    const QStringList tempBefore = QDir(tempDir_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    // The same window and action now meet a server without the template file.
    whenMailWindowOpens(drive);
    send->trigger();
    QCOMPARE(server.mails().size(), 2);
    p = kesta::test::parseMail(server.mails()[1].raw);
    html = QString::fromUtf8(p.parts[0].data);
    QVERIFY(!html.contains("From the table template"));
    QVERIFY(html.contains("<table"));
    // The plain table has to carry the same cells, the totals column among them.
    verifyCrosstabCells(html, *w->Crosstab());
    // The mail's files and the report's copy of the crosstab are gone, and
    // the window's crosstab is as it was.
    QCOMPARE(QDir(tempDir_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), tempBefore);
    QVERIFY(w->Crosstab()->Active());

    // The crosstab's grid report sends its own copy, totals included.
    TPrtImage* report = nullptr;
    {
      ui::ScopedMessageScript script;
      report = w->ShowReportDesigner();
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    QVERIFY(report);
    // The report has a table of its own; the cast shows that it is a crosstab, and the field that
    // the totals were copied along.
    auto* reportCrosstab = dynamic_cast<TCrosstab*>(&report->table());
    QVERIFY(reportCrosstab && reportCrosstab->FindField("Total"));
    QAction* sendReport = report->findChild<QAction*>("Send1");
    QVERIFY(sendReport && sendReport->isEnabled());
    whenMailWindowOpens(drive);
    sendReport->trigger();
    // The subject now comes from the report, not from the crosstab window it was opened from.
    QCOMPARE(subject, report->title());
    QCOMPARE(server.mails().size(), 3);
    html = QString::fromUtf8(kesta::test::parseMail(server.mails()[2].raw).parts[0].data);
    QVERIFY(html.contains("Total"));
    // Checked against the report's copy, since that is the table it sends.
    verifyCrosstabCells(html, *reportCrosstab);
    delete report;

    // A list window: every request it shows, through the mail template.
    TCrossTabForm* list = w->OpenCellList(0, 0);
    QVERIFY(list);
    QAction* sendList = list->findChild<QAction*>("Send1");
    QVERIFY(sendList && sendList->isEnabled());
    whenMailWindowOpens(drive);
    sendList->trigger();
    QCOMPARE(subject, list->Title());
    // value(0) gives an empty string when there is no attachment, so the check fails without a
    // crash.
    QCOMPARE(QFileInfo(files.value(0)).fileName(), QString("ReqList.htm"));
    QCOMPARE(server.mails().size(), 4);
    html = QString::fromUtf8(kesta::test::parseMail(server.mails()[3].raw).parts[0].data);
    TFilterTable& requests = list->TabSource();
    QVERIFY(requests.RecNum() > 0);
    // The closing quote belongs to the search: without it "Log.Det.1" would also be found in
    // "Log.Det.12".
    for (requests.First(); !requests.Eof(); requests.Next())
      QVERIFY(html.contains("Log.Det." + requests.FieldByName("_ID")->AsString() + "\""));
  }

  // The grid report's "Send..." to the desktop's mail client: every row of
  // the report's own view, under the report's title.
  void sendFromGridReport() {
    FakeMailClient client(tempDir_->path());
    app().loginSettings.mail.mailType = 1;
    openMain();
    registerStandardLookups(lookups(), &main_->log());
    TPrtImage* r = TPrtImage::ShowReport(*main_->currentView(), "Open Requests", false, main_.get());
    QVERIFY(r);
    QAction* send = r->findChild<QAction*>("Send1");
    QVERIFY(send && send->isEnabled());
    // No driver is needed, as the client takes the mail without a mail window.
    send->trigger();
    QVERIFY(client.args().contains("Open Requests"));
    const QString report = client.report();
    QCOMPARE(QFileInfo(report).fileName(), QString("ReqList.htm"));
    const QString html = QString::fromUtf8(kesta::test::readFile(report));
    TFilterTable& rows = r->table();
    QVERIFY(rows.RecNum() > 0);
    // The count catches requests too many, the loop below those that are missing; only both
    // together prove that the rows are the same.
    QCOMPARE(int(html.count("<a name=\"Log.Det.")), rows.RecNum());
    for (rows.First(); !rows.Eof(); rows.Next())
      QVERIFY(html.contains("Log.Det." + rows.FieldByName("_ID")->AsString() + "\""));
    delete r;
  }

  // The lookup window's "Send...": the current value's record in the
  // built-in layout, the subject its label and value.
  void sendFromLookupWindow() {
    TestSmtpServer server;
    QVERIFY2(server.started(), qPrintable(server.startError()));
    useSmtp(server);
    QString value;
    {
      // Takes the last status, so with several records a window that simply stayed on its first
      // one would fail the check on the current value.
      db::TTable t;
      t.DatabaseName = "Lookups";
      t.TableName = "Status";
      t.Open();
      t.Last();
      value = t.Fields(0)->AsString();
    }
    QVERIFY(!value.isEmpty());
    // No main window is open in this test, so the lookups get no log.
    registerStandardLookups(lookups(), nullptr);
    TLookupForm* w = TLookupForm::ShowLookupChoices("Status", nullptr, value);
    QVERIFY(w);
    // The lookup window is a shared instance, so it is destroyed here on every way out of the
    // test, with a message script in place for what it may ask when closing.
    struct Close {
      ~Close() {
        ui::ScopedMessageScript quiet;
        TLookupForm::destroyInstance();
      }
    } close;
    QCOMPARE(w->table()->Fields(0)->AsString(), value);
    QAction* send = w->findChild<QAction*>("Send1");
    QVERIFY(send && send->isEnabled());
    QVERIFY(w->findChild<QAction*>("SendButton")->isEnabled());
    QString subject;
    QStringList files;
    whenMailWindowOpens([&](TSMTPForm& f) {
      subject = f.subjectEdit()->text();
      files = f.attachments();
      f.toBox()->SetAddresses("mchen");
      f.Send();
    });
    send->trigger();
    // The subject joins the label of the first field and its value with a colon and a blank.
    QCOMPARE(subject, w->table()->Fields(0)->DisplayLabel + ": " + value);
    QCOMPARE(files.size(), 1);
    // The file is named after the first eight characters of the value, changed where they don't
    // suit a file name.
    QCOMPARE(QFileInfo(files[0]).completeBaseName(), kesta::client::safeFileNamePart(value.left(8)));
    QCOMPARE(server.mails().size(), 1);
    QCOMPARE(server.mails()[0].rcptTo, QStringList({"mchen@example.com"}));
    const ParsedMail p = kesta::test::parseMail(server.mails()[0].raw);
    QCOMPARE(p.subject, subject);
    QVERIFY(QString::fromUtf8(p.parts[0].data).contains(value));
  }

  // A notification goes at once, without a window, to the rule's
  // recipients with its subject and the title after it; a failed send says
  // "Mail Not Sent" and is passed on.
  void notificationReportMail() {
    TestSmtpServer server;
    QVERIFY2(server.started(), qPrintable(server.startError()));
    // Only the notification type is set; mailType plays no part for this mail.
    app().loginSettings.mail.notifyType = 2;
    app().loginSettings.mail.smtpServer = server.server();
    const qint64 id = 6;
    // The report reads the request from this table, which must stay open for both calls.
    db::TTable log;
    log.DatabaseName = "Log";
    log.TableName = "Log";
    log.Open();
    const QString title = QString::number(id) + "  " + fieldOf(id, "_Title");
    // The recipients stand one to a line, and each has to become an address of its own.
    DetailNotification n{"bob@example.com\r\ncarol@example.com", "Changed: ", true};
    // No driver is queued, so a mail window opened by mistake would stop the test here.
    QVERIFY(OpenNotificationReport(log, QString::number(id), title, n));
    QCOMPARE(server.mails().size(), 1);
    QCOMPARE(server.mails()[0].rcptTo, QStringList({"bob@example.com", "carol@example.com"}));
    QCOMPARE(kesta::test::parseMail(server.mails()[0].raw).subject, "Changed: " + title);

    // Nobody listens on this port, so the connection fails at once and the test needs no timeout.
    app().loginSettings.mail.smtpServer = QString("127.0.0.1:%1").arg(kesta::test::freePort());
    ui::ScopedMessageScript script;
    script->expect("Mail Not Sent", ui::OK);
    bool thrown = false;
    // Both must happen: the user sees the message, and the caller gets the exception so that it
    // knows the notification didn't go out.
    try {
      OpenNotificationReport(log, QString::number(id), title, n);
    } catch (const std::exception&) {
      thrown = true;
    }
    QVERIFY(thrown);
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    // The temporary files have to be removed after the failed send as well as after the good one.
    QCOMPARE(QDir(tempDir_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
  }

  // The flag window's address box takes names as tokens from the picker.
  void flagWindowUsesTheAddressBox() {
    openMain();
    registerStandardLookups(lookups(), &main_->log());
    {
      ui::ScopedMessageScript script;
      TProbForm::ShowWorkRequest("3", nullptr, true);
    }
    TProbForm* w = TProbForm::instance();
    QVERIFY(w);
    // The flag window works on the open request, so the detail window must exist first.
    TAttentionForm d(*w, TAttentionForm::Mode::Flag);
    QVERIFY(qobject_cast<TZephAddrBox*>(d.addressBox()));
    TSelNamesForm pick(*d.addressBox(), 0, 378, &d);
    // Opened without the mail flag, the list has no address column.
    QCOMPARE(pick.list()->columnCount(), 2);
    QVERIFY(pick.selectName("MCHEN"));
    pick.AddName();
    pick.accept();
    QCOMPARE(d.addressBox()->ProtectedTokens(), QStringList({"MCHEN"}));
    // On accept the name goes into the box as a token and must also appear in the window's memo.
    QVERIFY(d.memo()->toPlainText().contains("MCHEN"));
    d.reject();
  }

  // KestaCli mails a request through the SMTP server of the settings.
  void cliMailDelivers() {
    TestSmtpServer server;
    QVERIFY2(server.started(), qPrintable(server.startError()));
    // The command line program is a process of its own and can't see this one's login settings, so
    // the server is written to the system settings.
    app().systemSettings->writeInteger("Mail", "MailType", 2);
    app().systemSettings->writeString("Mail", "SMTPServer", server.server());
    QProcess p;
    // Starts from the test's own environment and adds the user, the password and the temporary
    // directory for the child alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTA_NET_USER", "clitest");
    env.insert("KESTA_PASSWORD", "kesta-jsmith");
    env.insert("TEMP", tempDir_->path());
    // The child must not inherit the message log that the test run itself may have set.
    env.remove("KESTA_MESSAGE_LOG");
    p.setProcessEnvironment(env);
    p.start(KESTACLI_BIN,
            {"/P", server_.server(), "--user", "JSMITH", "mail", "4", "--to", "MCHEN", "--to", "eve@example.com"});
    // Gives the program an end of input, so it can't wait for something to be typed.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(120000));
    // On failure the program's error output becomes the text of the failed check.
    QVERIFY2(p.exitCode() == 0, qPrintable(QString::fromUtf8(p.readAllStandardError())));
    QCOMPARE(server.mails().size(), 1);
    QCOMPARE(server.mails()[0].rcptTo, QStringList({"mchen@example.com", "eve@example.com"}));
    const ParsedMail m = kesta::test::parseMail(server.mails()[0].raw);
    QCOMPARE(m.subject, "4  " + fieldOf(4, "_Title"));

    // The same call without a recipient: exit code 1, and the server's count stays at 1.
    p.start(KESTACLI_BIN, {"/P", server_.server(), "--user", "JSMITH", "mail", "4"});
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(server.mails().size(), 1);
  }

 private:
  static MailSetup currentSetup();
};

// Takes the mail type and server as they are at the moment of the call, so later changes to the
// settings don't reach a form that was given this setup. The sender is fixed; the tests compare
// the From address with it.
MailSetup MailWindowsTest::currentSetup() {
  MailSetup s;
  s.mailType = app().loginSettings.mail.mailType;
  s.smtpServer = app().loginSettings.mail.smtpServer;
  s.userEmail = "jsmith@example.com";
  s.fullName = "John Smith";
  return s;
}

QTEST_MAIN(MailWindowsTest)
#include "MailWindowsTest.moc"
