// The Read Me window (due while the system's ReadMe level is above the
// user's) and the welcome window with its "show at startup" setting.

#include "client/preferences/StartupWindows.h"
#include "platform/ui/Help.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/msg/Trace.h"
#include "platform/ui/TraceForm.h"
#include "tests/preferences/PrefsTests.h"

#include <QDesktopServices>
#include <QMainWindow>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTest>

namespace kesta::client::test {

// Stands in for the desktop's handler of URL schemes, so that a link handed
// to the desktop past the launcher is seen too.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

class StartupWindowsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<PrefsEnvironment> env;
  TIniMemo& reg() { return *app().registry; }

  void writeReadMe(const QByteArray& html) {
    QFile f(app().serverPath + "/ReadMe.HTM");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(html);
  }
  // Runs the start-up windows with the Read Me answered by the action;
  // returns whether it showed.
  bool startWith(std::function<void(TReadmeForm*)> action) {
    DialogDriver<TReadmeForm> driver(std::move(action));
    showStartupWindows(nullptr);
    return driver.found();
  }
  // Clicks the middle of the link text in the viewer.
  static void clickLink(QTextBrowser* viewer, const QString& text) {
    QTextCursor c = viewer->document()->find(text);
    QVERIFY2(!c.isNull(), qPrintable(text));
    c.setPosition(c.selectionStart() + int(text.size()) / 2);
    const QPoint at = viewer->cursorRect(c).center() + QPoint(1, 0);
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, at);
  }
  static ui::TTraceForm* traceForm() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<ui::TTraceForm*>(w)) return f;
    return nullptr;
  }
  static QStringList traceLines() {
    ui::TTraceForm* f = traceForm();
    return f ? f->lines() : QStringList();
  }
  static void closeTraceWindow() { delete traceForm(); }

  static TIntroForm* openIntro() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TIntroForm*>(w); f && f->isVisible()) return f;
    return nullptr;
  }
  static void closeIntros() {
    while (TIntroForm* f = openIntro()) {
      QPointer<TIntroForm> p(f);
      f->CloseButton->click();
      QTRY_VERIFY(p.isNull());  // freed when closed
    }
  }

 private slots:
  void init() {
    env = std::make_unique<PrefsEnvironment>();
    writeReadMe("<html><body><h1>Release notes</h1><p>Caf\xc3\xa9 version.</p></body></html>");
    app().readMeLevel = 2;
    reg().writeBool("Settings", "ShowIntro", false);  // the Read Me cases look at the Read Me only
  }
  void cleanup() {
    closeIntros();
    env.reset();
  }

  // The box starts checked at start-up; leaving it checked shows the Read Me
  // again next time, clearing it stores the system level.
  void readMeAtStartup_data() {
    QTest::addColumn<bool>("clearBox");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("dueAfter");
    QTest::newRow("closed as it came") << false << "0" << true;
    QTest::newRow("box cleared") << true << "2" << false;
  }
  void readMeAtStartup() {
    QFETCH(bool, clearBox);
    QFETCH(QString, stored);
    QFETCH(bool, dueAfter);
    QVERIFY(readMeDue());
    QString caption, text;
    bool checked = false;
    QSize size;
    QVERIFY(startWith([&](TReadmeForm* f) {
      caption = f->windowTitle();
      text = f->Viewer->toPlainText();
      checked = f->ShowAgainCheck->isChecked();
      size = f->size();
      if (clearBox) f->ShowAgainCheck->click();
      f->CloseButton->click();
    }));
    QCOMPARE(caption, QString("Zephlon Kesta 98 Read Me"));
    QVERIFY2(text.contains("Release notes") && text.contains(QString::fromUtf8("Caf\xc3\xa9 version.")),
             qPrintable(text));
    QVERIFY(checked);
    QCOMPARE(size, QSize(600, 400));
    QCOMPARE(reg().readString("Settings", "ReadMe"), stored);
    QCOMPARE(readMeDue(), dueAfter);
  }

  void readMeShownOncePerNewLevel() {
    QVERIFY(startWith([](TReadmeForm* f) {
      f->ShowAgainCheck->click();
      f->CloseButton->click();
    }));
    QVERIFY(!startWith([](TReadmeForm* f) { f->CloseButton->click(); }));
    app().readMeLevel = 3;  // a new Read Me on the server
    QVERIFY(startWith([](TReadmeForm* f) {
      f->ShowAgainCheck->click();
      f->CloseButton->click();
    }));
    QCOMPARE(reg().readInteger("Settings", "ReadMe"), 3);
  }

  // From the Help menu the box shows whether the Read Me comes at start-up;
  // only a click on it changes that.
  void readMeFromTheMenu() {
    reg().writeInteger("Settings", "ReadMe", 2);
    bool checked = true;
    DialogDriver<TReadmeForm> look([&](TReadmeForm* f) {
      checked = f->ShowAgainCheck->isChecked();
      f->CloseButton->click();
    });
    showReadMe();
    QVERIFY(look.found());
    QVERIFY(!checked);
    QCOMPARE(reg().readInteger("Settings", "ReadMe"), 2);

    DialogDriver<TReadmeForm> again([](TReadmeForm* f) {
      f->ShowAgainCheck->click();
      QTest::keyClick(f, Qt::Key_Escape);
    });
    showReadMe();
    QVERIFY(again.found());
    QCOMPARE(reg().readInteger("Settings", "ReadMe"), 0);
    QVERIFY(readMeDue());
  }

  void missingReadMeIsReported() {
    QFile::remove(app().serverPath + "/ReadMe.HTM");
    ui::ScopedMessageScript script;
    script->expect("Cannot load readme", ui::OK);
    QVERIFY(!startWith([](TReadmeForm* f) { f->CloseButton->click(); }));
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    const ui::MessageRequest& r = script->shown().front().request;
    QCOMPARE(r.icon, ui::MsgIcon::Error);
    QVERIFY2(r.text.contains(app().serverPath + "/ReadMe.HTM"), qPrintable(r.text));
    QCOMPARE(reg().readString("Settings", "ReadMe"), QString());  // still due next time
  }

  // A link of the page goes to the desktop only for a web page or a mail
  // address; anything else is refused (nothing opened, a trace line), and a
  // place on the page itself is scrolled to.
  void readMeLinks_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("opened");  // empty: nothing may open
    QTest::newRow("web page") << "https://example.com/notes?a=1" << "https://example.com/notes?a=1";
    QTest::newRow("plain web page") << "http://example.com/" << "http://example.com/";
    QTest::newRow("mail address") << "mailto:help@example.com" << "mailto:help@example.com";
    QTest::newRow("file share") << "smb://server/share/run.exe" << "";
    QTest::newRow("local program") << "file:///usr/bin/xterm" << "";
    QTest::newRow("page beside the Read Me") << "Setup.sh" << "";
    QTest::newRow("another scheme") << "kesta-test:run" << "";
    QTest::newRow("script") << "javascript:alert(1)" << "";
    QTest::newRow("place on the page") << "#part2" << "";
  }
  void readMeLinks() {
    QFETCH(QString, href);
    QFETCH(QString, opened);
    writeReadMe("<html><body><h1>Release notes</h1><p>See <a href=\"" + href.toUtf8() +
                "\">the link</a> here.</p><h2><a name=\"part2\">Part two</a></h2></body></html>");
    QFile script(app().serverPath + "/Setup.sh");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
    script.close();
    auto* launcher = new RecordingLauncher;
    std::unique_ptr<os::Launcher> oldLauncher = os::setLauncher(std::unique_ptr<os::Launcher>(launcher));
    UrlCatcher desktop;
    const QStringList schemes{"http", "https", "mailto", "smb", "kesta-test", "javascript", "file"};
    for (const QString& scheme : schemes) QDesktopServices::setUrlHandler(scheme, &desktop, "open");
    ui::openTraceWindow();
    const int traceBefore = traceLines().size();
    QString textAfter;
    DialogDriver<TReadmeForm> driver([&](TReadmeForm* f) {
      clickLink(f->Viewer, "the link");
      QApplication::processEvents();
      textAfter = f->Viewer->toPlainText();
      f->CloseButton->click();
    });
    showReadMe();
    for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
    const QStringList traced = traceLines().mid(traceBefore);
    closeTraceWindow();
    const QStringList documents = launcher->documents;
    os::setLauncher(std::move(oldLauncher));
    QVERIFY(driver.found());
    QVERIFY2(desktop.urls.isEmpty(), qPrintable(desktop.urls.value(0).toString()));
    QCOMPARE(documents, opened.isEmpty() ? QStringList() : QStringList{opened});
    QVERIFY2(textAfter.contains("Release notes"), qPrintable(textAfter));  // still the Read Me
    const bool refused = opened.isEmpty() && !href.startsWith('#');
    QCOMPARE(traced.size(), refused ? 1 : 0);
    if (refused) QVERIFY2(traced[0].contains("Read Me\tLink not opened: "), qPrintable(traced[0]));
  }

  void readMePrints() {
    QString pdf = env->tmp.path() + "/readme.pdf";
    DialogDriver<TReadmeForm> readMe([&](TReadmeForm* f) {
      f->Printer.setOutputFormat(QPrinter::PdfFormat);
      f->Printer.setOutputFileName(pdf);
      DialogDriver<QPrintDialog> print([&](QPrintDialog* d) { d->accept(); });
      f->PrintButton->click();
      QVERIFY(print.found());
      f->CloseButton->click();
    });
    showReadMe();
    QVERIFY(readMe.found());
    QFile out(pdf);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.read(4) == "%PDF");
  }

  // The welcome window comes while ShowIntro is on (the default); its box
  // writes ShowIntro at once.
  void welcomeFollowsShowIntro() {
    reg().deleteKey("Settings", "ShowIntro");
    app().readMeLevel = 0;
    QVERIFY(showIntroAtStartup());
    QMainWindow main;
    main.resize(500, 400);
    main.move(100, 80);
    main.show();
    showStartupWindows(&main);
    TIntroForm* intro = openIntro();
    QVERIFY(intro);
    QCOMPARE(intro->windowTitle(), QString("Zephlon Kesta Welcome!"));
    QVERIFY(intro->WelcomeText->toPlainText().startsWith("Welcome to Zephlon Kesta 98."));
    QVERIFY(intro->ShowCheck->isChecked());
    QCOMPARE(intro->ShowCheck->text(), QString("Show this window at startup"));
    QVERIFY((intro->frameGeometry().center() - main.frameGeometry().center()).manhattanLength() <= 2);

    intro->ShowCheck->click();
    QCOMPARE(reg().readString("Settings", "ShowIntro"), QString("0"));
    closeIntros();
    showStartupWindows(&main);
    QVERIFY(!openIntro());

    // The Help menu opens it all the same, with the box as stored.
    TIntroForm* fromMenu = showWelcome(&main);
    QVERIFY(fromMenu && fromMenu->isVisible());
    QVERIFY(!fromMenu->ShowCheck->isChecked());
    fromMenu->ShowCheck->click();
    QCOMPARE(reg().readString("Settings", "ShowIntro"), QString("1"));
  }

  void welcomeStaysOnTheScreen() {
    QMainWindow main;
    main.resize(200, 100);
    main.move(0, 0);
    main.show();
    TIntroForm* intro = showWelcome(&main);
    QVERIFY(intro);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(intro->pos(), area.topLeft());
  }

  void welcomeButtons() {
    int opened = 0, people = 0, help = -1;
    setWelcomeActions({});
    TIntroForm* bare = showWelcome();
    QVERIFY(!bare->NewRequestButton->isEnabled());
    QVERIFY(!bare->PeopleButton->isEnabled());
    closeIntros();

    setWelcomeActions({[&] { ++opened; }, [&] { ++people; }});
    ui::HelpOpener oldHelp = ui::setHelpOpener([&](int context) { help = context; });
    TIntroForm* intro = showWelcome();
    intro->NewRequestButton->click();
    intro->PeopleButton->click();
    intro->HelpButton->click();
    ui::setHelpOpener(oldHelp);
    setWelcomeActions({});
    QCOMPARE(opened, 1);
    QCOMPARE(people, 1);
    QCOMPARE(help, 0);  // the help contents
  }

  // Read Me first, then the welcome window.
  void readMeThenWelcome() {
    reg().writeBool("Settings", "ShowIntro", true);
    bool introWhileReadMe = true;
    QVERIFY(startWith([&](TReadmeForm* f) {
      introWhileReadMe = openIntro() != nullptr;
      f->CloseButton->click();
    }));
    QVERIFY(!introWhileReadMe);
    QVERIFY(openIntro());
  }
};

std::unique_ptr<QObject> makeStartupWindowsTest() { return std::make_unique<StartupWindowsTest>(); }

}  // namespace kesta::client::test

#include "StartupWindowsTest.moc"
