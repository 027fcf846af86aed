// Memo printing: the wrapping of memo text, the lines of a print, paging,
// and on a demo server directory the memo window's Print (read back from the
// PDF the job wrote), its Font command, a print that cannot start, and the
// printer setup commands of the main and the detail window.
#include "tests/detail/DetailWindowSession.h"
#include "tests/listwindow/DemoServer.h"

#include "client/data/ChangeLog.h"
#include "client/data/Lookups.h"
#include "client/data/Rules.h"
#include "client/detail/DetailPages.h"
#include "client/detail/NotesPage.h"
#include "client/detail/ProbForm.h"
#include "client/listwindow/TimForm.h"
#include "client/reports/ExportEntry.h"
#include "client/rules/RulesSetup.h"
#include "client/startup/Login.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/ui/FontChoice.h"
#include "platform/ui/PrintService.h"
#include "tests/support/PdfText.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kesta;
using namespace kesta::client;

namespace {

const QString k150 = QString(150, u'x');

void setDescription(qint64 id, const QString& text) {
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "Log";
  t.AutoCalcFields = false;
  t.Open();
  QVERIFY(t.FindKey({engine::Value(static_cast<long long>(id))}));
  t.Edit();
  t.FieldByName("_Description")->setAsString(text);
  t.Post();
}

// The lines of a PDF's text, blanks at their ends removed, empty lines and
// page breaks dropped.
QStringList pdfLines(const QString& text) {
  QStringList out;
  for (QString line : text.split(u'\n')) {
    line.remove(u'\f');
    while (line.endsWith(u' ')) line.chop(1);
    if (!line.isEmpty()) out << line;
  }
  return out;
}

// Closes the next modal dialog once it shows (accepting or rejecting it) and
// tells whether one showed.
std::shared_ptr<bool> closeNextDialog(bool accept) {
  auto seen = std::make_shared<bool>(false);
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, seen, accept] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      *seen = true;
      accept ? d->accept() : d->reject();
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
  QTimer::singleShot(10000, timer, [timer] { timer->deleteLater(); });
  return seen;
}

}  // namespace

class MemoPrintTest : public QObject {
  Q_OBJECT

  client::test::DemoServer server_;
  std::unique_ptr<TTimForm> main_;
  client::test::DetailWindowSession session_;
  std::unique_ptr<QTemporaryDir> printDir_;

  void openMain() {
    main_ = std::make_unique<TTimForm>();
    ui::ScopedMessageScript script;
    main_->create();
  }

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

  TViewMemoForm* descriptionWindow(TProbForm& w) {
    notesPageOf(w)->viewMemoShow("_Description");
    return w.findChild<TViewMemoForm*>("ViewMemoForm");
  }

  QString printed(const QString& caption) { return printDir_->filePath(caption + QStringLiteral(".pdf")); }

 private slots:
  void initTestCase() { server_.make(10); }
  void init() {
    session_.start(server_);
    printDir_ = std::make_unique<QTemporaryDir>();
    qputenv("KESTA_PRINT_DIR", printDir_->path().toUtf8());
  }
  void cleanup() {
    qunsetenv("KESTA_PRINT_DIR");
    ui::setFontChooser({});
    const QString unexpected = session_.finish(main_, server_);
    printDir_.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
  }

  void wrapping_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("lines");
    const QString a66 = QString(66, u'a');
    QTest::newRow("150 letters without blanks") << k150 << 67
                                                << QStringList{QString(67, u'x'), QString(67, u'x'), QString(16, u'x')};
    QTest::newRow("empty memo") << QString() << 67 << QStringList{};
    QTest::newRow("two line breaks in a row") << "one\r\n\r\ntwo" << 67 << QStringList{"one", "", "two"};
    QTest::newRow("ending with a line break") << "one\r\n" << 67 << QStringList{"one"};
    QTest::newRow("ending with an empty paragraph") << "one\r\n\r\n" << 67 << QStringList{"one", ""};
    QTest::newRow("only a line break") << "\r\n" << 67 << QStringList{""};
    QTest::newRow("blank at the 67th position") << a66 + " tail" << 67 << QStringList{a66 + " ", "tail"};
    QTest::newRow("blank at the 68th position") << a66 + "b tail" << 67 << QStringList{a66 + "b", " tail"};
    QTest::newRow("exactly the width") << QString(67, u'y') << 67 << QStringList{QString(67, u'y')};
    QTest::newRow("the last blank wins") << "aaa bbb ccc ddd" << 9 << QStringList{"aaa bbb ", "ccc ddd"};
    QTest::newRow("a first blank does not count") << " " + QString(10, u'z') << 5
                                                  << QStringList{" zzzz", "zzzzz", "z"};
    QTest::newRow("line feed and return alone") << "a\nb\rc" << 67 << QStringList{"a", "b", "c"};
    QTest::newRow("blanks are kept") << "ab  cd" << 3 << QStringList{"ab ", " cd"};
  }
  void wrapping() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QStringList, lines);
    QCOMPARE(wrapMemoText(text, width), lines);
  }

  // The lines of a print: title, empty line, what BeforeClose adds, the
  // memo indented, the rule; MaxWidth sets the wrap width and the rule.
  void outputLines() {
    QVERIFY(QFontInfo(memoPrintFont()).fixedPitch());
    QCOMPARE(memoPrintFont().pointSize(), 10);
    TExportEntry entry;
    QCOMPARE(entry.MaxWidth, 70);
    entry.buildLines("Description 5", QString());
    QCOMPARE(entry.lines, (QStringList{"Description 5", "", QString(70, u'_')}));

    int raised = 0;
    entry.BeforeClose = [&](TExportEntry& sender) {
      ++raised;
      QCOMPARE(sender.lines.size(), 2);
      sender.lines << "Added by the handler";
    };
    entry.setProperty("MaxWidth", 40);
    entry.buildLines("T", k150);
    QCOMPARE(raised, 1);
    QCOMPARE(entry.wrapBuffer, (QStringList{QString(37, u'x'), QString(37, u'x'), QString(37, u'x'),
                                            QString(37, u'x'), QString(2, u'x')}));
    QCOMPARE(entry.lines.mid(0, 4), (QStringList{"T", "", "Added by the handler", "   " + QString(37, u'x')}));
    QCOMPARE(entry.lines.last(), QString(40, u'_'));

    // A text far beyond 65,534 characters is printed whole.
    QString big;
    for (int i = 0; big.size() < 70000; ++i) big += QStringLiteral("word%1 ").arg(i);
    big += QStringLiteral("END");
    TExportEntry whole;
    whole.buildLines("Big", big);
    QString back;
    for (const QString& line : whole.lines.mid(2, whole.lines.size() - 3)) {
      QVERIFY(line.startsWith("   ") && line.size() <= 70);
      back += line.mid(3);
    }
    QCOMPARE(back, big);
  }

  // Lines go on the next page when they do not fit; every line is printed.
  void pagingKeepsEveryLine() {
    QStringList lines;
    for (int i = 1; i <= 150; ++i) lines << QStringLiteral("Line number %1").arg(i);
    const QString path = printDir_->filePath("paging.pdf");
    std::unique_ptr<QPrinter> printer = ui::PrintService::instance().beginFile("paging", path);
    QString error;
    QVERIFY2(printTextLines(*printer, lines, memoPrintFont(), &error), qPrintable(error));
    printer.reset();
    const QString text = kesta::test::pdfText(path, &error);
    QVERIFY2(!text.isEmpty(), qPrintable(error));
    QVERIFY(kesta::test::pdfPageCount(text) >= 2);
    QStringList got = pdfLines(text);
    for (QString& l : got) l = l.trimmed();
    QCOMPARE(got, lines);
  }

  // The memo window's Print writes "<caption>.pdf": the title, every
  // wrapped line after three blanks, and the rule.
  void memoWindowPrintsTheMemo() {
    const QString words = QStringLiteral("The printer in room four jams on every second sheet of the heavy paper "
                                         "that accounting uses for the monthly statements.");
    setDescription(5, k150 + "\r\n\r\n" + words);
    TProbForm* w = openRequest(5);
    QVERIFY(w);
    TViewMemoForm* view = descriptionWindow(*w);
    QVERIFY(view && view->isVisible());
    const QString caption = view->windowTitle();
    QVERIFY(caption.endsWith(" 5"));
    auto* print = view->findChild<QAction*>("Print1");
    QVERIFY(print);
    QCOMPARE(print->statusTip(), QStringLiteral("Prints the memo text"));
    ui::PrintService::instance().setOrientation(QPageLayout::Landscape);
    print->trigger();
    QCOMPARE(ui::PrintService::instance().orientation(), QPageLayout::Portrait);

    QString error;
    const QString text = kesta::test::pdfText(printed(caption), &error);
    QVERIFY2(!text.isEmpty(), qPrintable(error));
    if (qEnvironmentVariableIsSet("SHOW_PDF")) qInfo().noquote() << text;
    const QStringList expected = wrapMemoText(words, 67);
    QCOMPARE(expected.size(), 2);
    QStringList want{caption, QString(67, u'x'), QString(67, u'x'), QString(16, u'x')};
    for (const QString& l : expected) want << l.trimmed();
    want << QString(70, u'_');
    // pdftotext places text in columns by its position, roughly: the memo's
    // lines stand indented, the title and the rule at the left edge.
    const QStringList got = pdfLines(text);
    QCOMPARE(got.size(), want.size());
    for (int i = 0; i < got.size(); ++i) {
      QCOMPARE(got.at(i).trimmed(), want.at(i));
      const bool indented = i > 0 && i < got.size() - 1;
      QCOMPARE(got.at(i).startsWith(QStringLiteral("  ")), indented);
    }
  }

  // A print that cannot start says why; the memo is untouched.
  void failedPrintIsShown() {
    setDescription(6, "Short memo");
    TProbForm* w = openRequest(6);
    QVERIFY(w);
    TViewMemoForm* view = descriptionWindow(*w);
    QVERIFY(view);
    QFile blocker(printDir_->filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("KESTA_PRINT_DIR", (blocker.fileName() + "/sub").toUtf8());
    {
      ui::ScopedMessageScript script;
      script->expect("Print", ui::OK);
      QVERIFY(!view->Print());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QVERIFY(script->shown().at(0).request.text.contains("print directory"));
    }
    QCOMPARE(view->editor()->toPlainText(), QStringLiteral("Short memo"));
  }

  // Font... sets the memo's font through the font chooser; the font is kept
  // for the field and comes back with the next window. Cancel changes nothing.
  void memoWindowFont() {
    TProbForm* w = openRequest(7);
    QVERIFY(w);
    TViewMemoForm* view = descriptionWindow(*w);
    QVERIFY(view);
    QFont chosen = view->editor()->font();
    chosen.setPointSize(17);
    chosen.setItalic(true);
    QString asked;
    ui::setFontChooser([&](QWidget*, const QFont&, const QString& title) -> std::optional<QFont> {
      asked = title;
      return chosen;
    });
    view->findChild<QAction*>("Font1")->trigger();
    QCOMPARE(asked, QStringLiteral("Font"));
    QCOMPARE(view->editor()->font().pointSize(), 17);
    ui::setFontChooser([](QWidget*, const QFont&, const QString&) -> std::optional<QFont> { return std::nullopt; });
    view->findChild<QAction*>("Font1")->trigger();
    QCOMPARE(view->editor()->font().pointSize(), 17);

    notesPageOf(*w)->CloseMemos();
    QCOMPARE(app().registry->readInteger("MemoView._Description", "DBMemo.FontSize", 0), 17);
    TViewMemoForm* again = descriptionWindow(*w);
    QVERIFY(again && again != view);
    QCOMPARE(again->editor()->font().pointSize(), 17);
    QVERIFY(again->editor()->font().italic());
  }

  // "Printer Setup..." of the main and the detail window shows the page
  // setup of the printing service.
  void printerSetupCommands() {
    TProbForm* w = openRequest(8);
    QVERIFY(w);
    for (QWidget* window : {static_cast<QWidget*>(main_.get()), static_cast<QWidget*>(w)}) {
      auto* setup = window->findChild<QAction*>("PrinterSetup1");
      QVERIFY(setup && setup->isEnabled());
      ui::PrintService::instance().setOrientation(QPageLayout::Landscape);
      auto seen = closeNextDialog(true);
      setup->trigger();
      QVERIFY(*seen);
      QCOMPARE(ui::PrintService::instance().orientation(), QPageLayout::Landscape);
    }
    ui::PrintService::instance().setOrientation(QPageLayout::Portrait);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  MemoPrintTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "MemoPrintTest.moc"
