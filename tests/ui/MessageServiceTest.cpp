// The message service: the button-set rule, the log service of scripted
// whole-program runs, the console service, the scripted service of tests.

#include "platform/msg/MessageServices.h"
#include "platform/ui/DialogMessageService.h"
#include "platform/msg/ScriptedMessageService.h"
#include "tests/ui/UiTests.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace kesta::ui::test {

namespace {

// Sets or clears an environment variable for the life of a scope.
class EnvVar {
 public:
  // The initialisers read the old state before the body overwrites it, so two of these on one
  // variable can be nested: each restores what it found.
  EnvVar(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  // A variable that was not set before is removed, not set to an empty value, because code that
  // asks whether it is set would see a difference.
  ~EnvVar() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests here pass string
  // literals.
  const char* name_;
  // Tells a variable that was set but empty from one that was not set, since old_ is empty in both
  // cases.
  bool had_;
  QByteArray old_;
};

// A file that cannot be opened gives an empty list, while an empty file gives a list with one
// empty string, because split() keeps empty parts.
QStringList readLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QString all = QString::fromUtf8(f.readAll());
  // Removes just the end of the last line, which split() would otherwise turn into an extra empty
  // entry. Text ending in two line feeds still yields a final empty string, so a blank record
  // shows up in a comparison.
  if (all.endsWith(u'\n')) all.chop(1);
  return all.split(u'\n');
}

// The names come out in the order of the loop, not in the order of the request: Yes | Cancel gives
// "Cancel|Yes".
QString buttonsText(MsgButtons b) {
  QStringList names;
  for (MsgButton one : {OK, Cancel, Yes, No, Help})
    if (b & one) names << buttonName(one);
  return names.join(u'|');
}

}  // namespace

// QtTest calls init() and cleanup() around every test function and every data row, so a service
// installed by one test does not reach the next.
class MessageServiceTest : public QObject {
  Q_OBJECT

 private slots:
  // With no service installed, messageService() makes its own choice from the environment, which
  // automaticChoice and the log tests depend on.
  void init() { setMessageService(nullptr); }
  void cleanup() { setMessageService(nullptr); }

  // The rows fix this rule: Yes brings No with it and drops OK, Cancel is kept, and without Yes a
  // Cancel gives OK and Cancel. Help is added to whatever results. The fallback is Cancel if
  // shown, else No if shown, else OK.
  void buttonSetRule_data() {
    QTest::addColumn<unsigned>("requested");
    QTest::addColumn<unsigned>("shown");
    QTest::addColumn<unsigned>("fallback");
    QTest::newRow("nothing") << 0u << unsigned(OK) << unsigned(OK);
    QTest::newRow("OK") << unsigned(OK) << unsigned(OK) << unsigned(OK);
    QTest::newRow("Yes") << unsigned(Yes) << unsigned(Yes | No) << unsigned(No);
    QTest::newRow("No") << unsigned(No) << unsigned(Yes | No) << unsigned(No);
    QTest::newRow("OK Yes") << unsigned(OK | Yes) << unsigned(Yes | No) << unsigned(No);
    QTest::newRow("Cancel") << unsigned(Cancel) << unsigned(OK | Cancel) << unsigned(Cancel);
    // No alone becomes Yes and No, but together with Cancel and without Yes it gives way to OK and
    // Cancel.
    QTest::newRow("No Cancel") << unsigned(No | Cancel) << unsigned(OK | Cancel) << unsigned(Cancel);
    QTest::newRow("Yes Cancel") << unsigned(Yes | Cancel) << unsigned(Yes | No | Cancel)
                                << unsigned(Cancel);
    QTest::newRow("Yes No Cancel")
        << unsigned(Yes | No | Cancel) << unsigned(Yes | No | Cancel) << unsigned(Cancel);
    // Help does not count as an answer button, so the box still gets the OK that an empty request
    // gets.
    QTest::newRow("Help alone") << unsigned(Help) << unsigned(OK | Help) << unsigned(OK);
    QTest::newRow("Yes No Help") << unsigned(Yes | No | Help) << unsigned(Yes | No | Help)
                                 << unsigned(No);
    QTest::newRow("OK Cancel Help")
        << unsigned(OK | Cancel | Help) << unsigned(OK | Cancel | Help) << unsigned(Cancel);
    QTest::newRow("all") << unsigned(OK | Cancel | Yes | No | Help)
                         << unsigned(Yes | No | Cancel | Help) << unsigned(Cancel);
  }
  // Compares names instead of numbers so that a failure prints readable sets. The fallback is
  // taken from the effective set, not the requested one: a request for Yes alone falls back to No,
  // which the caller never named.
  void buttonSetRule() {
    QFETCH(unsigned, requested);
    QFETCH(unsigned, shown);
    QFETCH(unsigned, fallback);
    QCOMPARE(buttonsText(effectiveButtons(requested)), buttonsText(shown));
    QCOMPARE(buttonName(fallbackButton(effectiveButtons(requested))),
             buttonName(MsgButton(fallback)));
  }

  // The round trip must hold in any letter case, since answers reach the log service as text typed
  // into a variable.
  void buttonNames() {
    for (MsgButton b : {OK, Cancel, Yes, No, Help}) {
      QCOMPARE(buttonFromName(buttonName(b)), b);
      QCOMPARE(buttonFromName(buttonName(b).toLower()), b);
      QCOMPARE(buttonFromName(buttonName(b).toUpper()), b);
    }
    QCOMPARE(buttonName(OK), QStringLiteral("OK"));
    // An unknown name and a null string both give NoButton, so a caller can tell them from the
    // five real buttons.
    QCOMPARE(buttonFromName(QStringLiteral("Maybe")), NoButton);
    QCOMPARE(buttonFromName(QString()), NoButton);
  }

  // CR LF has to count as one break. Replacing each CR by itself would turn "a\r\nb" into
  // "a\n\nb", which the second row rules out.
  void lineBreaks_data() {
    QTest::addColumn<QString>("programText");
    QTest::addColumn<QString>("shown");
    QTest::newRow("CR") << "a\rb" << "a\nb";
    QTest::newRow("CR LF") << "a\r\nb" << "a\nb";
    QTest::newRow("two CR") << "a\r\rb" << "a\n\nb";
    QTest::newRow("two CR LF") << "a\r\n\r\nb" << "a\n\nb";
    QTest::newRow("LF") << "a\nb" << "a\nb";
    QTest::newRow("trailing") << "a\r" << "a\n";
    QTest::newRow("tab and ampersand kept") << "a\t&b" << "a\t&b";
  }
  void lineBreaks() {
    QFETCH(QString, programText);
    QFETCH(QString, shown);
    QCOMPARE(displayText(programText), shown);
  }

  // The automatic choice follows the environment and the application.
  void automaticChoice() {
    // Holds only if the test program itself was started without KESTA_MESSAGE_LOG, since init()
    // clears the service but not the environment.
    QVERIFY(dynamic_cast<DialogMessageService*>(&messageService()));
    QTemporaryDir dir;
    {
      EnvVar log("KESTA_MESSAGE_LOG", QFile::encodeName(dir.filePath("one.log")));
      auto* first = dynamic_cast<LogMessageService*>(&messageService());
      QVERIFY(first);
      QCOMPARE(first->logFile(), dir.filePath("one.log"));
      // Shadows the first value in the same scope. The choice has to be made anew for the new
      // path, so the pointer first is not used after this. On leaving the scope this object
      // restores one.log, then the first one restores the original state.
      EnvVar other("KESTA_MESSAGE_LOG", QFile::encodeName(dir.filePath("two.log")));
      auto* second = dynamic_cast<LogMessageService*>(&messageService());
      QVERIFY(second);
      QCOMPARE(second->logFile(), dir.filePath("two.log"));
    }
    // With the variable gone the choice goes back to the dialogs, so the log service does not
    // stick once chosen.
    QVERIFY(dynamic_cast<DialogMessageService*>(&messageService()));
  }

  // A scripted whole-program run: every box, form and question is one line
  // of the log, answered from the list in order and then by the fallback.
  void logServiceEndToEnd() {
    QTemporaryDir dir;
    const QString path = dir.filePath("messages.log");
    {
      // Puts a line in the file beforehand; finding it first in the result shows that the service
      // appends and does not truncate.
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("earlier run\n");
    }
    EnvVar log("KESTA_MESSAGE_LOG", QFile::encodeName(path));
    // Six answers, used one per question. Blanks around a name and its letter case do not matter:
    // " Yes" and " no " answer the first two questions, Help goes to the error form, Bogus and OK
    // are replaced by fallbacks, and help answers the box that has Help.
    EnvVar answers("KESTA_MESSAGE_ANSWERS", " Yes, no ,Help,Bogus,OK,help");

    QCOMPARE(messageBox("Database Engine Error",
                        "You must install the client.\r\rWould you like to install it now?\r\r",
                        MsgIcon::Error, Yes | No),
             Yes);
    // Starts as true so that the comparison below notices a service that clears the flag when it
    // answers from the list.
    bool flag = true;
    QCOMPARE(threeWayQuestion("Confirm Delete Record", "Make it inactive\ror delete it.",
                              "Make Inactive", 0, &flag, "Always", "Delete"),
             No);
    QCOMPARE(flag, true);
    // Help on a form opens help and leaves it open: not an answer, so OK.
    errorForm("Login Error", "Bad\tpassword\r", 12);
    // Unknown name: Cancel where the box has it.
    QCOMPARE(messageBox("Question", "q", MsgIcon::Question, Yes | No | Cancel), Cancel);
    // OK is not a button of a Yes/No box: No.
    QCOMPARE(messageBox("Warn", "w", MsgIcon::Warning, Yes | No), No);
    // Help ends a box that has it.
    QCOMPARE(messageBox("With Help", "h", MsgIcon::Information, OK | Help), Help);
    // The list is used up.
    QCOMPARE(messageBox("A", "", MsgIcon::Information, OK), OK);
    // Only Yes is asked for, but the box shows Yes and No, so the fallback is No.
    QCOMPARE(messageBox("B", "", MsgIcon::Custom, Yes), No);
    QCOMPARE(messageBox("C", "", MsgIcon::Information, Cancel), Cancel);
    // Called without captions or a flag; the three-way question has a Cancel button, which is its
    // fallback.
    QCOMPARE(threeWayQuestion("D", "d"), Cancel);

    // One line holds caption, text and answer, separated by tabs. A CR or tab inside the text is
    // written as a backslash and a letter, which keeps each record on one line with three fields.
    // An empty text leaves two tabs side by side. The three-way question logs No, not its caption
    // "Delete".
    const QStringList expected = {
        "earlier run",
        "Database Engine Error\tYou must install the client.\\r\\rWould you like to install it "
        "now?\\r\\r\tYes",
        "Confirm Delete Record\tMake it inactive\\ror delete it.\tNo",
        "Login Error\tBad\\tpassword\\r\tOK",
        "Question\tq\tCancel",
        "Warn\tw\tNo",
        "With Help\th\tHelp",
        "A\t\tOK",
        "B\t\tNo",
        "C\t\tCancel",
        "D\td\tCancel",
    };
    QCOMPARE(readLines(path), expected);
  }

  // Several processes append to one log file; no line is torn or lost.
  void logSharedByProcesses() {
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.log");
    constexpr int kPerProcess = 300;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTA_MESSAGE_LOG", path);
    // Without a list of answers each Yes/No box gets its fallback No, which logProbe() checks and
    // reports through its exit code.
    env.remove("KESTA_MESSAGE_ANSWERS");
    std::vector<std::unique_ptr<QProcess>> procs;
    // All three are started before any is waited for, so that their writes can overlap.
    for (int i = 0; i < 3; ++i) {
      auto p = std::make_unique<QProcess>();
      p->setProcessEnvironment(env);
      // Runs this same test program again; main() sees the option and enters logProbe() before it
      // creates a QApplication.
      p->start(QCoreApplication::applicationFilePath(),
               {"--log-probe", QString::number(kPerProcess)});
      procs.push_back(std::move(p));
    }
    for (auto& p : procs) {
      QVERIFY(p->waitForFinished(30000));
      QCOMPARE(p->exitCode(), 0);
    }
    const QStringList lines = readLines(path);
    // Three processes with 300 boxes each must leave 900 lines.
    QCOMPARE(lines.size(), 3 * kPerProcess);
    QMap<QString, int> perCaption;
    for (const QString& line : lines) {
      const QStringList fields = line.split(u'\t');
      // Caption and text hold no tabs, so a line mixed from two writes would show up as a wrong
      // field count, a wrong start or end, or a wrong answer.
      QCOMPARE(fields.size(), 3);
      QVERIFY2(fields[1].startsWith("line ") && fields[1].endsWith("\\rend"), qPrintable(line));
      QCOMPARE(fields[2], QStringLiteral("No"));
      ++perCaption[fields[0]];
    }
    // The caption contains the process id, so there is one caption per process. Counting per
    // caption also catches a line lost by one process and doubled by another, which the total
    // would hide.
    QCOMPARE(perCaption.size(), 3);
    for (int n : perCaption) QCOMPARE(n, kPerProcess);
  }

  // A program without a screen and without a log answers at once and says
  // what it was asked on stderr.
  void consoleWithoutApplication() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The log would take precedence over the console; it has to be removed in case the tests
    // themselves run with one.
    env.remove("KESTA_MESSAGE_LOG");
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {"--console-probe"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    // Four lines for four requests. The OK is printed by consoleProbe() itself once errorForm()
    // has returned; the other lines are answers.
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("Cancel\nOK\nNo\ncancel\n"));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains("Console Caption: first\nsecond [Cancel]"), qPrintable(err));
    QVERIFY2(err.contains("Failure: it broke [OK]"), qPrintable(err));
    QVERIFY2(err.contains("Pick One: which? [cancel]"), qPrintable(err));
  }

  void scriptedExpectedInOrder() {
    ScopedMessageScript script;
    // The third argument is the state of the check box: it is what sets flag to true through the
    // pointer given to threeWayQuestion().
    script->expect("First", Yes).expect("Second", No, true);
    QCOMPARE(messageBox("First", "one\rtwo", MsgIcon::Question, Yes | No), Yes);
    bool flag = false;
    QCOMPARE(threeWayQuestion("Second", "pick", "Keep", 7, &flag, "Remember"), No);
    QVERIFY(flag);
    QVERIFY2(script->satisfied(), qPrintable(script->report()));

    const auto shown = script->shown();
    QCOMPARE(shown.size(), size_t(2));
    QCOMPARE(shown[0].request.kind, MsgKind::Box);
    // The script records the program's text unchanged; the CR is not yet turned into a line feed.
    QCOMPARE(shown[0].request.text, QStringLiteral("one\rtwo"));
    QCOMPARE(shown[0].request.icon, MsgIcon::Question);
    QCOMPARE(buttonsText(shown[0].request.buttons), QStringLiteral("Yes|No"));
    QCOMPARE(shown[1].request.kind, MsgKind::ThreeWay);
    QCOMPARE(shown[1].request.yesCaption, QStringLiteral("Keep"));
    // The call passes no caption for this button, so the default is recorded.
    QCOMPARE(shown[1].request.noCaption, QStringLiteral("No"));
    QCOMPARE(shown[1].request.checkCaption, QStringLiteral("Remember"));
    QCOMPARE(shown[1].request.helpContext, 7);
    // The order is that of buttonsText(), not of the window.
    QCOMPARE(buttonsText(shown[1].request.buttons), QStringLiteral("Cancel|Yes|No|Help"));
  }

  void scriptedUnexpected() {
    ScopedMessageScript script;
    // The queue is matched from its head: a request with the head's caption uses the entry up,
    // while any other caption leaves the queue as it was.
    script->expect("Wanted", OK).expect("Later", Yes);
    // Another caption: unexpected, fallback answer, the queue stays.
    QCOMPARE(messageBox("Other", "surprise\rtext", MsgIcon::Warning, Yes | No), No);
    QCOMPARE(script->remaining().size(), size_t(2));
    QCOMPARE(messageBox("Wanted", "", MsgIcon::Information, OK), OK);
    // An answer the box does not have: a problem, and the fallback.
    QCOMPARE(messageBox("Later", "", MsgIcon::Information, OK | Cancel), Cancel);
    // The queue is empty.
    errorForm("Oops", "late");

    // The entry "Later" was used up although its answer did not suit the box, so nothing is left
    // over.
    QVERIFY(script->remaining().empty());
    const auto unexpected = script->unexpected();
    QCOMPARE(unexpected.size(), size_t(3));
    QCOMPARE(unexpected[0].request.caption, QStringLiteral("Other"));
    QCOMPARE(unexpected[1].request.caption, QStringLiteral("Later"));
    QCOMPARE(unexpected[2].request.kind, MsgKind::ErrorForm);
    QVERIFY(!script->satisfied());
    const QString report = script->report();
    QVERIFY2(report.contains("\"Other\"") && report.contains("surprise\\rtext") &&
                 report.contains("expected \"Wanted\"") && report.contains("\"Oops\""),
             qPrintable(report));

    // A script without problems is still not satisfied while an expected request has not been
    // shown.
    ScopedMessageScript unused;
    unused->expect("Never", OK);
    QVERIFY(!unused->satisfied());
    QVERIFY(unused->report().contains("not shown: \"Never\""));
  }

  // A choice question (a window of its own with named answers) is answered
  // by the script, by the log's answer list, and by the window registered
  // for its form; an answer that is not a choice gets the fallback.
  void choiceQuestions() {
    // The last entry is also passed as the fallback, so an unanswered question returns "cancel".
    const QStringList choices = {"quickadd", "setup", "cancel"};
    const QVariantMap details{{"value", "ACME"}};
    auto ask = [&](const QString& caption) {
      return choiceQuestion("TestForm", caption, "'ACME' is not in the 'Customer' list.", choices, "cancel",
                            details, 359);
    };
    {
      ScopedMessageScript script;
      // The scripted name matches regardless of case, and the caller gets the spelling of its own
      // list: "QuickAdd" returns "quickadd".
      script->expectChoice("Customer Not Found", "QuickAdd").expectChoice("Again", "makeactive");
      QCOMPARE(ask("Customer Not Found"), QStringLiteral("quickadd"));
      // Not one of the question's choices: a problem, and the fallback.
      QCOMPARE(ask("Again"), QStringLiteral("cancel"));
      const auto shown = script->shown();
      QCOMPARE(shown.size(), size_t(2));
      QCOMPARE(shown[0].request.kind, MsgKind::Choice);
      QCOMPARE(shown[0].request.form, QStringLiteral("TestForm"));
      QCOMPARE(shown[0].request.choices, choices);
      QCOMPARE(shown[0].request.details.value("value").toString(), QStringLiteral("ACME"));
      QCOMPARE(shown[0].request.helpContext, 359);
      QVERIFY(shown[0].problem.isEmpty());
      QVERIFY2(shown[1].problem.contains("makeactive is not one of the choices quickadd, setup, cancel"),
               qPrintable(shown[1].problem));
    }
    {
      // A button scripted for a choice question, and a choice for a box.
      ScopedMessageScript script;
      // Each caption matches, but the kind of answer does not, so both requests are answered by
      // their fallback and both count as unexpected.
      script->expect("Customer Not Found", OK).expectChoice("Box", "setup");
      QCOMPARE(ask("Customer Not Found"), QStringLiteral("cancel"));
      QCOMPARE(messageBox("Box", "b", MsgIcon::Information, OK | Cancel), Cancel);
      QCOMPARE(script->unexpected().size(), size_t(2));
    }
    {
      // Unscripted: answered at once as a user who gives no answer, and the
      // script's report names the question and what it offered.
      ScopedMessageScript script;
      QCOMPARE(ask("Customer Not Found"), QStringLiteral("cancel"));
      QVERIFY(!script->satisfied());
      const QString report = script->report();
      QVERIFY2(report.contains("unexpected Choice \"Customer Not Found\" (no request expected)") &&
                   report.contains("'ACME' is not in the 'Customer' list.") &&
                   report.contains("[choices: quickadd, setup, cancel; answered cancel]"),
               qPrintable(report));
    }
    {
      // The dialog service asks the window registered for the form.
      ScopedMessageService dialogs(std::make_unique<DialogMessageService>());
      // The handler captures this by reference, so changing it below changes the next reply
      // without registering again.
      QString answer = "setup";
      MessageRequest seen;
      registerChoiceForm("TestForm", [&](const MessageRequest& r) {
        seen = r;
        return answer;
      });
      QCOMPARE(ask("Customer Not Found"), QStringLiteral("setup"));
      QCOMPARE(seen.caption, QStringLiteral("Customer Not Found"));
      QCOMPARE(seen.details.value("value").toString(), QStringLiteral("ACME"));
      answer = "delete everything";
      QCOMPARE(ask("Customer Not Found"), QStringLiteral("cancel"));
      // An empty function removes the entry. The handler refers to local variables of this block,
      // so it must not stay registered after the block ends.
      registerChoiceForm("TestForm", {});
      QVERIFY(!choiceForm("TestForm"));
    }
    // The log of a scripted whole-program run.
    QTemporaryDir dir;
    const QString path = dir.filePath("choices.log");
    EnvVar log("KESTA_MESSAGE_LOG", QFile::encodeName(path));
    // Boxes and choice questions draw on one list in the order they are asked: QUICKADD matches
    // without regard to case, bogus becomes "cancel", Yes goes to the box, setup to the fourth
    // question, and the fifth finds the list used up.
    EnvVar answers("KESTA_MESSAGE_ANSWERS", "QUICKADD,bogus,Yes,setup");
    QCOMPARE(ask("First"), QStringLiteral("quickadd"));
    QCOMPARE(ask("Second"), QStringLiteral("cancel"));
    QCOMPARE(messageBox("Third", "t", MsgIcon::Question, Yes | No), Yes);
    QCOMPARE(ask("Fourth"), QStringLiteral("setup"));
    QCOMPARE(ask("Fifth"), QStringLiteral("cancel"));
    const QString text = "'ACME' is not in the 'Customer' list.";
    QCOMPARE(readLines(path), QStringList({"First\t" + text + "\tquickadd", "Second\t" + text + "\tcancel",
                                           "Third\tt\tYes", "Fourth\t" + text + "\tsetup",
                                           "Fifth\t" + text + "\tcancel"}));
  }

  void scopesRestore() {
    ScopedMessageScript outer;
    MessageService* const outerService = &messageService();
    // &*outer is the address of the scripted service itself, so this shows that the scope has
    // installed it.
    QCOMPARE(outerService, &*outer);
    {
      ScopedMessageScript inner;
      QCOMPARE(&messageService(), &*inner);
    }
    // The inner scope must put back the service it found, not clear it, or the rest of an outer
    // script would go unanswered.
    QCOMPARE(&messageService(), outerService);
  }
};

std::unique_ptr<QObject> makeMessageServiceTest() { return std::make_unique<MessageServiceTest>(); }

// Runs without a QApplication. consoleWithoutApplication() compares the whole of stdout, so any
// line added here has to be added there.
int consoleProbe() {
  std::printf("%s\n", qPrintable(buttonName(
                          messageBox("Console Caption", "first\rsecond", MsgIcon::Warning,
                                     Yes | No | Cancel))));
  errorForm("Failure", "it broke");
  std::printf("OK\n");
  std::printf("%s\n", qPrintable(buttonName(messageBox("Two", "t", MsgIcon::Question, Yes | No))));
  std::printf("%s\n", qPrintable(choiceQuestion("AnyForm", "Pick One", "which?", {"a", "cancel"}, "cancel")));
  return 0;
}

// Stops with exit code 1 at the first answer other than No, the fallback of a Yes/No box.
int logProbe(int count) {
  const QString caption = QStringLiteral("process %1").arg(QCoreApplication::applicationPid());
  for (int i = 0; i < count; ++i)
    if (messageBox(caption, QStringLiteral("line %1 with some padding text\rend").arg(i),
                   MsgIcon::Information, Yes | No) != No)
      return 1;
  return 0;
}

}  // namespace kesta::ui::test

#include "MessageServiceTest.moc"
