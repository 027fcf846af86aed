// The report window ("Detail") in the whole program on a demo server: the
// detail window's Print (the job read back from its PDF), View Detail from
// the main window with the HTML viewer and the template chooser, a text
// template in a fixed font, Save's extension and filter, send to an
// application and to the clipboard, the large-report question, missing
// templates and records, RTF output read back, and KestaCli's PDF report.
#include "tests/detail/DetailWindowSession.h"
#include "tests/listwindow/DemoServer.h"

#include "client/data/ChangeLog.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/data/Rules.h"
#include "client/detail/ProbForm.h"
#include "client/listwindow/TimForm.h"
#include "client/reports/PrintViewForm.h"
#include "client/rules/RulesSetup.h"
#include "client/startup/Login.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/os/Launcher.h"
#include "platform/ui/PrintService.h"
#include "platform/ui/RtfReader.h"
#include "tests/support/PdfText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

using namespace kesta;
using namespace kesta::client;

namespace {

// One more than the 200 records that are reported without a question, so deleting a single request
// crosses the limit.
constexpr int kRequests = 201;

using client::test::RecordingLauncher;

// Opens a table of its own, so reading the expected value does not move the view under test. Gives
// a null string when there is no such request.
QString fieldOf(qint64 id, const QString& field) {
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "Log";
  t.Open();
  if (!t.FindKey({engine::Value(static_cast<long long>(id))})) return {};
  return t.FieldByName(field)->AsString();
}

// Returns nothing because QVERIFY leaves the function with a plain return when it fails.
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

// The caller's view for OpenDetailReport: all requests in the order of their IDs, standing on the
// first.
std::unique_ptr<TFilterTable> logTable() {
  auto t = std::make_unique<TFilterTable>();
  t->DatabaseName = "Log";
  t->TableName = "Log";
  t->setIndexFieldNames("_ID");
  t->Open();
  return t;
}

// Closed windows can stay among the top-level widgets until they are deleted, so only visible ones
// count.
QList<TPrintViewForm*> reportWindows() {
  QList<TPrintViewForm*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TPrintViewForm*>(w); f && f->isVisible()) out << f;
  return out;
}

// Works on a list built beforehand, so closing a window does not disturb the loop. The events are
// processed so that the effects of closing happen now and not in the next test.
void closeReportWindows() {
  for (TPrintViewForm* w : reportWindows()) w->close();
  QApplication::processEvents();
}

// Letters alone: what a PDF read back holds of a text, whatever its layout.
QString letters(const QString& text) {
  // Compatibility normalization splits ligatures, so an "ﬁ" in the PDF equals "fi" in the field.
  // Blanks, line breaks and punctuation go, since wrapping on the page can change them; both sides
  // of a comparison must pass through here.
  QString out;
  for (QChar c : text.normalized(QString::NormalizationForm_KC))
    if (c.isLetterOrNumber()) out += c;
  return out;
}

}  // namespace

// The tests change the server's data: one deletes a request, and the next one still counts all of
// them. They rely on session_.start and session_.finish around each test to bring the server back
// to its first state.
class PrintViewTest : public QObject {
  Q_OBJECT

  client::test::DemoServer server_;
  std::unique_ptr<TTimForm> main_;
  client::test::DetailWindowSession session_;
  std::unique_ptr<QTemporaryDir> printDir_, tempDir_;
  // Not owned: os::setLauncher takes the object over, and the pointer is good only until cleanup
  // puts the old launcher back.
  RecordingLauncher* launcher_ = nullptr;
  std::unique_ptr<os::Launcher> oldLauncher_;

  void openMain() {
    main_ = std::make_unique<TTimForm>();
    {
      ui::ScopedMessageScript script;
      main_->create();
    }
    main_->resize(900, 600);
    main_->show();
    QApplication::processEvents();
  }

  // The main window has to open first, because the standard lookups are registered with its log
  // table. Returns null when no detail window came up, so callers check the result before they use
  // it.
  TProbForm* openRequest(qint64 id) {
    openMain();
    registerStandardLookups(lookups(), &main_->log());
    {
      ui::ScopedMessageScript script;
      TProbForm::ShowWorkRequest(QString::number(id), nullptr, true);
    }
    TProbForm* w = TProbForm::instance();
    if (w) QApplication::processEvents();
    return w;
  }

  QString templateDir() const { return server_.server() + "/Template/Print"; }

 private slots:
  // Building the demo server is done once for the whole class; init runs before each test.
  void initTestCase() { server_.make(kRequests); }
  void init() {
    session_.start(server_);
    printDir_ = std::make_unique<QTemporaryDir>();
    tempDir_ = std::make_unique<QTemporaryDir>();
    // Print jobs go to this directory as PDF files instead of to a printer.
    qputenv("KESTA_PRINT_DIR", printDir_->path().toUtf8());
    // Send to application writes its file here, which keeps each test's files apart.
    qputenv("TEMP", tempDir_->path().toUtf8());
    auto l = std::make_unique<RecordingLauncher>();
    // The pointer is taken before the move, as `l` is empty afterwards.
    launcher_ = l.get();
    oldLauncher_ = os::setLauncher(std::move(l));
  }
  void cleanup() {
    // Report windows go first, while the launcher, the directories and the session they may use
    // still exist.
    closeReportWindows();
    // The function set by a test refers to that test's local variables, which are gone by now.
    TPrintViewForm::setSaveAsker({});
    os::setLauncher(std::move(oldLauncher_));
    qunsetenv("KESTA_PRINT_DIR");
    qunsetenv("TEMP");
    const QString unexpected = session_.finish(main_, server_);
    printDir_.reset();
    tempDir_.reset();
    // Comes last because QVERIFY2 returns at once on failure and would skip the steps after it.
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
  }

  // The detail window's Print: a PDF job titled with the request's ID and
  // title that holds the title and every value the template shows.
  void printFromDetailWindow() {
    const qint64 id = 7;
    TProbForm* w = openRequest(id);
    QVERIFY(w);
    QAction* print = w->findChild<QAction*>("Print1");
    QVERIFY(print && print->isEnabled());
    print->trigger();
    const QString title = QString::number(id) + "  " + fieldOf(id, "_Title");
    // The job's file name follows from its title, so the two blanks between ID and title must
    // match what the detail window uses.
    const QString file = ui::PrintService::jobFileName(printDir_->path(), title);
    QVERIFY2(QFile::exists(file), qPrintable(QDir(printDir_->path()).entryList().join(", ")));
    QString error;
    const QString text = letters(kesta::test::pdfText(file, &error));
    QVERIFY2(!text.isEmpty(), qPrintable(error));
    QVERIFY(text.contains(letters(fieldOf(id, "_Title"))));
    for (const char* field : {"_STATUS", "_OWNER", "_CO_OWNER", "_Customer", "_Project", "_DESCRIPTION", "_Resolution"}) {
      const QString value = letters(fieldOf(id, field));
      QVERIFY2(text.contains(value), field);
    }
    // Printing must not leave a report window open on the screen.
    QVERIFY(reportWindows().isEmpty());
  }

  // View Detail of the main window: the window with the HTML viewer and the
  // template chooser; a text template shows in a fixed 10-point font; Save
  // proposes the template's extension and the format's filter; Edit opens
  // the request.
  void viewDetailFromMainWindow() {
    openMain();
    QAction* view = main_->findChild<QAction*>("ViewDetail1");
    QVERIFY(view && view->isEnabled());
    QCOMPARE(view->shortcut(), QKeySequence("Ctrl+D"));
    const qint64 id = main_->currentRequestId().toLongLong();
    QVERIFY(id > 0);
    view->trigger();
    // The window and its content may appear only after further events, so both are waited for
    // instead of checked at once.
    QTRY_COMPARE(reportWindows().size(), 1);
    TPrintViewForm* w = reportWindows().constFirst();
    QTRY_VERIFY(w->rendered());
    QCOMPARE(w->windowTitle(), QString::number(id) + "  " + fieldOf(id, "_Title") + " - Detail");
    QVERIFY(w->htmlViewer()->isVisible());
    QVERIFY(!w->richViewer()->isVisible());
    QVERIFY(w->htmlViewer()->toPlainText().contains(fieldOf(id, "_Title")));
    QVERIFY(w->templatePanelShown());
    QCOMPARE(w->templateList()->currentText(), QString("Default.htm"));
    // One template for each format: HTML, RTF and text.
    QCOMPARE(w->templateList()->count(), 3);
    QCOMPARE(w->saveExtension(), QString("htm"));
    QCOMPARE(w->saveFilter(), QString("HTML Files (*.htm;*.html)"));
    // Images come from the template directory only, never from elsewhere.
    {
      QImage pic(4, 4, QImage::Format_RGB32);
      pic.fill(Qt::red);
      // The same picture is stored inside and just outside the template directory, so a refusal
      // below is due to the place and not to a missing or broken file.
      QVERIFY(pic.save(templateDir() + "/pic.png"));
      QVERIFY(pic.save(server_.server() + "/outside.png"));
      // Asks the viewer's own resource loader directly. A bare name and a full file URL inside the
      // directory give the picture; "../", a full file URL outside and a web address give nothing.
      const auto load = [w](const QString& url) {
        return w->htmlViewer()->loadResource(QTextDocument::ImageResource, QUrl(url));
      };
      QVERIFY(load("pic.png").value<QImage>().size() == QSize(4, 4));
      QVERIFY(load(QUrl::fromLocalFile(templateDir() + "/pic.png").toString()).isValid());
      QVERIFY(!load("../outside.png").isValid());
      QVERIFY(!load(QUrl::fromLocalFile(server_.server() + "/outside.png").toString()).isValid());
      QVERIFY(!load("http://example.com/pic.png").isValid());
    }

    // Changing the template renders the same request again and swaps the HTML viewer for the rich
    // text one.
    w->ChooseTemplate("Default.txt");
    QVERIFY(w->richViewer()->isVisible());
    QVERIFY(!w->htmlViewer()->isVisible());
    const QFontInfo font(w->richViewer()->document()->defaultFont());
    QVERIFY(font.fixedPitch());
    QCOMPARE(font.pointSize(), 10);
    QVERIFY(w->richViewer()->toPlainText().contains(fieldOf(id, "_Title")));

    QString askedSuffix, askedFilter;
    const QString saved = tempDir_->filePath("saved.txt");
    // Stands in for the save dialog: it records the proposed extension and filter and answers with
    // a path. It refers to local variables, so cleanup has to remove it again.
    TPrintViewForm::setSaveAsker([&](const QString& suffix, const QString& filter) {
      askedSuffix = suffix;
      askedFilter = filter;
      return saved;
    });
    w->findChild<QAction*>("SaveBtn")->trigger();
    QCOMPARE(askedSuffix, QString("txt"));
    QCOMPARE(askedFilter, QString("Text Files (*.txt)"));
    QFile f(saved);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(f.readAll()).contains(fieldOf(id, "_Title")));

    // Edit opens the request in the detail window.
    QAction* edit = w->findChild<QAction*>("EditBtn");
    QVERIFY(edit && edit->isEnabled());
    {
      ui::ScopedMessageScript script;
      edit->trigger();
    }
    QApplication::processEvents();
    QVERIFY(TProbForm::instance());
    QCOMPARE(TProbForm::instance()->shownId(), id);
  }

  // Send to application writes "Log<ID>.<ext>" in the temporary directory
  // and opens it; send to clipboard puts plain text, HTML and RTF there.
  void sendToApplicationAndClipboard() {
    const qint64 id = 12;
    TProbForm* w = openRequest(id);
    QVERIFY(w);
    w->findChild<QAction*>("ToApplication1")->trigger();
    const QString file = QDir(tempDir_->path()).filePath(QStringLiteral("Log%1.htm").arg(id));
    QVERIFY(QFile::exists(file));
    // Comparing the whole list also shows that the file was opened exactly once.
    QCOMPARE(launcher_->opened, QStringList{file});
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is HTML, so the title appears there in its escaped form.
    QVERIFY(QString::fromUtf8(f.readAll()).contains(fieldOf(id, "_Title").toHtmlEscaped()));

    // Emptied first, so that the formats found below can only come from this command.
    QApplication::clipboard()->clear();
    w->findChild<QAction*>("ToClipboard1")->trigger();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QVERIFY(mime->hasHtml());
    QVERIFY(mime->hasText());
    QVERIFY(mime->text().contains(fieldOf(id, "_Title")));
    QVERIFY(mime->html().contains("<html"));
    QVERIFY(mime->hasFormat("text/rtf"));
    QVERIFY(ui::rtfPlainText(mime->data("text/rtf")).contains(fieldOf(id, "_Title")));
    QVERIFY(reportWindows().isEmpty());
  }

  // All records: 201 ask "Large Report" (No: nothing is written), 200 do
  // not ask.
  void largeReportQuestion() {
    const QString out = tempDir_->filePath("all.txt");
    {
      // The block ends the table's life before the request is deleted through another one.
      auto table = logTable();
      QCOMPARE(table->RecNum(), kRequests);
      ui::ScopedMessageScript script;
      // The script expects this question and answers No; satisfied() fails if it was not asked.
      script->expect("Large Report", ui::No);
      OpenDetailReport(*table, QString(), "All", out, drFile, dvPrintView);
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QVERIFY(script->shown().front().request.text.startsWith("You have selected 201 Records."));
      QVERIFY(!QFile::exists(out));
    }
    {
      db::TTable t;
      t.DatabaseName = "Log";
      t.TableName = "Log";
      t.Open();
      // Removes the request with ID 201, which leaves exactly 200.
      QVERIFY(t.FindKey({engine::Value(static_cast<long long>(kRequests))}));
      t.Delete();
    }
    auto table = logTable();
    QCOMPARE(table->RecNum(), kRequests - 1);
    // Nothing is expected here, so the empty list of shown messages proves that 200 records pass
    // without a question.
    ui::ScopedMessageScript script;
    OpenDetailReport(*table, QString(), "All", out, drFile, dvPrintView);
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QVERIFY(script->shown().empty());
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The text template prints this heading once for each request, so the count shows that none
    // was lost.
    QCOMPARE(text.count("Work Request "), kRequests - 1);
  }

  // The failures of the report: no data, a missing record, a configured
  // template that is gone (the default of its type instead), no templates.
  void failures() {
    {
      // A view whose range matches nothing.
      TFilterTable empty;
      empty.DatabaseName = "Log";
      empty.TableName = "Log";
      empty.setIndexFieldNames("_ID");
      // A range is written as field, lower and upper bound; no request has the ID 999999.
      empty.Ranges = {"_ID=999999=999999"};
      empty.setRangeActive(true);
      empty.Open();
      QCOMPARE(empty.RecNum(), 0);
      ui::ScopedMessageScript script;
      script->expect("Empty Report", ui::OK);
      // With nothing to show, no window is made and the result is null.
      QVERIFY(!OpenDetailReport(empty, QString(), "None", QString(), drView, dvPrintView));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().front().request.text, QString("There is no data to report."));
    }
    auto table = logTable();
    {
      ui::ScopedMessageScript script;
      script->expect("Not Found", ui::OK);
      OpenDetailReport(*table, "99999", "Gone", tempDir_->filePath("x.htm"), drFile, dvPrintView);
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().front().request.text, QString("Cannot access record: 99999"));
    }
    {
      // The configured file does not exist, but its extension still counts: the report falls back
      // to "Default.rtf" and not to the HTML default.
      app().loginSettings.templates.printTemplate = "Removed.rtf";
      TPrintViewForm* w = OpenDetailReport(*table, "3", "3  x", QString(), drView, dvPrintView);
      QVERIFY(w);
      QTRY_VERIFY(w->rendered());
      QCOMPARE(w->templateList()->currentText(), QString("Default.rtf"));
      QVERIFY(w->richViewer()->isVisible());
      QVERIFY(w->richViewer()->toPlainText().contains(fieldOf(3, "_Title")));
      w->close();
      QApplication::processEvents();
    }
    {
      // Deletes every template on the server, so this has to be the last of the cases; the ones
      // before need them.
      for (const QString& f : QDir(templateDir()).entryList(QDir::Files)) QFile::remove(templateDir() + "/" + f);
      ui::ScopedMessageScript script;
      script->expect("Not Found", ui::OK);
      OpenDetailReport(*table, "3", "3  x", QString(), drPrint, dvPrintView);
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QVERIFY(script->shown().front().request.text.startsWith(
          "Cannot find any print templates in the template directory:\r"));
      // The message alone is not enough: no print job may have been started either.
      QVERIFY(QDir(printDir_->path()).entryList(QDir::Files).isEmpty());
    }
    // The reports on single requests must leave the caller's table with its full set of records.
    QCOMPARE(table->RecNum(), kRequests);
  }

  // A title with braces, backslashes and non-ASCII text through an RTF
  // template reads back as the same text; the caller's view never moves.
  void rtfOutputReadsBack() {
    // The braces are unbalanced and the last characters lie far outside Latin-1, so an error in
    // escaping would break the RTF or change the text.
    const QString odd = QString::fromUtf8("Brace {x} \\back\\slash } é ü € 日本");
    setField(5, "_Title", odd);
    QFile tpl(templateDir() + "/Plain.rtf");
    QVERIFY(tpl.open(QIODevice::WriteOnly));
    // Only the line between the section markers is repeated; the RTF header and the closing brace
    // are written once.
    tpl.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n[Log!body]\n[_ID]: [_Title]\\par\n[Log!footer]\n}\n");
    tpl.close();
    // Makes the new file the template for this RTF output.
    app().loginSettings.templates.rtfTemplate = "Plain.rtf";
    auto table = logTable();
    // Moves off the first record, since a view that was merely reset to its start would otherwise
    // look unmoved. The report asks for request 5, which is not the current one.
    table->MoveBy(10);
    const int before = table->RecNo();
    const QString out = tempDir_->filePath("one.rtf");
    OpenDetailReport(*table, "5", "5  odd", out, drFile, dvPrintView);
    QCOMPARE(table->RecNo(), before);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = ui::rtfPlainText(f.readAll());
    QVERIFY2(text.contains("5: " + odd), qPrintable(text));
  }

  // A lookup list viewed in print view takes the server directory's
  // "Table.htm" without a chooser; one value in info view takes the
  // built-in RTF layout.
  void otherTablesUseTheTableTemplateOrTheBuiltInLayout() {
    TFilterTable status;
    status.DatabaseName = "Lookups";
    status.TableName = "Status";
    status.Open();
    QVERIFY(status.RecNum() > 0);
    status.First();
    // The first status serves twice: as text to look for in the full list and as the record of the
    // second report.
    const QString key = status.FieldByName("_Status")->AsString();

    TPrintViewForm* all = OpenDetailReport(status, QString(), "Status", QString(), drView, dvPrintView);
    QVERIFY(all);
    QTRY_VERIFY(all->rendered());
    QVERIFY(!all->templatePanelShown());
    QCOMPARE(QFileInfo(all->engine().TemplateFile).fileName(), QString("Table.htm"));
    QVERIFY(all->htmlViewer()->isVisible());
    QVERIFY(all->htmlViewer()->toPlainText().contains(key));
    // Edit opens a work request, and the rows of this table are none.
    QVERIFY(!all->findChild<QAction*>("EditBtn")->isEnabled());
    all->close();

    TPrintViewForm* one = OpenDetailReport(status, key, "Status: " + key, QString(), drView, dvInfo);
    QVERIFY(one);
    QTRY_VERIFY(one->rendered());
    QVERIFY(!one->templatePanelShown());
    // An empty template name is how the engine is told to use its built-in layout.
    QVERIFY(one->engine().TemplateFile.isEmpty());
    QVERIFY(one->richViewer()->isVisible());
    QVERIFY(one->richViewer()->toPlainText().contains(key));
    QCOMPARE(one->windowTitle(), "Status: " + key + " - Detail");
    one->close();
  }

  // KestaCli writes a report to a PDF file; the PDF holds the title.
  void cliReportToPdf() {
    const QString out = tempDir_->filePath("report.pdf");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTA_NET_USER", "clitest");
    env.insert("KESTA_PASSWORD", "kesta-jsmith");
    // The child process would inherit the variables of this one, including the print directory
    // that init has set, so these two are taken out.
    env.remove("KESTA_MESSAGE_LOG");
    env.remove("KESTA_PRINT_DIR");
    p.setProcessEnvironment(env);
    p.start(KESTACLI_BIN, {"/P", server_.server(), "--user", "JSMITH", "report", "4", "--out", out});
    // Ends the program's standard input, so that a read from it meets the end of the data instead
    // of waiting until the timeout.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(120000));
    // The program's error output becomes the failure message, as nothing else of it is visible
    // here.
    QVERIFY2(p.exitCode() == 0, qPrintable(QString::fromUtf8(p.readAllStandardError())));
    QString error;
    const QString text = kesta::test::pdfText(out, &error);
    QVERIFY2(!text.isEmpty(), qPrintable(error));
    QVERIFY(letters(text).contains(letters(fieldOf(4, "_Title"))));
  }
};

// QTEST_MAIN supplies the application object and runs the private slots. The class with Q_OBJECT
// is defined in this source file, so its moc output has to be included after it.
QTEST_MAIN(PrintViewTest)
#include "PrintViewTest.moc"
