// The printing service: scripted jobs written as PDF files, the names they
// get, and the choice of a printer that does not exist.

#include "platform/ui/PrintService.h"
#include "tests/support/PdfText.h"
#include "tests/ui/UiTests.h"

#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

namespace kesta::ui::test {

// Jobs go through the one shared PrintService, so a test that changes its environment or its
// target affects whatever runs later in the process.
class PrintServiceTest : public QObject {
  Q_OBJECT
 private slots:
  void scriptedJobWritesPdfOfItsTitle() {
    QTemporaryDir dir;
    // The folder "out" does not exist yet; the job has to create it.
    qputenv("KESTA_PRINT_DIR", dir.filePath(QStringLiteral("out")).toUtf8());
    QString error;
    std::unique_ptr<QPrinter> printer = PrintService::instance().begin(QStringLiteral("Kesta Report: Open/Mine"), nullptr, true, &error);
    // Cleared before the check below, because a failing QVERIFY2 returns at once and would leave
    // the variable set for later tests.
    qunsetenv("KESTA_PRINT_DIR");
    QVERIFY2(printer, qPrintable(error));
    {
      // The painter lives in its own block: its destructor ends the job, and only then is the PDF
      // complete enough to read.
      QPainter painter(printer.get());
      painter.drawText(QPointF(100, 100), QStringLiteral("First page text"));
      printer->newPage();
      painter.drawText(QPointF(100, 100), QStringLiteral("Second page text"));
    }
    // The slash of the title becomes an underscore so that it cannot name a folder; the colon
    // stays.
    const QString path = dir.filePath(QStringLiteral("out/Kesta Report: Open_Mine.pdf"));
    QVERIFY(QFileInfo::exists(path));
    const QString text = kesta::test::pdfText(path, &error);
    QVERIFY2(text.contains(QStringLiteral("First page text")), qPrintable(error));
    QVERIFY(text.contains(QStringLiteral("Second page text")));
    QCOMPARE(kesta::test::pdfPageCount(text), 2);
  }

  void jobFileNames_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Kesta Report" << "Kesta Report.pdf";
    QTest::newRow("slashes") << "a/b\\c" << "a_b_c.pdf";
    QTest::newRow("control") << "x\ty\nz" << "x_y_z.pdf";
    // A title of blanks or of dots alone leaves no usable file name, so the fixed name takes its
    // place.
    QTest::newRow("empty") << "  " << "Kesta.pdf";
    QTest::newRow("dots") << ".." << "Kesta.pdf";
  }
  void jobFileNames() {
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(PrintService::jobFileName(QStringLiteral("/tmp/p"), title), QStringLiteral("/tmp/p/") + name);
  }

  void pdfTargetAlwaysThereAndUnknownPrinterRefused() {
    PrintService& service = PrintService::instance();
    QVERIFY(service.targets().contains(pdfTargetName()));
    const QString before = service.currentTarget();
    QString error;
    QVERIFY(!service.selectTarget(QStringLiteral("No Such Printer 42"), &error));
    QVERIFY(error.contains(QStringLiteral("No Such Printer 42")));
    // A refused choice must leave the earlier target in force.
    QCOMPARE(service.currentTarget(), before);
    QVERIFY(service.selectTarget(pdfTargetName(), &error));
    QCOMPARE(service.currentTarget(), pdfTargetName());
  }
};

std::unique_ptr<QObject> makePrintServiceTest() { return std::make_unique<PrintServiceTest>(); }

}  // namespace kesta::ui::test

#include "PrintServiceTest.moc"
