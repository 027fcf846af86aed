// Notification rules on the real engine: rules and choices stored and read
// back, which saved request mails whom (through a fake sendmail that keeps
// each message), a real send through an SMTP server, the template's images
// and the report as an attachment, a failed send reported once while the
// save stands (once for a whole replace run too), the sender, the opt-outs
// and the refusal of a rule-set save that would undo another
// administrator's.
#include "RequestTestSupport.h"
#include "../mail/MailTestSupport.h"
#include "client/data/FilterTable.h"
#include "client/data/Notify.h"
#include "client/data/ReplaceRun.h"
#include "client/data/RequestSave.h"
#include "client/data/WorkData.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/msg/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/System.h"
#include "shared/TIniMemo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using namespace kesta;
using namespace kesta::client;

namespace {

// Who got which message: subject -> sorted recipients.
using Sent = std::map<QString, QStringList>;

class Notify : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  QString root;
  QString sysFile;
  QString mailDir;
  QByteArray oldPath;
  std::unique_ptr<engine::Session> session;
  std::unique_ptr<TWorkData> work;
  std::unique_ptr<TFilterTable> log;
  std::unique_ptr<TRequestEditor> editor;
  std::unique_ptr<TIniMemo> sys;
  QStringList traced;
  QObject traceWindow;
  // Every message box of a test is scripted; none may come unexpected.
  std::unique_ptr<ui::ScopedMessageScript> script;
  // The template settings of notifications.
  bool images = true;
  bool attach = false;

  void SetUp() override {
    static int argc = 1;
    static char name[] = "notify_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    root = tmp.path();
    test::makeServer(root);
    session = test::openSession(root, QStringLiteral("MCHEN"));
    db::setSession(session.get());
    setChangeLogEnvironment({[] { return QStringLiteral("MCHEN"); }, {}});
    test::addPeople(*session, {{"MCHEN", "mchen@example.com", 0},  {"JSMITH", "jsmith@example.com", 0},
                  {"BJONES", "bjones@example.com", 0}, {"OLD", "old@example.com", 1},
                  {"NOMAIL", "", 0}});
    // The notification template, with an image of the template directory
    // and one outside it that never travels.
    QDir().mkpath(root + "/templates");
    test::writeFile(root + "/templates/Notify.htm",
                    "<html><body><h1>[_Title]</h1><p>Request [_ID]</p><img src=\"logo.gif\">"
                    "<img src=\"../outside.gif\"></body></html>");
    test::writeFile(root + "/templates/logo.gif", gif());
    test::writeFile(root + "/outside.gif", gif());
    sysFile = root + "/KestaSys.ini";
    test::writeFile(sysFile, "[Settings]\n");
    sys = std::make_unique<TIniMemo>(sysFile);
    // sendmail: a script that keeps every message in a file of its own.
    mailDir = root + "/mails";
    QDir().mkpath(mailDir);
    QDir().mkpath(root + "/bin");
    test::writeFile(root + "/bin/sendmail",
                    QString("#!/bin/sh\ncat > \"%1/mail.$$.$(date +%s%N)\"\n").arg(mailDir).toUtf8());
    QFile::setPermissions(root + "/bin/sendmail", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    oldPath = qgetenv("PATH");
    qputenv("PATH", (root + "/bin:").toUtf8() + oldPath);
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());

    work = std::make_unique<TWorkData>();
    log = std::make_unique<TFilterTable>();
    log->DatabaseName = "Log";
    log->TableName = "Log";
    log->IDFieldName = "_ID";
    log->ScanOnOpen = false;
    log->AutoCalcFields = false;
    log->Open();
    keepOriginalValues(*log);
    editor = std::make_unique<TRequestEditor>(*work, *log);
    editor->user.userName = [] { return QStringLiteral("MCHEN"); };
    editor->user.isAdmin = [] { return true; };
    editor->user.mayEditRecords = [] { return true; };
    editor->user.mayDelete = [] { return true; };
    editor->checks = test::passingChecks();
    editor->checkNotifications = [this](db::TTable& t) { notificationCheck().Run(t, context()); };
    ui::setTraceWindow(&traceWindow, [this](const QString& line) { traced << line.section('\t', 1); });
    script = std::make_unique<ui::ScopedMessageScript>();
    notificationCheck().Invalidate();
    writeRules();
  }

  void TearDown() override {
    EXPECT_TRUE((*script)->satisfied()) << (*script)->report().toStdString();
    script.reset();
    ui::setTraceWindow(nullptr, {});
    editor.reset();
    log.reset();
    work.reset();
    setChangeLogEnvironment({});
    db::setSession(nullptr);
    session.reset();
    qputenv("PATH", oldPath);
  }

  NotifyContext context(const QString& user = "MCHEN") {
    NotifyContext c;
    c.systemSettings = sys.get();
    c.userName = user;
    c.fullName = "May Chen";
    c.templateFile = root + "/templates/Notify.htm";
    c.windowTitle = editor->CaptionText();
    c.credentialsFile = root + "/no-credentials.ini";
    c.images = images;
    c.attach = attach;
    return c;
  }

  // A one-pixel GIF.
  static QByteArray gif() {
    return QByteArray::fromHex(
        "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
  }

  // sendmail refuses every message (exit code 1) or keeps it.
  void sendmailFails(bool fails) {
    test::writeFile(root + "/bin/sendmail",
                    fails ? QByteArray("#!/bin/sh\ncat >/dev/null\nexit 1\n")
                          : QString("#!/bin/sh\ncat > \"%1/mail.$$.$(date +%s%N)\"\n").arg(mailDir).toUtf8());
    QFile::setPermissions(root + "/bin/sendmail", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // The rules of the tests:
  //   "High: "   priority 1 - High   to the owner, JSMITH and MCHEN (title appended)
  //   "Closed"   status Closed        to JSMITH, BJONES, an address, an unknown name, the partner
  //   "Alpha"    project Alpha        to BJONES and OLD (inactive)
  //   "Reassigned"  the owner changed  to the owner
  void writeRules() {
    TZephNotifications rules;
    TZephNotify* high = rules.Add();
    high->Subject = "High: ";
    high->setMailTo("[_OWNER]; JSMITH, MCHEN");
    high->Condition.AddValue("_PRIORITY", "1 - High");
    TZephNotify* closed = rules.Add();
    closed->Subject = "Closed";
    closed->AddTitle = false;
    closed->setMailTo("JSMITH;BJONES someone@example.org NOBODY [_CO_OWNER]");
    closed->Condition.AddValue("_STATUS", "Closed")->MatchWhole = true;
    TZephNotify* alpha = rules.Add();
    alpha->Subject = "Alpha";
    alpha->AddTitle = false;
    alpha->setMailTo("BJONES; OLD");
    alpha->Condition.AddValue("_Project", "Alpha");
    TZephNotify* moved = rules.Add();
    moved->Subject = "Reassigned";
    moved->AddTitle = false;
    moved->setMailTo("[_OWNER]");
    moved->Condition.AddValue("_OWNER", "")->Changed = TFilteritem::ChangedOnly;
    rules.Enabled = true;
    rules.SaveAll(*sys);
    TZephNotifications::BumpStamp(*sys);
  }

  // A new request saved with these values; its ID.
  qint64 save(const std::map<QString, QString>& values) {
    EXPECT_TRUE(editor->NewRecord());
    log->FieldByName("_Title")->setAsString("Printer jam");
    for (const auto& [field, value] : values) log->FieldByName(field)->setAsString(value);
    EXPECT_TRUE(editor->Save());
    return log->FieldByName("_ID")->AsLargeInt();
  }

  QList<test::ParsedMail> takeMails() {
    QList<test::ParsedMail> mails;
    QDir dir(mailDir);
    for (const QString& f : dir.entryList(QDir::Files, QDir::Name)) {
      mails << test::parseMail(test::readFile(dir.filePath(f)));
      dir.remove(f);
    }
    return mails;
  }

  Sent sent() {
    Sent s;
    for (const test::ParsedMail& m : takeMails()) {
      QStringList to = m.to;
      to.sort();
      s[m.subject] = to;
    }
    return s;
  }

  // The choices of one person, saved as the options page saves them.
  bool saveChoices(const QString& user, const std::function<void(TZephNotifications&)>& change,
                   bool mayEditRules = false, bool rulesChanged = false, std::optional<double> loadedStamp = {}) {
    TZephNotifications edited;
    const double stamp = TZephNotifications::ReadStamp(*sys);
    edited.LoadAll(*sys);
    change(edited);
    NotifyPageSave s;
    s.systemSettings = sys.get();
    s.userName = user;
    s.mayEditRules = mayEditRules;
    s.rulesChanged = rulesChanged;
    s.loadedStamp = loadedStamp.value_or(stamp);
    return SaveNotificationPage(s, edited);
  }
};

TEST(NotifyRule, RecipientsSubjectsAndIdsSurviveTheSettingsFile) {
  QTemporaryDir tmp;
  test::writeFile(tmp.path() + "/KestaSys.ini", "");
  TIniMemo ini(tmp.path() + "/KestaSys.ini");
  {
    TZephNotifications rules;
    TZephNotify* a = rules.Add();
    a->Subject = "  Changed:  ";
    a->setMailTo(" jsmith,,BJONES ;[_owner]  x@y.org; JSMITH ");
    a->Condition.AddValue("_STATUS", "Open");
    TZephNotify* b = rules.Add();
    b->Subject = "Second";
    b->AddTitle = false;
    EXPECT_NE(a->ID, b->ID);  // made within one clock tick, still two keys
    EXPECT_EQ(a->MailTo(), "jsmith; BJONES; [_owner]; x@y.org");
    rules.Enabled = true;
    rules.SaveAll(ini);
  }
  // A subject written by hand without the apostrophe, and a rule without ID.
  ini.writeString("Notify", "Count", "3");
  ini.writeString("Notify3", "Subject", "Plain");
  TZephNotifications loaded;
  loaded.LoadAll(ini);
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_TRUE(loaded.Enabled);
  EXPECT_EQ(loaded.Items(0)->Subject, "  Changed:  ");
  EXPECT_EQ(loaded.Items(0)->MailToList(), QStringList({"jsmith", "BJONES", "[_owner]", "x@y.org"}));
  EXPECT_EQ(loaded.Items(0)->Condition.Count(), 1);
  EXPECT_TRUE(loaded.Items(0)->AddTitle);
  EXPECT_FALSE(loaded.Items(1)->AddTitle);
  EXPECT_EQ(loaded.Items(2)->Subject, "Plain");
  EXPECT_FALSE(loaded.Items(2)->ID.isEmpty());
  // Fewer rules saved: the old sections go.
  loaded.Delete(2);
  loaded.Delete(1);
  loaded.SaveAll(ini);
  ini.refresh();
  EXPECT_FALSE(ini.sectionExists("Notify2"));
  EXPECT_FALSE(ini.sectionExists("Notify3"));
  EXPECT_EQ(ini.readInteger("Notify", "Count"), 1);
}

TEST(NotifyRule, ChoicesOfAPerson) {
  TZephNotifications rules;
  TZephNotify* a = rules.Add();
  TZephNotify* b = rules.Add();
  TIniMemo memo;
  a->Receive = false;
  rules.SaveUserChoices(memo);
  EXPECT_TRUE(memo.readBool("Notify", a->ID));
  EXPECT_FALSE(memo.valueExists("Notify", b->ID));
  // Switched off: only Active=0 is written, the earlier keys stay.
  rules.Active = false;
  a->Receive = true;
  rules.SaveUserChoices(memo);
  EXPECT_FALSE(memo.readBool("Notify", "Active", true));
  EXPECT_TRUE(memo.readBool("Notify", a->ID));
  // On again: the section is written afresh.
  rules.Active = true;
  rules.SaveUserChoices(memo);
  EXPECT_FALSE(memo.valueExists("Notify", a->ID));
  EXPECT_TRUE(memo.readBool("Notify", "Active", true));
  b->Receive = false;
  rules.SaveUserChoices(memo);
  rules.LoadUserChoices(memo);
  EXPECT_TRUE(a->Receive);
  EXPECT_FALSE(b->Receive);
  EXPECT_EQ(rules.ReceivingCount(), 1);
}

// Who gets mail for which saved request.
TEST_F(Notify, RulesMailTheRightPeopleForEachSave) {
  const struct Case {
    const char* name;
    std::map<QString, QString> values;
    std::map<QString, QStringList> expected;  // subject without the title -> recipients
  } cases[] = {
      {"no rule matches", {{"_PRIORITY", "3 - Normal"}, {"_Project", "Beta"}}, {}},
      {"owner and a named user; the saver never",
       {{"_PRIORITY", "1 - High"}, {"_OWNER", "BJONES"}},
       {{"High: ", {"bjones@example.com", "jsmith@example.com"}}}},
      {"the saver as owner gets nothing",
       {{"_PRIORITY", "1 - High"}, {"_OWNER", "MCHEN"}},
       {{"High: ", {"jsmith@example.com"}}}},
      {"an address, an unknown name and an empty partner",
       {{"_STATUS", "Closed"}, {"_CLOSED_BY", "MCHEN"}},
       {{"Closed", {"bjones@example.com", "jsmith@example.com", "someone@example.org"}}}},
      {"an address named by two rules gets the first rule only; inactive people still get mail",
       {{"_PRIORITY", "1 - High"}, {"_OWNER", "BJONES"}, {"_Project", "Alpha"}},
       {{"High: ", {"bjones@example.com", "jsmith@example.com"}}, {"Alpha", {"old@example.com"}}}},
      {"an owner without an address is dropped; who the first rule served, the second leaves out",
       {{"_PRIORITY", "1 - High"}, {"_OWNER", "NOMAIL"}, {"_STATUS", "Closed"}, {"_CLOSED_BY", "MCHEN"},
        {"_CO_OWNER", "OLD"}},
       {{"High: ", {"jsmith@example.com"}}, {"Closed", {"bjones@example.com", "old@example.com",
                                                        "someone@example.org"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    traced.clear();
    const qint64 id = save(c.values);
    Sent expected;
    for (const auto& [subject, to] : c.expected)
      expected[subject == "High: " ? subject + QString::number(id) + "  Printer jam" : subject] = to;
    EXPECT_EQ(sent(), expected);
    EXPECT_TRUE(traced.contains("Check Notifications\tWork Request " + QString::number(id)));
    EXPECT_EQ(traced.filter("Check Notify\t").size(), 4);
    if (c.expected.empty()) {
      EXPECT_TRUE(traced.filter("Notify Match").isEmpty());
    }
  }
}

// A "changed" condition compares with the request as its edit began.
TEST_F(Notify, AChangedConditionSeesWhatTheSaveChanged) {
  const qint64 id = save({{"_OWNER", "JSMITH"}});
  EXPECT_EQ(sent(), (Sent{{"Reassigned", {"jsmith@example.com"}}}));
  ASSERT_TRUE(log->FindKey({engine::Value(static_cast<long long>(id))}));
  ASSERT_TRUE(editor->Edit());
  log->FieldByName("_Title")->setAsString("Printer still jammed");
  ASSERT_TRUE(editor->Save());
  EXPECT_EQ(sent(), Sent{});
  ASSERT_TRUE(editor->Edit());
  log->FieldByName("_OWNER")->setAsString("BJONES");
  ASSERT_TRUE(editor->Save());
  EXPECT_EQ(sent(), (Sent{{"Reassigned", {"bjones@example.com"}}}));
}

TEST_F(Notify, TheMailComesFromTheUserWithTheRenderedRequest) {
  images = false;
  test::TestSmtpServer server;
  ASSERT_TRUE(server.started()) << server.startError().toStdString();
  sys->writeStrings("Mail", {{"NotifyType", "2"}, {"SMTPServer", server.server()}});
  const qint64 id = save({{"_PRIORITY", "1 - High"}, {"_OWNER", "BJONES"}});
  const auto mails = server.mails();
  ASSERT_EQ(mails.size(), 1);
  EXPECT_EQ(mails[0].mailFrom, "mchen@example.com");
  QStringList rcpt = mails[0].rcptTo;
  rcpt.sort();
  EXPECT_EQ(rcpt, QStringList({"bjones@example.com", "jsmith@example.com"}));
  const test::ParsedMail m = test::parseMail(mails[0].raw);
  EXPECT_EQ(m.fromName, "May Chen");
  EXPECT_EQ(m.subject, "High: " + QString::number(id) + "  Printer jam");
  ASSERT_FALSE(m.parts.isEmpty());
  EXPECT_EQ(m.parts[0].contentType, "text/html");
  const QString body = QString::fromUtf8(m.parts[0].data);
  EXPECT_TRUE(body.contains("<h1>Printer jam</h1>")) << body.toStdString();
  EXPECT_TRUE(body.contains("Request " + QString::number(id)));
  EXPECT_FALSE(body.contains("<img"));
}

// The template settings of notifications: the template's own image inline in
// the HTML message, or no image at all, or the report and its image as
// attachments beside a one-blank body; by sendmail and by SMTP.
TEST_F(Notify, ImagesAndAttachmentFollowTheTemplateSettings) {
  test::TestSmtpServer server;
  ASSERT_TRUE(server.started()) << server.startError().toStdString();
  const QByteArray logo = gif();
  const struct Case {
    const char* name;
    bool images, attach, smtp;
  } cases[] = {
      {"images inline, by sendmail", true, false, false},
      {"images inline, by SMTP", true, false, true},
      {"no images", false, false, false},
      {"the report as an attachment with its image", true, true, true},
      {"the report as an attachment without images", false, true, false},
  };
  int smtpSeen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    images = c.images;
    attach = c.attach;
    sys->writeStrings("Mail", {{"NotifyType", c.smtp ? "2" : "1"}, {"SMTPServer", server.server()}});
    const qint64 id = save({{"_PRIORITY", "1 - High"}, {"_OWNER", "BJONES"}});
    QList<test::ParsedMail> mails;
    if (c.smtp) {
      const auto received = server.mails();
      ASSERT_EQ(received.size(), smtpSeen + 1);
      mails << test::parseMail(received.last().raw);
      ++smtpSeen;
    } else {
      mails = takeMails();
    }
    ASSERT_EQ(mails.size(), 1);
    const test::ParsedMail& m = mails[0];
    EXPECT_EQ(m.subject, "High: " + QString::number(id) + "  Printer jam");
    const test::MailPart* html = nullptr;
    QList<const test::MailPart*> gifs;
    for (const test::MailPart& p : m.parts) {
      if (p.contentType == "text/html") html = &p;
      if (p.contentType == "image/gif") gifs << &p;
    }
    ASSERT_NE(html, nullptr);
    const QString body = QString::fromUtf8(html->data);
    EXPECT_TRUE(body.contains("<h1>Printer jam</h1>")) << body.toStdString();
    // Only the image of the template directory ever travels.
    ASSERT_EQ(gifs.size(), c.images ? 1 : 0);
    if (c.images) {
      EXPECT_EQ(gifs[0]->data, logo);
    } else {
      EXPECT_FALSE(body.contains("<img", Qt::CaseInsensitive)) << body.toStdString();
    }
    if (c.attach) {
      // A one-blank text and the report as a file of its own.
      EXPECT_EQ(html->fileName, "Req" + QString::number(id) + ".htm");
      ASSERT_FALSE(m.parts.isEmpty());
      EXPECT_EQ(m.parts[0].contentType, "text/plain");
      EXPECT_EQ(m.parts[0].data.trimmed(), "");
      if (c.images) {
        EXPECT_EQ(gifs[0]->fileName, "logo.gif");
      }
    } else {
      EXPECT_TRUE(html->fileName.isEmpty());
      if (c.images) {
        // Inline: the report's tag names the image's part.
        ASSERT_FALSE(gifs[0]->contentId.isEmpty());
        EXPECT_TRUE(body.contains("src=\"cid:" + gifs[0]->contentId + "\"")) << body.toStdString();
      }
    }
  }
  // Nothing is left in the temporary directory.
  const QString mine = QStringLiteral("KestaMail-%1-*").arg(QCoreApplication::applicationPid());
  EXPECT_TRUE(QDir(os::temporaryDirectory()).entryList({mine}, QDir::Dirs).isEmpty());
}

TEST_F(Notify, AFailedSendIsReportedOnceAndTheSaveStands) {
  sys->writeStrings("Mail", {{"NotifyType", "2"}, {"SMTPServer", QString("127.0.0.1:%1").arg(test::freePort())}});
  (*script)->expect("Mail Not Sent", ui::OK);
  // Two rules match: one message box.
  const qint64 id = save({{"_PRIORITY", "1 - High"}, {"_OWNER", "BJONES"}, {"_Project", "Alpha"}});
  EXPECT_TRUE((*script)->satisfied()) << (*script)->report().toStdString();
  EXPECT_EQ(log->State(), db::TDataSetState::Browse);
  auto check = session->database("Log").openTable("Log");
  ASSERT_TRUE(check->findKey({engine::Value(static_cast<long long>(id))}));
  EXPECT_EQ(check->value("_PRIORITY").asString(), "1 - High");
  EXPECT_GE(traced.filter("Not sent").size(), 2);
  // Mail switched off: said once, nothing sent.
  sys->writeString("Mail", "NotifyType", "0");
  (*script)->expect("Mail Disabled", ui::OK);
  save({{"_PRIORITY", "1 - High"}, {"_OWNER", "BJONES"}, {"_Project", "Alpha"}});
  EXPECT_TRUE((*script)->satisfied()) << (*script)->report().toStdString();
  EXPECT_TRUE(takeMails().isEmpty());
}

// A replace saves many requests: each one runs the rules, and what could not
// be sent is told once for the whole run, each failure traced.
TEST_F(Notify, AReplaceRunMailsForEachRequestAndReportsFailuresOnce) {
  std::vector<qint64> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(save({{"_PRIORITY", "3 - Normal"}, {"_OWNER", "BJONES"}}));
  takeMails();
  const auto replace = [&](const QString& from, const QString& to) {
    TReplaceRun run(*editor);
    run.fieldName = "_PRIORITY";
    run.search.text = from;
    run.replaceWith = to;
    TNotifyReportScope notices;
    const ReplaceSummary s = run.Run(ids);
    EXPECT_EQ(s.replaced, 3) << s.text().toStdString();
    notices.Report();
  };
  // sendmail fails: one message for the run, three failures traced.
  sendmailFails(true);
  traced.clear();
  (*script)->expect("Mail Not Sent", ui::OK);
  replace("3 - Normal", "1 - High");
  EXPECT_TRUE((*script)->satisfied()) << (*script)->report().toStdString();
  ASSERT_EQ((*script)->shown().size(), 1u);
  EXPECT_TRUE((*script)->shown()[0].request.text.contains("3 notifications could not be sent."))
      << (*script)->shown()[0].request.text.toStdString();
  EXPECT_EQ(traced.filter(QRegularExpression("^Notify\tNot sent: High: ")).size(), 3) << traced.join("\n").toStdString();
  EXPECT_TRUE(takeMails().isEmpty());
  // sendmail works: three mails, no message.
  sendmailFails(false);
  replace("1 - High", "3 - Normal");
  replace("3 - Normal", "1 - High");
  QStringList subjects;
  for (const test::ParsedMail& m : takeMails()) subjects << m.subject;
  subjects.sort();
  QStringList expected;
  for (qint64 id : ids) expected << "High: " + QString::number(id) + "  Printer jam";
  expected.sort();
  EXPECT_EQ(subjects, expected);
  EXPECT_EQ((*script)->shown().size(), 1u);
}

TEST_F(Notify, TheSenderIsTheUsersAddressElseTheOneForAllUsers) {
  sys->writeString("Mail", "SenderAddress", "kesta@example.com");
  editor->user.userName = [] { return QStringLiteral("NOMAIL"); };
  editor->checkNotifications = [this](db::TTable& t) { notificationCheck().Run(t, context("NOMAIL")); };
  save({{"_PRIORITY", "1 - High"}, {"_OWNER", "BJONES"}});
  auto mails = takeMails();
  ASSERT_EQ(mails.size(), 1);
  EXPECT_EQ(mails[0].fromAddress, "kesta@example.com");
  EXPECT_EQ(mails[0].fromName, "May Chen");
  // Neither: the user is told, once.
  sys->writeString("Mail", "SenderAddress", "");
  (*script)->expect("Mail Not Sent", ui::OK);
  save({{"_PRIORITY", "1 - High"}, {"_OWNER", "BJONES"}, {"_Project", "Alpha"}});
  EXPECT_TRUE((*script)->satisfied()) << (*script)->report().toStdString();
  ASSERT_EQ((*script)->shown().size(), 1u);
  EXPECT_TRUE((*script)->shown()[0].request.text.contains("no mail address to send from"));
  EXPECT_TRUE(takeMails().isEmpty());
}

TEST_F(Notify, OptOutsApplyAtOnceAndEvenWithEveryRuleUnchecked) {
  const QString high = "High: ";
  auto subjects = [&] {
    QStringList to;
    for (const auto& [s, r] : sent()) to += r;
    to.sort();
    return to;
  };
  // JSMITH does not want the "High" rule (without the right to edit rules).
  ASSERT_TRUE(saveChoices("JSMITH", [](TZephNotifications& r) { r.Items(0)->Receive = false; }));
  save({{"_PRIORITY", "1 - High"}, {"_OWNER", "BJONES"}});
  EXPECT_EQ(subjects(), QStringList({"bjones@example.com"}));
  // BJONES unchecks every rule: opted out of all of them.
  ASSERT_TRUE(saveChoices("BJONES", [](TZephNotifications& r) {
    for (int i = 0; i < r.Count(); ++i) r.Items(i)->Receive = false;
  }));
  save({{"_PRIORITY", "1 - High"}, {"_OWNER", "BJONES"}, {"_Project", "Alpha"}});
  EXPECT_EQ(subjects(), QStringList({"old@example.com"}));
  // JSMITH switches receiving off: no mail at all, not even from "Closed".
  ASSERT_TRUE(saveChoices("JSMITH", [](TZephNotifications& r) { r.Active = false; }));
  save({{"_STATUS", "Closed"}, {"_CLOSED_BY", "MCHEN"}});
  EXPECT_EQ(subjects(), QStringList({"someone@example.org"}));
  // Another client's choice reaches this one through the stamp.
  TIniMemo memo;
  memo.writeBool("Notify", "Active", true);
  auto p = session->database("Lookups").openTable("People");
  ASSERT_TRUE(p->findKey({engine::Value(std::string("JSMITH"))}));
  p->edit();
  p->setValue("_Settings", engine::Value(memo.lines().join("\r\n").toStdString()));
  p->post();
  save({{"_STATUS", "Closed"}, {"_CLOSED_BY", "MCHEN"}});
  EXPECT_EQ(subjects(), QStringList({"someone@example.org"}));  // stamp unchanged: not seen yet
  TZephNotifications::BumpStamp(*sys);
  save({{"_STATUS", "Closed"}, {"_CLOSED_BY", "MCHEN"}});
  EXPECT_EQ(subjects(), QStringList({"jsmith@example.com", "someone@example.org"}));
}

TEST_F(Notify, SavingTheRulesNeedsTheRightAndTheStampAsLoaded) {
  const auto subjectsInFile = [&] {
    TZephNotifications r;
    r.LoadAll(*sys);
    QStringList s;
    for (int i = 0; i < r.Count(); ++i) s << r.Items(i)->Subject;
    return s;
  };
  const QStringList before = subjectsInFile();
  // Without the edit-rules right only the user's own choices are written.
  ASSERT_TRUE(saveChoices(
      "JSMITH",
      [](TZephNotifications& r) {
        r.Items(0)->Subject = "Hijacked";
        r.Enabled = false;
        r.Items(1)->Receive = false;
      },
      false, true));
  EXPECT_EQ(subjectsInFile(), before);
  sys->refresh();
  EXPECT_TRUE(sys->readBool("Notify", "Enabled"));
  // An administrator who switched their own receiving off still saves the rules.
  ASSERT_TRUE(saveChoices(
      "BJONES",
      [](TZephNotifications& r) {
        r.Items(0)->Subject = "Urgent: ";
        r.Active = false;
      },
      true, true));
  EXPECT_EQ(subjectsInFile(), QStringList({"Urgent: ", "Closed", "Alpha", "Reassigned"}));
  // A page loaded before another administrator's save is refused.
  const double stale = TZephNotifications::ReadStamp(*sys);
  ASSERT_TRUE(saveChoices("MCHEN", [](TZephNotifications& r) { r.Items(2)->Subject = "Alpha project"; }, true, true));
  (*script)->expect("Notification Rules Changed", ui::OK);
  EXPECT_FALSE(saveChoices(
      "BJONES", [](TZephNotifications& r) { r.Delete(0); }, true, true, stale));
  EXPECT_TRUE((*script)->satisfied()) << (*script)->report().toStdString();
  EXPECT_EQ(subjectsInFile(), QStringList({"Urgent: ", "Closed", "Alpha project", "Reassigned"}));
}

TEST_F(Notify, SwitchedOffSendsNothing) {
  sys->writeString("Notify", "Enabled", "0");
  TZephNotifications::BumpStamp(*sys);
  save({{"_PRIORITY", "1 - High"}, {"_OWNER", "BJONES"}});
  EXPECT_TRUE(takeMails().isEmpty());
  EXPECT_TRUE(traced.filter("Check Notify\t").isEmpty());
}

}  // namespace
