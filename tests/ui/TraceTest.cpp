// Trace lines and the trace window, stop-now, and opening documents through
// the desktop services.

#include "platform/os/Clock.h"
#include "platform/os/Launcher.h"
#include "platform/os/Terminator.h"
#include "platform/ui/DesktopServices.h"
#include "platform/msg/Trace.h"
#include "platform/ui/TraceForm.h"
#include "tests/ui/UiTests.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include <thread>

namespace kesta::ui::test {

// Records the URLs handed to it. open() has to be a slot because QDesktopServices calls its
// handlers by name.
class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  void open(const QUrl& url) { urls << url; }

 public:
  QList<QUrl> urls;
};

// Every test runs on a clock fixed at 14:07 with no seconds, so time stamps can be compared
// exactly.
class TraceTest : public QObject {
  Q_OBJECT

  const QDateTime when{QDate(2024, 3, 5), QTime(14, 7)};

 private slots:
  void init() { os::setClock([this] { return when; }); }
  void cleanup() {
    // The window outlives a test that fails halfway, so it is closed here and not only at the end
    // of the test.
    closeTraceWindow();
    os::setClock({});
  }

  void traceWithoutWindowDoesNothing() {
    QVERIFY(!traceEnabled());
    trace("halt", "Application run complete");
    QVERIFY(!traceEnabled());
    QVERIFY(!ui::traceWindow());
  }

  void traceWindowLines() {
    openTraceWindow();
    QVERIFY(traceEnabled());
    TTraceForm* form = ui::traceWindow();
    QVERIFY(form);
    QCOMPARE(form->objectName(), QStringLiteral("TraceForm"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Trace"));
    QVERIFY(form->isWindow() && form->isVisible());
    QCOMPARE(form->parentWidget(), nullptr);
    QCOMPARE(form->frameGeometry().topLeft(),
             QGuiApplication::primaryScreen()->availableGeometry().topLeft());
    QVERIFY(form->list()->isReadOnly());
    const QList<qreal> stops = form->tabStops();
    QCOMPARE(stops.size(), 2);
    // The two stops line up the second and third columns, so they must be positive and increasing.
    QVERIFY(stops[0] > 0 && stops[1] > stops[0]);

    // Opening again keeps the one window.
    openTraceWindow();
    QCOMPARE(ui::traceWindow(), form);

    trace("halt", "Application run complete");
    trace("login", "user\tSMITH");
    // Uses the system locale as the trace does, so the test does not depend on the date format of
    // the machine.
    const QString stamp = QLocale::system().toString(when, QLocale::ShortFormat);
    // A tab inside the text is kept as it is, so the second line has four fields.
    QCOMPARE(form->lines(), (QStringList{stamp + "\thalt\tApplication run complete",
                                         stamp + "\tlogin\tuser\tSMITH"}));
    // The stamp is the system's short date and time of the clock's time.
    QCOMPARE(QLocale::system().toDateTime(stamp, QLocale::ShortFormat), when);
    QCOMPARE(traceLine(when, "a", "b"), stamp + "\ta\tb");

    // A line traced by another thread arrives through the event loop.
    std::thread worker([] { trace("worker", "from a thread"); });
    // The thread has ended before the line is looked for, yet the line is added only when this
    // thread handles events, which the waiting comparison does.
    worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(form->lines().size(), 3, 5000);
    QCOMPARE(form->lines().last(), stamp + "\tworker\tfrom a thread");

    closeTraceWindow();
    QVERIFY(!traceEnabled());
    // Nobody listens any more; the call must return without touching the closed window, and form
    // is not used again.
    trace("after", "closing");
  }

  void stopNowHaltsUnlessTerminating() {
    // The throwing terminator turns the end of the program into an exception, so the test can see
    // the exit code and go on.
    os::Terminator previous = os::setTerminator(os::throwingTerminator());
    os::setApplicationTerminating(false);
    // Starts at -1 so that a stopNow() that simply returns is not taken for a halt with code 0.
    int code = -1;
    try {
      stopNow();
    } catch (const os::ProgramHalted& halted) {
      code = halted.code;
    }
    QCOMPARE(code, 0);

    os::setApplicationTerminating(true);
    stopNow();  // returns: termination is already under way
    // Both settings are global to the process and are put back for the tests that follow.
    os::setApplicationTerminating(false);
    os::setTerminator(previous);
  }

  void documentUrls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QUrl>("url");
    QTest::newRow("absolute path") << "/srv/kesta/Read Me.txt"
                                   << QUrl::fromLocalFile("/srv/kesta/Read Me.txt");
    // Dots are resolved in the text of the path; the file need not exist.
    QTest::newRow("path with dots") << "/srv/kesta/../x.pdf" << QUrl::fromLocalFile("/srv/x.pdf");
    // A relative name is taken from the current directory, since a URL has to carry the full path.
    QTest::newRow("relative path") << "notes.txt"
                                   << QUrl::fromLocalFile(QDir::current().filePath("notes.txt"));
    QTest::newRow("web") << "https://example.com/a?b=1" << QUrl("https://example.com/a?b=1");
    QTest::newRow("mail") << "mailto:help@example.com" << QUrl("mailto:help@example.com");
    QTest::newRow("file URL") << "file:///tmp/x.html" << QUrl("file:///tmp/x.html");
  }
  void documentUrls() {
    QFETCH(QString, name);
    QFETCH(QUrl, url);
    QCOMPARE(documentUrl(name), url);
  }

  // Documents opened by the operating-system layer reach the desktop's
  // handler for their URL.
  void documentsOpenThroughDesktop() {
    QTemporaryDir dir;
    const QString document = dir.filePath("Read Me.txt");
    QFile f(document);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    UrlCatcher catcher;
    // While these handlers are set, both schemes end in the catcher and no program of the desktop
    // is started.
    QDesktopServices::setUrlHandler("kesta-test", &catcher, "open");
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    installDesktopServices();
    const os::LaunchResult web = os::launcher().openDocument("kesta-test://request/7");
    const os::LaunchResult file = os::launcher().openDocument(document);
    // The handlers point at a local object, so they are removed before the checks, any of which
    // may leave the function early.
    QDesktopServices::unsetUrlHandler("kesta-test");
    QDesktopServices::unsetUrlHandler("file");
    os::setDocumentOpener({});
    QVERIFY(web.ok);
    QVERIFY(file.ok);
    // The plain path arrives as a file URL, after the web-style one, in the order of the calls.
    QCOMPARE(catcher.urls, (QList<QUrl>{QUrl("kesta-test://request/7"),
                                        QUrl::fromLocalFile(document)}));
  }
};

std::unique_ptr<QObject> makeTraceTest() { return std::make_unique<TraceTest>(); }

}  // namespace kesta::ui::test

#include "TraceTest.moc"
