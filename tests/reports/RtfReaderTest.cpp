// The RTF reader: reports rendered from our templates and the built-in
// layout, documents written by word processors (fixtures in rtf/), the
// text a QTextDocument then shows with its formats, malformed input, and
// the round trip of rtfEscape.
#include "platform/ui/RtfReader.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace kesta::ui;

namespace {

// A file that can't be opened gives an empty array instead of stopping here. The reader reports a
// problem for empty input (the "empty" row in malformedInput_data), so a missing fixture fails at
// the caller's first check. KESTA_RTF_FIXTURES must be a string literal, because it is joined to
// "/" at compile time.
QByteArray fixture(const char* name) {
  QFile f(QStringLiteral(KESTA_RTF_FIXTURES "/") + QString::fromLatin1(name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// The run of a paragraph that holds the text.
const RtfRun* runWith(const RtfParagraph& p, const QString& text) {
  // Runs are searched in order and the first match wins, so a short text may hit an earlier run
  // than the one meant.
  for (const RtfRun& r : p.runs)
    if (r.text.contains(text)) return &r;
  // Null when the text is absent or split over two runs. Callers dereference the result directly,
  // so they must name text that lies within a single run. The pointer goes into the paragraph's
  // own list and lives only as long as that does.
  return nullptr;
}

// The char format of the document at the first character of the text.
QTextCharFormat formatAt(QTextDocument& doc, const QString& text) {
  // The search starts at the top and ignores case, so the first occurrence in any case is the one
  // examined.
  QTextCursor c = doc.find(text);
  if (c.isNull()) return {};
  // A cursor's charFormat() is that of the character before it, so the cursor goes one past the
  // start. For "bold" at position 6 of "Plain bold" it stands at 7 and reads the "b"; at 6 it
  // would read the space before it.
  c.setPosition(c.selectionStart() + 1);
  return c.charFormat();
}

// A report as the engine renders our default RTF template for one request:
// the section marker lines are gone, values are in place with their
// backslashes doubled, and a description of two lines continues after
// "\par \pard" and the line's \plain.
const char* kRenderedTemplate =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20\n"
    "{\\b Work Request 12: Printer jam in room 4}\\par\n"
    "{\\b Status:} Open\\tab {\\b Priority:} 2\\par\n"
    "{\\b Owner:} JSMITH\\tab {\\b Customer:} C:\\\\Share\\\\Docs\\par\n"
    "{\\b Target:} 12/24/2026\\tab {\\b Open Date:} 12/01/2026\\par\n"
    "{\\b Description:}\\par\n"
    "\\plain\\f0\\fs20 Paper jams in tray 2.\r\n"
    "\\par \\pard\\plain Happens every morning.\\par\n"
    "{\\b Resolution:}\\par\n"
    "\\plain\\f0\\fs20 \\par\n"
    "\\par\n"
    "}\n";

// The built-in layout of a report without a template: a title, then a
// label and a value per field, a rule after each record.
const char* kBuiltInLayout =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab720{\\fonttbl{\\f0\\fswiss MS Sans Serif;}{\\f1\\froman\\fcharset2 "
    "Symbol;}{\\f2\\fswiss Arial;}}\n"
    "{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue128;}\n"
    "\\pard\\plain\\f2\\fs28\\b All ID Detail\\plain \\par \n"
    "\\plain\\f2\\fs20\\b\\cf1 ID:\\plain\\f2\\fs20\\tab 12\n"
    "\\par \\plain\\f2\\fs20\\b\\cf1 Title:\\plain\\f2\\fs20\\tab Printer jam\n"
    "\\par ----------------------------------------------\\par \n"
    "}\n";

}  // namespace

// Qt Test runs the private slots in order of declaration; a slot ending in _data fills the rows
// for the test of the same name. The slots share no members, so each can run alone. A failed
// QVERIFY or QCOMPARE returns from its slot, which is why the problem and the whole text are
// checked first: indexes such as at(6) are reached only when those paragraphs exist.
class RtfReaderTest : public QObject {
  Q_OBJECT

 private slots:
  void renderedTemplateReadsAsTextWithBoldLabels() {
    const RtfContent c = parseRtf(kRenderedTemplate);
    QVERIFY2(c.problem.isEmpty(), qPrintable(c.problem));
    // Ten \par words give ten paragraphs joined by nine line breaks: \par ends a paragraph, and
    // the last one opens no further paragraph before the closing brace. Raw line ends in the
    // source, including the \r\n after "tray 2.", are not text. The doubled backslashes of the
    // path read back as single ones.
    QCOMPARE(c.plainText(), QStringLiteral("Work Request 12: Printer jam in room 4\n"
                                           "Status: Open\tPriority: 2\n"
                                           "Owner: JSMITH\tCustomer: C:\\Share\\Docs\n"
                                           "Target: 12/24/2026\tOpen Date: 12/01/2026\n"
                                           "Description:\n"
                                           "Paper jams in tray 2.\n"
                                           "Happens every morning.\n"
                                           "Resolution:\n"
                                           "\n"));
    const RtfParagraph& status = c.paragraphs.at(1);
    QVERIFY(runWith(status, "Status:")->format.bold);
    // Closing the {\b ...} group restores the format from before it, so the value after a label is
    // not bold.
    QVERIFY(!runWith(status, "Open")->format.bold);
    QCOMPARE(runWith(status, "Open")->format.font, QStringLiteral("Arial"));
    // \fs counts half points, so \fs20 is 10 points.
    QCOMPARE(runWith(status, "Open")->format.pointSize(), 10.0);
    // \plain without a size is the default 12 points.
    QCOMPARE(c.paragraphs.at(6).runs.at(0).format.pointSize(), 12.0);
  }

  void builtInLayoutKeepsColourAndSizes() {
    const RtfContent c = parseRtf(kBuiltInLayout);
    QVERIFY2(c.problem.isEmpty(), qPrintable(c.problem));
    // The line end before each \par and the space that ends a control word must not show up in the
    // text. The rule is 46 hyphens.
    QCOMPARE(c.plainText(), QStringLiteral("All ID Detail\nID:\t12\nTitle:\tPrinter jam\n") + QString(46, u'-'));
    const RtfRun* title = runWith(c.paragraphs.at(0), "All ID");
    QVERIFY(title->format.bold);
    QCOMPARE(title->format.pointSize(), 14.0);
    const RtfRun* label = runWith(c.paragraphs.at(1), "ID:");
    // \cf counts colour table entries from 0, so \cf1 is the second one, 0/0/128. This table has
    // no empty first entry to stand for the default colour.
    QCOMPARE(label->format.color, QColor(0, 0, 128));
    QCOMPARE(label->format.font, QStringLiteral("Arial"));
    // \plain before the value drops \cf1. Both an unset colour and black are accepted, so the test
    // does not fix how the reader expresses the default.
    QVERIFY(!runWith(c.paragraphs.at(1), "12")->format.color.isValid() ||
            runWith(c.paragraphs.at(1), "12")->format.color == QColor(0, 0, 0));
  }

  void wordPadDocument() {
    const RtfContent c = parseRtf(fixture("wordpad.rtf"));
    QVERIFY2(c.problem.isEmpty(), qPrintable(c.problem));
    QCOMPARE(c.plainText(), QString::fromUtf8("Plain bold and italic and under.\n"
                                              "Centered red\n"
                                              "Right indented\n"
                                              "Caf\u00e9 costs 5\u20ac now"));
    const RtfParagraph& first = c.paragraphs.at(0);
    QVERIFY(runWith(first, "bold")->format.bold);
    QVERIFY(!runWith(first, "bold")->format.italic);
    QVERIFY(runWith(first, "italic")->format.italic);
    QVERIFY(runWith(first, "under")->format.underline);
    // The full stop is a run of its own because the underline ends just before it; this shows that
    // the format stops at the right character.
    QCOMPARE(first.runs.back().text, QStringLiteral("."));
    QVERIFY(!first.runs.back().format.underline);
    QCOMPARE(runWith(first, "Plain")->format.font, QStringLiteral("Calibri"));
    QCOMPARE(runWith(first, "Plain")->format.pointSize(), 11.0);
    // Spacing and indents are kept in twips, 20 to a point, so 200 is 10 points.
    QCOMPARE(first.spaceAfter, 200);

    const RtfParagraph& centered = c.paragraphs.at(1);
    QCOMPARE(centered.alignment, Qt::AlignHCenter);
    QCOMPARE(centered.runs.at(0).format.color, QColor(255, 0, 0));
    QCOMPARE(centered.runs.at(0).format.pointSize(), 16.0);

    const RtfParagraph& right = c.paragraphs.at(2);
    QCOMPARE(right.alignment, Qt::AlignRight);
    QCOMPARE(right.leftIndent, 720);
    QCOMPARE(right.rightIndent, 360);
    QCOMPARE(right.runs.at(0).format.font, QStringLiteral("Arial"));

    const RtfParagraph& hanging = c.paragraphs.at(3);
    QCOMPARE(hanging.alignment, Qt::AlignJustify);
    // The first line's indent is relative to the left indent: 720 - 360 puts it 360 twips from the
    // margin, with the following lines at 720.
    QCOMPARE(hanging.firstIndent, -360);
    QCOMPARE(hanging.leftIndent, 720);
  }

  void libreOfficeDocument() {
    const RtfContent c = parseRtf(fixture("libreoffice.rtf"));
    QVERIFY2(c.problem.isEmpty(), qPrintable(c.problem));
    // Five lines but four paragraphs: the last break comes from a \line inside the fourth
    // paragraph, which plainText() also gives as a newline. The empty third paragraph is kept, so
    // the last one is at(3).
    QCOMPARE(c.plainText(), QString::fromUtf8("First line with \u201cquotes\u201d and a tab\tafter it.\n"
                                              "Blue bold sans {braces} \\ back\\slash\n"
                                              "\n"
                                              "Hanging gone text\nsecond line"));
    const RtfParagraph& first = c.paragraphs.at(0);
    QCOMPARE(first.runs.at(0).format.font, QStringLiteral("Liberation Serif"));
    QCOMPARE(first.runs.at(0).format.pointSize(), 12.0);
    const RtfParagraph& second = c.paragraphs.at(1);
    const RtfRun* blue = runWith(second, "Blue");
    QVERIFY(blue->format.bold);
    QCOMPARE(blue->format.color, QColor(0, 0, 255));
    QCOMPARE(blue->format.font, QStringLiteral("Liberation Sans"));
    QVERIFY(!runWith(second, "braces")->format.bold);
    // The positions are in twips, and each stop must keep its own alignment, not take that of its
    // neighbour.
    QCOMPARE(second.tabs, (QList<RtfTab>{{1134, RtfTab::Left}, {5669, RtfTab::Right}}));
    const RtfParagraph& last = c.paragraphs.at(3);
    QCOMPARE(last.leftIndent, 567);
    QCOMPARE(last.firstIndent, -283);
    QCOMPARE(last.spaceAfter, 283);
    QVERIFY(runWith(last, "Hanging")->format.italic);
    QVERIFY(runWith(last, "gone")->format.strike);
    QVERIFY(!runWith(last, "text")->format.strike);
    // A \line is held in the run's text as U+2028 and does not split the run: "text" and the
    // separator are found in the same one.
    QVERIFY(runWith(last, "text")->text.contains(QChar::LineSeparator));
    // The paragraphs take the stylesheet's and the header's text nowhere.
    QVERIFY(!c.plainText().contains(QStringLiteral("Normal")));
    QVERIFY(!c.plainText().contains(QStringLiteral("Default Page Style")));
  }

  void wordDocument() {
    const RtfContent c = parseRtf(fixture("word.rtf"));
    QVERIFY2(c.problem.isEmpty(), qPrintable(c.problem));
    QCOMPARE(c.paragraphs.size(), 2);
    // The clef U+1D11E takes two UTF-16 units, so both halves must arrive in order for the text to
    // match.
    QCOMPARE(c.plainText(),
             QString::fromUtf8("Heading\n"
                               "Underlined\t\u041f\u0440\u0438\u0432\u0435\u0442\t\u041f\U0001D11E and \u20ac and "
                               "\u00e9ok, see the link"));
    const RtfParagraph& heading = c.paragraphs.at(0);
    QCOMPARE(heading.alignment, Qt::AlignHCenter);
    QVERIFY(runWith(heading, "Heading")->format.bold);
    QCOMPARE(runWith(heading, "Heading")->format.pointSize(), 14.0);
    QCOMPARE(runWith(heading, "Heading")->format.font, QStringLiteral("Calibri"));
    const RtfParagraph& body = c.paragraphs.at(1);
    // The heading's centring must not carry over into the next paragraph.
    QCOMPARE(body.alignment, Qt::AlignLeft);
    QCOMPARE(body.leftIndent, 1440);
    QCOMPARE(body.tabs, (QList<RtfTab>{{2880, RtfTab::Left}, {5040, RtfTab::Center}}));
    QVERIFY(runWith(body, "Underlined")->format.underline);
    QVERIFY(!runWith(body, QString::fromUtf8("\u041f\u0440"))->format.underline);
    QCOMPARE(runWith(body, QString::fromUtf8("\u041f\u0440"))->format.font, QStringLiteral("Arial Cyr"));
    // Of the field only the visible result is kept, with its own underline and colour; the check
    // on "HYPERLINK" below covers the instruction.
    const RtfRun* link = runWith(body, "the link");
    QVERIFY(link->format.underline);
    QCOMPARE(link->format.color, QColor(0, 0, 255));
    // Nothing of the document information, the pictures, the object or the
    // field instruction.
    for (const char* hidden : {"Memo Title", "Jane", "HYPERLINK", "89504e47", "text of the object", "Paint"})
      QVERIFY2(!c.plainText().contains(QString::fromLatin1(hidden)), hidden);
  }

  // What a QTextDocument shows of a read RTF: its text, the character and
  // paragraph formats, the tab stops in pixels (15 twips each).
  void documentShowsTheFormats() {
    QTextDocument doc;
    // readRtf returns the problem text, so an empty result means that the input was read without
    // complaint.
    QVERIFY(readRtf(fixture("wordpad.rtf"), doc).isEmpty());
    QCOMPARE(doc.blockCount(), 4);
    QCOMPARE(doc.toPlainText(), QString::fromUtf8("Plain bold and italic and under.\nCentered red\nRight indented\n"
                                                  "Caf\u00e9 costs 5\u20ac now"));
    // fontWeight() returns an int; the cast gives both sides of the comparison the same type.
    QCOMPARE(formatAt(doc, "bold").fontWeight(), int(QFont::Bold));
    QCOMPARE(formatAt(doc, "Plain").fontWeight(), int(QFont::Normal));
    QVERIFY(formatAt(doc, "italic").fontItalic());
    QVERIFY(formatAt(doc, "under").fontUnderline());
    QCOMPARE(formatAt(doc, "Plain").fontPointSize(), 11.0);
    QCOMPARE(formatAt(doc, "Plain").fontFamilies().toStringList(), QStringList{"Calibri"});
    QCOMPARE(formatAt(doc, "Centered").foreground().color(), QColor(255, 0, 0));
    QCOMPARE(doc.findBlockByNumber(1).blockFormat().alignment(), Qt::AlignHCenter);
    const QTextBlockFormat right = doc.findBlockByNumber(2).blockFormat();
    QCOMPARE(right.alignment(), Qt::AlignRight);
    // 720 twips / 15 = 48 pixels. In the same way 360 gives 24 for the right margin, and the first
    // indent of -360 gives -24.
    QCOMPARE(right.leftMargin(), 48.0);
    QCOMPARE(right.rightMargin(), 24.0);
    QCOMPARE(doc.findBlockByNumber(3).blockFormat().textIndent(), -24.0);

    // The same document is filled a second time. The new content must replace the old, or the
    // block numbers and the count of 4 below would be off.
    QVERIFY(readRtf(fixture("libreoffice.rtf"), doc).isEmpty());
    const QList<QTextOption::Tab> tabs = doc.findBlockByNumber(1).blockFormat().tabPositions();
    QCOMPARE(tabs.size(), 2);
    QCOMPARE(tabs.at(0).position, 1134 / kTwipsPerPixel);
    QCOMPARE(tabs.at(1).type, QTextOption::RightTab);
    QVERIFY(formatAt(doc, "gone").fontStrikeOut());
    // A \line stays in its paragraph.
    QCOMPARE(doc.blockCount(), 4);
    QVERIFY(doc.findBlockByNumber(3).text().contains(QChar::LineSeparator));
  }

  // Code pages: \ansicpg, a font's \fcharset, \u with \uc skipping.
  void codePagesAndUnicode_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    // Without \ansicpg the bytes follow Windows-1252, where 80, 93 and 94 are the euro sign and
    // the curly quotes. Read as Latin-1 they would be control characters.
    QTest::newRow("ansi default") << QByteArray("{\\rtf1\\ansi \\'e9\\'80\\'93x\\'94}") << QString::fromUtf8("\u00e9\u20ac\u201cx\u201d");
    QTest::newRow("ansicpg1251") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}") << QString::fromUtf8("\u041f\u0440\u0438");
    // The same byte e8 reads differently by font: č under charset 238, è under the default. The
    // last è shows that closing the group brings \f0 and its code page back.
    QTest::newRow("font charset 238")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset238 Arial CE;}}\\f0 \\'e8{\\f1 \\'e8}\\'e8}")
        << QString::fromUtf8("\u00e8\u010d\u00e8");
    QTest::newRow("uc1 skips one") << QByteArray("{\\rtf1 a\\u8364?b}") << QString::fromUtf8("a\u20acb");
    // A whole \'hh escape counts as one fallback character, not as four.
    QTest::newRow("uc1 skips an escape") << QByteArray("{\\rtf1 a\\u8364\\'80b}") << QString::fromUtf8("a\u20acb");
    QTest::newRow("uc2 skips two") << QByteArray("{\\rtf1\\uc2 a\\u8364\\'80\\'80b}") << QString::fromUtf8("a\u20acb");
    QTest::newRow("uc0 skips none") << QByteArray("{\\rtf1\\uc0 a\\u8364 b}") << QString::fromUtf8("a\u20acb");
    QTest::newRow("uc is kept per group") << QByteArray("{\\rtf1{\\uc0 \\u233}\\u233?}") << QString::fromUtf8("\u00e9\u00e9");
    // Three characters are due to be skipped, but the group closes first. The rest of the count is
    // dropped, otherwise "x" would be lost.
    QTest::newRow("a brace ends the skip") << QByteArray("{\\rtf1\\uc3{\\u233}x}") << QString::fromUtf8("\u00e9x");
    // Values above 32767 are written as signed 16-bit numbers. -10188 + 65536 is D834 and -8930 +
    // 65536 is DD1E, which together form U+1D11E; -4 becomes FFFC.
    QTest::newRow("negative and surrogates") << QByteArray("{\\rtf1 \\u-10188?\\u-8930?\\u-4?}")
                                             << QString::fromUtf8("\U0001D11E\uFFFC");
    QTest::newRow("specials") << QByteArray("{\\rtf1 a\\~b\\emdash c\\endash\\bullet\\lquote q\\rquote\\ldblquote Q\\rdblquote\\_}")
                              << QString::fromUtf8("a\u00a0b\u2014c\u2013\u2022\u2018q\u2019\u201cQ\u201d\u2011");
  }
  void codePagesAndUnicode() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(rtfPlainText(rtf), text);
  }

  // RTF that is already text (a template with values put in): characters
  // beyond ASCII are themselves, \'hh escapes follow the code page, font
  // names may hold such characters, entries may lack their ";".
  void rtfAsText() {
    const QString rtf = QString::fromUtf8("{\\rtf1\\ansi{\\fonttbl{\\f0 \u00c4rial}{\\f1\\fcharset204 Cyr;}}"
                                          "\\f0 Caf\u00e9 \u20ac \u041f \\'e9{\\f1 \\'cf}\\uc0 \u00e9}");
    // The input is already decoded, so "é" and "П" pass through as they are, while \'e9 and \'cf
    // are still looked up in the code page of the current font: "é" in the first, "П" under
    // charset 204.
    const RtfContent c = parseRtfText(rtf);
    QVERIFY2(c.problem.isEmpty(), qPrintable(c.problem));
    QCOMPARE(c.plainText(), QString::fromUtf8("Caf\u00e9 \u20ac \u041f \u00e9\u041f\u00e9"));
    QCOMPARE(c.paragraphs.at(0).runs.at(0).format.font, QString::fromUtf8("\u00c4rial"));
    QTextDocument doc;
    QVERIFY(readRtfText(rtf, doc).isEmpty());
    QCOMPARE(doc.toPlainText(), c.plainText());
  }

  // A report of many records, with a picture's hex data, reads whole.
  void largeReportReadsWhole() {
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20\n";
    // Two million digits inside an ignorable group, which must add neither text nor a paragraph.
    rtf += "{\\*\\shppict{\\pict\\pngblip " + QByteArray(2000000, 'a') + "}}\n";
    for (int i = 1; i <= 5000; ++i)
      rtf += "{\\b Work Request " + QByteArray::number(i) + ":} Caf\\'e9 \\u8364? {\\i note}\\tab end\\par\n";
    rtf += "}";
    const RtfContent c = parseRtf(rtf);
    QVERIFY2(c.problem.isEmpty(), qPrintable(c.problem));
    // Each record ends with one \par, so the count is exact: the line ends between records and the
    // skipped picture create no paragraphs.
    QCOMPARE(c.paragraphs.size(), 5000);
    QCOMPARE(c.paragraphs.last().text(), QString::fromUtf8("Work Request 5000: Caf\u00e9 \u20ac note\tend"));
    QTextDocument doc;
    // Fills the document from the content already parsed, without reading the RTF again. One block
    // per paragraph is expected, with no empty block at either end.
    fillDocument(c, doc);
    QCOMPARE(doc.blockCount(), 5000);
  }

  // Malformed input: no crash, the text that could be read, a problem said.
  void malformedInput_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("problem");
    QTest::newRow("empty") << QByteArray() << QString() << true;
    // A missing \rtf header is reported, but the control words are still obeyed and the text is
    // kept.
    QTest::newRow("no header") << QByteArray("just text\\par more") << QStringLiteral("just text\nmore") << true;
    QTest::newRow("no header, groups") << QByteArray("a {\\b b} c") << QStringLiteral("a b c") << true;
    // The groups are never closed and the last paragraph has no \par; its text must be kept all
    // the same.
    QTest::newRow("cut off") << QByteArray("{\\rtf1\\ansi {\\b bold\\par and") << QStringLiteral("bold\nand") << true;
    // A control word cut off by the end of input is dropped and does not appear as text.
    QTest::newRow("cut in a word") << QByteArray("{\\rtf1 abc\\pa") << QStringLiteral("abc") << true;
    QTest::newRow("cut after backslash") << QByteArray("{\\rtf1 abc\\") << QStringLiteral("abc") << true;
    QTest::newRow("cut in an escape") << QByteArray("{\\rtf1 abc\\'e") << QStringLiteral("abc") << true;
    // Both characters after \' must be hex digits. A lenient number conversion would accept "+1"
    // as 1; here the escape is dropped and its characters stay as text.
    QTest::newRow("signed escape") << QByteArray("{\\rtf1 a\\'+1b}") << QStringLiteral("a+1b") << true;
    QTest::newRow("bad escape") << QByteArray("{\\rtf1 a\\'zzb}") << QStringLiteral("azzb") << true;
    QTest::newRow("stray closing brace") << QByteArray("}{\\rtf1 a}") << QStringLiteral("a") << true;
    // The document ends with its outer brace; what follows is ignored and is not a problem.
    QTest::newRow("after the document") << QByteArray("{\\rtf1 a}b}") << QStringLiteral("a") << false;
    QTest::newRow("\\u without number") << QByteArray("{\\rtf1 a\\u b}") << QStringLiteral("ab") << false;
    // The number does not fit in 32 bits. No character comes out, yet the fallback "?" is still
    // skipped.
    QTest::newRow("\\u out of range") << QByteArray("{\\rtf1 a\\u99999999999?b}") << QStringLiteral("ab") << false;
    QTest::newRow("huge size") << QByteArray("{\\rtf1\\fs999999999999 big}") << QStringLiteral("big") << false;
    // After \bin6 and its space the next six bytes, }{\}\x, are raw data. Their braces must not
    // count as groups; the brace after them closes the group and "b" is text again.
    QTest::newRow("binary data") << QByteArray("{\\rtf1 a{\\*\\blob\\bin6 }{\\}\\x}b}") << QStringLiteral("ab") << false;
    // The length runs past the end of the input, so the rest is consumed as data, closing brace
    // included.
    QTest::newRow("binary past the end") << QByteArray("{\\rtf1 a\\bin99999 xyz}") << QStringLiteral("a") << true;
    QTest::newRow("unknown words") << QByteArray("{\\rtf1\\foo12\\barbaz-3 shown\\qux}") << QStringLiteral("shown")
                                   << false;
    // The space after \rtf1 only ends that word, but the one after the skipped group is text,
    // hence the leading space in the result.
    QTest::newRow("ignorable group") << QByteArray("{\\rtf1 {\\*\\unknown skipped {nested}} shown}")
                                     << QStringLiteral(" shown") << false;
    // 20000 nested groups must not exhaust the stack. The depth is reported as a problem, but the
    // innermost text is still read.
    QTest::newRow("deep nesting") << QByteArray("{\\rtf1 ") + QByteArray(20000, '{') + "deep" + QByteArray(20000, '}') + "}"
                                  << QStringLiteral("deep") << true;
    // The length is given because the data holds a zero byte, where a plain C string would end.
    // The literal is split after \x00 so that the "b" is not taken as another hex digit.
    QTest::newRow("control bytes") << QByteArray("{\\rtf1 a\x01\x00" "b}", 12) << QStringLiteral("ab") << false;
  }
  void malformedInput() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(bool, problem);
    const RtfContent c = parseRtf(rtf);
    QCOMPARE(c.plainText(), text);
    // Only the presence of a problem is compared, so its wording can change freely.
    QCOMPARE(!c.problem.isEmpty(), problem);
    QTextDocument doc;
    // The same bytes go through the document path as well, which must show the same text as the
    // parser, even for broken input.
    readRtf(rtf, doc);
    QCOMPARE(doc.toPlainText().replace(QChar::LineSeparator, u'\n'), text);
  }

  // Text written with rtfEscape reads back as the same text.
  void escapedTextReadsBack_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("Printer jam in room 4");
    QTest::newRow("braces and backslashes") << QStringLiteral("{\\b not bold} C:\\Temp\\{x}\\");
    // Covers the edges: U+00FF is the last Latin-1 character, U+FFFF the largest 16-bit value, and
    // the clef needs a surrogate pair.
    QTest::newRow("non-ASCII") << QString::fromUtf8("Caf\u00e9 \u20ac5 \u041f\u0440\u0438 \U0001D11E \u00ff\uffff");
    QTest::newRow("tabs and lines") << QStringLiteral("a\tb\nc\n\nd");
    QTest::newRow("control words as text") << QStringLiteral("\\par \\u8364? \\'e9 \\*");
  }
  void escapedTextReadsBack() {
    QFETCH(QString, text);
    const QString escaped = rtfEscape(text);
    // The escaped text must be printable ASCII only, tabs and line ends included. That is also
    // what makes toLatin1() below lossless.
    for (QChar c : escaped) QVERIFY(c.unicode() >= 0x20 && c.unicode() < 0x7F);
    // The closing \par ends the paragraph without adding a newline, so the text can be compared
    // exactly.
    QCOMPARE(rtfPlainText("{\\rtf1\\ansi\\deff0 " + escaped.toLatin1() + "\\par}"), text);
    // \r\n counts as one line break and a lone \r as one too. The space after \line ends the word,
    // so the next letter does not become part of it.
    QCOMPARE(rtfEscape(QStringLiteral("a\r\nb\rc")), QStringLiteral("a\\line b\\line c"));
  }
};

// The application object must exist before the tests, since the documents work with fonts. The
// result of qExec becomes the exit code, which is not zero when a test fails.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  RtfReaderTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "RtfReaderTest.moc"
