// The report template engine on the real engine: a server directory laid out
// by KestaInit's code with three work requests (one with notes and a memo of
// three lines, one with markup, braces and non-ASCII text in its title, one
// whose title looks like a macro). Each macro form, blocks, sections, tab
// stops, the list table, the built-in layout, the three formats with their
// escaping (HTML read back by QTextDocument), errors, progress and cancel,
// and KestaInit's own templates.
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/data/PrintDetail.h"
#include "platform/db/TTable.h"
#include "tests/support/TempServer.h"
#include "tools/ServerDirectory.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>

using namespace kesta;
using namespace kesta::client;
using engine::Value;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// QString itself, which these macros open when Qt is built with one. Without it a failed
// comparison would not show the strings, or the lines of a QStringList, as readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Holds what each format has to escape: markup and quotes for HTML, a backslash and unbalanced
// braces for RTF, and characters outside ASCII, the euro sign even outside Latin-1. The literal
// "&amp;" shows whether text that already looks escaped is escaped once more, as it must be to
// read back unchanged.
const QString kOddTitle = QString::fromUtf8("Beta <b>&amp; \"q\" {x} \\y } é ü €");
// If a value were scanned again after it was inserted, "[_ID]" would turn into 3 and the first
// part would ask for a password field.
const QString kMacroTitle = QStringLiteral("Gamma [people._password] [_ID]");

// The server and its rows are built once and shared by the suite, while the table, the lookups and
// the engine are new for each test. Tests may therefore change visibility, ranges, options and
// callbacks freely, but must leave the stored rows alone, because others compare exact counts and
// texts.
class PrintDetailTest : public ::testing::Test {
 protected:
  static inline test::TempServer* server = nullptr;
  static inline std::unique_ptr<engine::Session> session;

  static void SetUpTestSuite() {
    // QGuiApplication keeps a reference to argc and uses argv for as long as it exists, so both
    // must outlive this function.
    static int argc = 1;
    static char name[] = "report_tests";
    static char* argv[] = {name, nullptr};
    // QTextDocument needs the GUI application for its fonts. A process can hold only one, so an
    // existing one is reused, and it is left alive until the process ends.
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    server = new test::TempServer(test::TempServer::NoDemo);
    session = server->newSession("REPORTS");
    // The tables opened in SetUp name a database but no session, so the current one has to be set
    // before any test runs.
    db::setSession(session.get());
    auto log = session->database("Log").openTable("Log");
    // An empty memo leaves _DESCRIPTION unset instead of storing an empty text.
    const auto request = [&](int id, const QString& title, const char* status, const char* owner, const QString& memo) {
      log->insert();
      log->setValue("_ID", Value(id));
      log->setValue("_Title", Value(title.toStdString()));
      log->setValue("_STATUS", Value(std::string(status)));
      log->setValue("_OWNER", Value(std::string(owner)));
      if (!memo.isEmpty()) log->setValue("_DESCRIPTION", Value(memo.toStdString()));
      log->post();
    };
    // The "\r\n" breaks are what the HTML and RTF tests later expect to see turned into "<br>",
    // "\par" and "\line".
    request(1, QStringLiteral("Alpha"), "Open", "ADMIN", QStringLiteral("one\r\ntwo\r\nthree"));
    request(2, kOddTitle, "Nope", "NOBODY", QString());
    request(3, kMacroTitle, "Open", "ADMIN", QString());
    auto status = session->database("Lookups").openTable("Status");
    status->insert();
    // The key itself carries markup and quotes, because the list table builds links and anchors
    // from the first field.
    status->setValue("_Status", Value(std::string("Odd <s> & \"q\"")));
    status->setValue("_Description", Value(std::string("a status with markup")));
    status->post();
    auto notes = session->database("Log").openTable("LogCmt");
    // The comment IDs are negative, so the later note sorts first: -2 comes before -1. That is why
    // a plain [notes._comments] yields "second <note>" and the notes block prints N-2 before N-1.
    for (int n : {-1, -2}) {
      notes->insert();
      notes->setValue("_ID", Value(1));
      notes->setValue("_COMMENT_ID", Value(n));
      notes->setValue("_UPDATED_BY", Value(std::string("ADMIN")));
      notes->setValue("_Comments", Value(n == -1 ? std::string("first note") : std::string("second <note>")));
      notes->post();
    }
  }
  // The order matters: the global pointer is cleared before the session it points to goes, and the
  // session ends before the server it runs on is deleted.
  static void TearDownTestSuite() {
    db::setSession(nullptr);
    session.reset();
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    log = std::make_unique<TFilterTable>();
    log->DatabaseName = QStringLiteral("Log");
    log->TableName = QStringLiteral("Log");
    log->ReadOnly = true;
    log->ScanOnOpen = false;
    log->Open();
    // Only these two fields get a label of their own. The others fall back to the field name,
    // which is why "_ID" heads a column in the list table.
    log->FieldByName(QStringLiteral("_Title"))->DisplayLabel = QStringLiteral("Title");
    log->FieldByName(QStringLiteral("_DESCRIPTION"))->DisplayLabel = QStringLiteral("Description");
    lookups = std::make_unique<TLookups>();
    registerStandardLookups(*lookups, log.get());
    // Ties the owner field to the people table, so that [_owner:_last_name] finds "Administrator"
    // for ADMIN.
    lookups->TableMap << QStringLiteral("log._owner=people");
    // The engine gets plain pointers here; the fixture keeps ownership of both objects.
    pd.MainTable = log.get();
    pd.Lookups = lookups.get();
  }
  // The engine lets go of both pointers first, so that it does not hold the address of a destroyed
  // object. The lookups were registered with the log table and therefore go before it.
  void TearDown() override {
    pd.MainTable = nullptr;
    pd.Lookups = nullptr;
    lookups.reset();
    log.reset();
  }

  // Writes the template and renders it: all records, or request `id`.
  QStringList render(const QString& text, const QString& ext, bool all, int id = 1) {
    // The extension decides the format the engine works in, so a test picks text, HTML or RTF
    // through `ext` alone.
    const QString file = dir.path() + QStringLiteral("/t.") + ext;
    QFile f(file);
    // Calls with the same extension reuse one file name, so a longer template from an earlier call
    // must be cut off.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    f.close();
    pd.TemplateFile = file;
    pd.PrintAll = all;
    // For a single report the engine takes the table's current record, so the table is moved there
    // first. With `all` set, `id` is ignored.
    if (!all) EXPECT_TRUE(log->FindKey({Value(id)}));
    pd.Render();
    return pd.Lines;
  }
  // Renders one line as text for one request. If the result is not exactly one line, the count is
  // returned as text, for example "<0 lines>", so that the comparison fails with a useful message
  // instead of reading past the list.
  QString one(const QString& macroLine, int id = 1) {
    const QStringList l = render(macroLine + QLatin1Char('\n'), QStringLiteral("txt"), false, id);
    return l.size() == 1 ? l[0] : QStringLiteral("<%1 lines>").arg(l.size());
  }

  QTemporaryDir dir;
  std::unique_ptr<TFilterTable> log;
  std::unique_ptr<TLookups> lookups;
  // Options, titles and callbacks stay set between two renders of the same test, and some tests
  // build on that.
  TPrintDetail pd;
};

// Names match in any case. A macro that cannot be resolved stays in the text as written, whereas a
// known one without data becomes empty: request 2 has no matching status, so its description is
// "", while [_status:nosuch] is printed unchanged. A [$tabs] without positions simply disappears.
TEST_F(PrintDetailTest, MacroForms) {
  // The template lines pass through fromLatin1, so they are kept to ASCII here; expected values
  // may hold any text.
  const struct {
    const char* line;
    int id;
    QString expected;
  } cases[] = {
      {"[_TITLE]|[_title]|[_Title]", 1, QStringLiteral("Alpha|Alpha|Alpha")},
      {"[_title!label]", 1, QStringLiteral("Title")},
      {"[Log._Title] [LOG._title!label]", 1, QStringLiteral("Alpha Title")},
      {"[_status:_description]", 1, QStringLiteral("Accepted and assigned")},
      {"[_status:_action!label]", 1, QStringLiteral("_Action")},
      {"[_status:_description]", 2, QString()},  // "Nope" is no status
      {"[_owner:_last_name]", 1, QStringLiteral("Administrator")},
      {"[log!recordcount] [logcmt!recordcount] [notes!recordcount]", 1, QStringLiteral("3 2 2")},
      {"[notes!recordcount]", 2, QStringLiteral("0")},
      {"[notes._comments] / [LogCmt._Comments!label]", 1, QStringLiteral("second <note> / _Comments")},
      {"[notes._comments].", 3, QStringLiteral(".")},
      {"a [nosuchfield] [x.y.z] [_status:nosuch] [nosuchtable.f] [$tabs] b", 1,
       QStringLiteral("a [nosuchfield] [x.y.z] [_status:nosuch] [nosuchtable.f]  b")},
      {"[[_ID]] [] [ _id ]", 1, QStringLiteral("[1] [] 1")},
      {"[_title]", 3, kMacroTitle},  // values are never read again for macros
      // Password hashes are never printed.
      {"[people._password] [_owner:_password] [_owner:_password!label]", 1,
       QStringLiteral("[people._password] [_owner:_password] [_owner:_password!label]")},
  };
  for (const auto& c : cases) EXPECT_EQ(one(QString::fromLatin1(c.line), c.id), c.expected) << c.line;
}

// A line that holds only a block marker gives no output line. Requests 2 and 3 have no notes, so
// the inner block runs zero times and only their R line remains.
TEST_F(PrintDetailTest, NestedBlocksSkipRequestsWithoutNotes) {
  // Notes and LogCmt name the same table, so the block can be opened under one name and its fields
  // read under the other. The last line has no line break and must still come out.
  const QString t = QStringLiteral(
      "[Log!start]\n"
      "R[_ID] notes=[notes!recordcount]\n"
      "[Notes!start]\n"
      " N[LogCmt._COMMENT_ID] [_ID]: [notes._comments]\n"
      "[Notes!end]\n"
      "[Log!end]\n"
      "end");
  EXPECT_EQ(render(t, QStringLiteral("txt"), true),
            QStringList({"R1 notes=2", " N-2 1: second <note>", " N-1 1: first note", "R2 notes=0", "R3 notes=0",
                         "end"}));
  // One record: the main block once, for the current record.
  EXPECT_EQ(render(t, QStringLiteral("txt"), false, 2), QStringList({"R2 notes=0", "end"}));
}

// The text before the body is printed with the first record and the text after the footer marker
// with the last one, hence "Head 1" and "Foot 3" around three bodies. For a single request all
// three parts use that record.
TEST_F(PrintDetailTest, SectionsRepeatOnlyTheBody) {
  const QString t = QStringLiteral("Head [_ID]\n[Log!body]\nBody [_ID]\n[log!footer]\nFoot [_ID]\nlast line\n");
  int starts = 0, stops = 0;
  std::vector<int> done;
  pd.OnPercentStart = [&](int total) {
    ++starts;
    EXPECT_EQ(total, 3);
  };
  // Returning true lets the report go on; the cancel test returns false.
  pd.OnPercentChange = [&](int n, int) {
    done.push_back(n);
    return true;
  };
  pd.OnPercentStop = [&] { ++stops; };
  EXPECT_EQ(render(t, QStringLiteral("txt"), true),
            QStringList({"Head 1", "Body 1", "Body 2", "Body 3", "Foot 3", "last line"}));
  // Progress counts finished records from 1 up to the total given to OnPercentStart.
  EXPECT_EQ(done, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(render(t, QStringLiteral("txt"), false, 2), QStringList({"Head 2", "Body 2", "Foot 2", "last line"}));
  // Still 1 after the second render, so a report of a single record announces no progress.
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 1);
  // Without sections the whole template is repeated; the footer before the
  // body means no sections.
  EXPECT_EQ(render(QStringLiteral("[Log!footer]\nX[_ID]\n[Log!body]\n"), QStringLiteral("txt"), true),
            QStringList({"X1", "X2", "X3"}));
}

// The callback accepts record 1 and refuses at record 2. The line already made for record 1 is
// dropped, OnPercentStop still runs once so that a progress display can close, and the engine is
// no longer marked as rendering.
TEST_F(PrintDetailTest, CancelStopsWithAnErrorAndNoLines) {
  int stops = 0;
  pd.OnPercentChange = [](int n, int) { return n < 2; };
  pd.OnPercentStop = [&] { ++stops; };
  // Written as try and catch rather than EXPECT_THROW because the message is checked too.
  try {
    render(QStringLiteral("[Log!body]\n[_ID]\n[Log!footer]\n"), QStringLiteral("txt"), true);
    FAIL() << "no error";
  } catch (const EPrintDetail& e) {
    EXPECT_STREQ(e.what(), "The report was cancelled.");
  }
  EXPECT_TRUE(pd.Lines.isEmpty());
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(pd.Rendering());
}

// Stops are columns counted from the line's start: "one" is padded with 7 blanks to column 10 and
// "two" with 17 to column 30. In the second list 0 and x are ignored, which leaves only 3.
// "abcdef" is already past it, so the first tab adds nothing, and the second tab has no stop left
// and stays a tab.
TEST_F(PrintDetailTest, TabStops) {
  EXPECT_EQ(render(QStringLiteral("[$tabs,10,30]\none\ttwo\tthree\n[$tabs,0,x,3]\nabcdef\tg\th\n"),
                   QStringLiteral("txt"), false),
            QStringList({"one       two                 three", "abcdefg\th"}));
  // Tab stops are for text templates only.
  EXPECT_EQ(render(QStringLiteral("[$tabs,10]\na\tb\n"), QStringLiteral("htm"), false), QStringList({"a\tb"}));
}

TEST_F(PrintDetailTest, ErrorsAndFormats) {
  // Gives the message of the report error, or a null string when rendering succeeds. Any other
  // exception type passes through and fails the test.
  const auto error = [&](const QString& text, const QString& ext, bool all) {
    try {
      render(text, ext, all);
    } catch (const EPrintDetail& e) {
      return QString::fromStdString(e.what());
    }
    return QString();
  };
  const QString doc = dir.path() + QStringLiteral("/t.doc");
  // render() has written this file, so it exists and can be read; the extension alone is the
  // reason for the error.
  EXPECT_EQ(error(QStringLiteral("x"), QStringLiteral("doc"), false), QStringLiteral("Unknown template format: ") + doc);
  EXPECT_TRUE(pd.Lines.isEmpty());
  // formatOf looks only at the name, in any case of letters, and does not need the file to exist.
  for (const char* ext : {"TXT", "Rtf", "html", "HTM"})
    EXPECT_NO_THROW(TPrintDetail::formatOf(QStringLiteral("/a/b.") + QLatin1String(ext))) << ext;
  // A table without records.
  log->SetRange({Value(100)}, {Value(100)});
  // The range from 100 to 100 matches none of the IDs 1 to 3, so the table is open but empty.
  EXPECT_EQ(error(QStringLiteral("[_ID]"), QStringLiteral("txt"), true), QStringLiteral("There are not records to print."));
  log->CancelRange();
  // Render is called directly because the helper would create the file first.
  pd.TemplateFile = dir.path() + QStringLiteral("/missing.txt");
  EXPECT_THROW(pd.Render(), EPrintDetail);
}

// A line break inside a value becomes "\r\n<br>" but stays within one entry of Lines, so an entry
// can span several lines of the finished file. In the second case "&amp;" in the title becomes
// "&amp;amp;", while braces, backslashes and accented letters need no change in HTML.
TEST_F(PrintDetailTest, HtmlMemoAndEscaping) {
  EXPECT_EQ(render(QStringLiteral("<p>[_DESCRIPTION]</p>\n"), QStringLiteral("htm"), false, 1),
            QStringList({"<p>one\r\n<br>two\r\n<br>three</p>"}));
  EXPECT_EQ(render(QStringLiteral("<b>[_title]</b>\n"), QStringLiteral("html"), false, 2),
            QStringList({QString::fromUtf8(
                "<b>Beta &lt;b&gt;&amp;amp; &quot;q&quot; {x} \\y } é ü €</b>")}));
}

// A value with markup, braces, backslashes, quotes and non-ASCII text comes
// out of each format as the same text.
TEST_F(PrintDetailTest, ValuesSurviveEveryFormat) {
  EXPECT_EQ(render(QStringLiteral("[_title]\n"), QStringLiteral("txt"), false, 2), QStringList({kOddTitle}));

  // Request 2 has no description, so the second paragraph is empty and trimmed() removes what is
  // left of it.
  const QStringList html = render(QStringLiteral("<html><body><p>[_title]</p>\n<p>[_DESCRIPTION]</p></body></html>\n"),
                                  QStringLiteral("htm"), false, 2);
  QTextDocument doc;
  doc.setHtml(TPrintDetail::joinLines(html, QStringLiteral("\n")));
  EXPECT_EQ(doc.toPlainText().trimmed(), kOddTitle);
  const QStringList memo = render(QStringLiteral("<p>[_DESCRIPTION]</p>\n"), QStringLiteral("htm"), false, 1);
  doc.setHtml(TPrintDetail::joinLines(memo, QStringLiteral("\n")));
  // The line breaks of the source ("\r\n" before each "<br>") are blanks.
  EXPECT_EQ(doc.toPlainText().replace(QStringLiteral(" \n"), QStringLiteral("\n")).trimmed(), QStringLiteral("one\ntwo\nthree"));

  const QStringList rtf = render(QStringLiteral("{\\rtf1\\ansi\n\\plain [_title]\\par\n}\n"), QStringLiteral("rtf"), false, 2);
  EXPECT_EQ(rtf, QStringList({"{\\rtf1\\ansi",
                              "\\plain Beta <b>&amp; \"q\" \\{x\\} \\\\y \\} \\u233? \\u252? \\u8364?\\par", "}"}));
  // The template's own text outside ASCII is written the same way.
  EXPECT_EQ(render(QString::fromUtf8("{\\rtf1 Gr\u00fc\u00dfe\n}\n"), QStringLiteral("rtf"), false),
            QStringList({"{\\rtf1 Gr\\u252?\\u223?e", "}"}));
}

// The first break in a value starts a new paragraph that repeats the left indent, font and size of
// the template line but not \ri10; later breaks become \line within that paragraph. The second
// template line sets no formatting itself, so its value uses what the line before had set.
TEST_F(PrintDetailTest, RtfValueLinesKeepTheLineFormatting) {
  const QStringList rtf =
      render(QStringLiteral("{\\rtf1\n\\pard\\li720\\ri10\\plain\\f1\\fs18 [_DESCRIPTION]\\par\n\\par [_DESCRIPTION]\n}\n"),
             QStringLiteral("rtf"), false, 1);
  // An ASSERT, since the entries are read by index below.
  ASSERT_EQ(rtf.size(), 4);
  EXPECT_EQ(rtf[1], QStringLiteral("\\pard\\li720\\ri10\\plain\\f1\\fs18 one\r\n\\par \\pard\\li720\\plain\\f1\\fs18 two\r\n"
                                   "\\line three\\par"));
  // Remembered from the line before.
  EXPECT_EQ(rtf[2], QStringLiteral("\\par one\r\n\\par \\pard\\li720\\plain\\f1\\fs18 two\r\n\\line three"));
}

TEST_F(PrintDetailTest, BuiltInRtfLayout) {
  // Everything is hidden first, so the fields shown do not depend on the table's defaults. The
  // expected lines still begin with _ID although it is hidden too, while _STATUS and _OWNER stay
  // out.
  for (int i = 0; i < log->FieldCount(); ++i) log->Fields(i)->Visible = false;
  log->FieldByName(QStringLiteral("_Title"))->Visible = true;
  log->FieldByName(QStringLiteral("_DESCRIPTION"))->Visible = true;
  log->FieldByName(QStringLiteral("_OWNER"))->Tag = db::tag::KeepHidden;
  // An empty template name selects the built-in layout. There is no file to write, so the test
  // finds the record and calls Render itself.
  pd.TemplateFile.clear();
  pd.Title = QStringLiteral("1  Alpha {draft}");
  pd.PrintAll = false;
  ASSERT_TRUE(log->FindKey({Value(1)}));
  pd.Render();
  EXPECT_EQ(pd.Format(), TemplateFormat::Rtf);
  // Label and value form a hanging indent: \li2880 with \fi-2880 puts the label at the margin and
  // the value at the tab. The second memo line keeps \li2880 without \fi-2880 and so lines up
  // under the value, and the full indent is set again after the memo.
  const QStringList expected = {
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}",
      "\\pard\\plain\\f0\\fs20",
      "\\pard\\plain\\f0\\fs28\\b 1  Alpha \\{draft\\}\\plain\\f0\\fs20 ",
      "\\par ",
      "\\plain\\f0\\fs20 \\pard\\li2880\\fi-2880\\tx2880\\b _ID:\\plain\\f0\\fs20 \\tab 1",
      "\\par\\pard\\li2880\\fi-2880\\tx2880\\b Title:\\plain\\f0\\fs20 \\tab Alpha",
      "\\par\\pard\\li2880\\fi-2880\\tx2880\\b Description:\\plain\\f0\\fs20 \\tab one\r\n"
      "\\par \\pard\\li2880\\plain\\f0\\fs20 two\r\n\\line three\\pard\\li2880\\fi-2880\\tx2880",
      "\\par --------------------------------------------",
      "\\par ",
      "}",
  };
  EXPECT_EQ(pd.Lines, expected);
  // The fields' visibility is as it was.
  EXPECT_FALSE(log->FieldByName(QStringLiteral("_STATUS"))->Visible);
  EXPECT_FALSE(log->FieldByName(QStringLiteral("_OWNER"))->Visible);
  EXPECT_TRUE(log->FieldByName(QStringLiteral("_Title"))->Visible);
}

// The list part lies between [$table.start] and [$table.end]. The lines with these markers vanish
// together with the tags around them, even where the end marker shares its line with [Log!body].
TEST_F(PrintDetailTest, HtmlListTable) {
  for (int i = 0; i < log->FieldCount(); ++i) log->Fields(i)->Visible = false;
  log->FieldByName(QStringLiteral("_ID"))->Visible = true;
  log->FieldByName(QStringLiteral("_Title"))->Visible = true;
  const QString t = QStringLiteral(
      "<html><body>\n"
      "<p>[$table.start]</p>\n"
      "<h1>[$table.title]</h1>\n"
      "<p>[$table.table]</p>\n"
      "[$table.end]<br>[Log!body]<br>\n"
      "<p>[_ID]: [_Title]</p>\n"
      "[Log!footer]\n"
      "</body></html>\n");
  // The title goes through the same escaping as field values, so the tag appears as text.
  pd.TableTitle = QStringLiteral("<img src=x> & co");
  pd.MinColWidth = 30;
  pd.Options = tpoWriteTable | tpoCellBorder | tpoLinktoDetail | tpoLinkToList;
  const QString font = QStringLiteral("<font color=\"#000080\" size=\"1\" face=\"Arial\">");
  const QString header = "<tr><th Width=\"30\">" + font + "&nbsp;_ID&nbsp;</font></th><th Width=\"30\">" + font +
                         "&nbsp;Title&nbsp;</font></th></tr>";
  // Builds the expected row. The numeric ID is right-aligned and may link to the record's anchor,
  // "#Log.Det.2" for request 2. The title is placed as it comes, so callers pass it already
  // escaped.
  const auto row = [&](int id, const QString& title, bool link) {
    const QString idCell = link ? QStringLiteral("<a href=\"#Log.Det.%1\">%1</a>").arg(id) : QString::number(id);
    return "<tr><TD align=\"right\">" + font + idCell + "</font></TD><TD>" + font + title + "</font></TD></tr>";
  };
  const QString odd = QString::fromUtf8("Beta &lt;b&gt;&amp;amp; &quot;q&quot; {x} \\y } é ü €");
  const QString macro = QStringLiteral("Gamma [people._password] [_ID]");
  EXPECT_EQ(render(t, QStringLiteral("htm"), true),
            QStringList({"<html><body>", "<h1>&lt;img src=x&gt; &amp; co</h1>", "<a name=\"Log.List\"></a>",
                         "<table border=\"1\" cellpadding=\"2\" cellspacing=\"0\" align=center>", header,
                         row(1, "Alpha", true), row(2, odd, true), row(3, macro, true), "</table>",
                         "<a name=\"Log.Det.1\"></a>", "<p>1: Alpha</p>", "<a name=\"Log.Det.2\"></a>",
                         "<p>2: " + odd + "</p>", "<a name=\"Log.Det.3\"></a>", "<p>3: " + macro + "</p>",
                         "</body></html>"}));
  // Only the list: no links, no detail.
  pd.Options |= tpoNoDetail;
  // tpoLinktoDetail stays set, yet the rows carry no links, because without the detail part there
  // is nothing to jump to. Clearing tpoCellBorder gives border="0", and a minimum width of 0
  // leaves out the Width attribute.
  pd.Options &= ~unsigned(tpoLinkToList | tpoCellBorder);
  pd.MinColWidth = 0;
  const QString plainHeader = "<tr><th>" + font + "&nbsp;_ID&nbsp;</font></th><th>" + font + "&nbsp;Title&nbsp;</font></th></tr>";
  EXPECT_EQ(render(t, QStringLiteral("htm"), true),
            QStringList({"<html><body>", "<h1>&lt;img src=x&gt; &amp; co</h1>",
                         "<table border=\"0\" cellpadding=\"2\" cellspacing=\"0\" align=center>", plainHeader,
                         row(1, "Alpha", false), row(2, odd, false), row(3, macro, false), "</table>",
                         "</body></html>"}));
  // One record: the list part goes.
  EXPECT_EQ(render(t, QStringLiteral("htm"), false, 1), QStringList({"<html><body>", "<p>1: Alpha</p>", "</body></html>"}));
}

// Another table than the work requests: its list links to each record's
// detail by the first field's text, percent-encoded in the link and escaped
// in the anchor.
TEST_F(PrintDetailTest, ListTableOfALookupTable) {
  db::TTable status;
  status.DatabaseName = QStringLiteral("Lookups");
  // The name is given with its extension, but markers, links and anchors use "Status" alone.
  status.TableName = QStringLiteral("Status.db");
  status.ReadOnly = true;
  status.Open();
  // Visibility limits the columns of the list only: the body below still prints the hidden
  // _Description.
  for (int i = 0; i < status.FieldCount(); ++i) status.Fields(i)->Visible = i == 0;
  pd.MainTable = &status;
  pd.Options = tpoWriteTable | tpoLinktoDetail;
  const QStringList lines = render(QStringLiteral("[$table.start]\n[$table.table]\n[$table.end]\n[Status!body]\n"
                                                  "<p>[_Status]: [_Description]</p>\n[Status!footer]\n"),
                                   QStringLiteral("htm"), true);
  const QString font = QStringLiteral("<font color=\"#000080\" size=\"1\" face=\"Arial\">");
  // This status is not added by the fixture; it is one that the server directory was set up with.
  EXPECT_TRUE(lines.contains("<tr><TD>" + font + "<a href=\"#Status.Det.On%20Hold\">On Hold</a></font></TD></tr>"));
  EXPECT_TRUE(lines.contains("<tr><TD>" + font +
                             "<a href=\"#Status.Det.Odd%20%3Cs%3E%20%26%20%22q%22\">Odd &lt;s&gt; &amp; &quot;q&quot;</a>"
                             "</font></TD></tr>"));
  // The link is percent-encoded and the anchor is not: a browser decodes "%20" and "%3C" in the
  // fragment before it looks for the name.
  EXPECT_TRUE(lines.contains("<a name=\"Status.Det.Odd &lt;s&gt; &amp; &quot;q&quot;\"></a>"));
  EXPECT_TRUE(lines.contains("<p>Odd &lt;s&gt; &amp; &quot;q&quot;: a status with markup</p>"));
  // `status` is destroyed when this function returns, before TearDown runs, so the engine must not
  // keep pointing to it.
  pd.MainTable = log.get();
}

// The list holds the names with a known extension in any case of letters, sorted by name: "a.TXT"
// comes first although it was created second. setTemplateDir adds the closing slash that
// TemplateDir returns.
TEST_F(PrintDetailTest, TemplateList) {
  for (const char* n : {"b.html", "a.TXT", "c.doc", "d.Rtf", "e.htm", "noext"}) {
    QFile f(dir.path() + QLatin1Char('/') + QLatin1String(n));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  pd.setTemplateDir(dir.path());
  EXPECT_EQ(pd.TemplateDir(), dir.path() + QLatin1Char('/'));
  EXPECT_EQ(pd.TemplateList(), QStringList({"a.TXT", "b.html", "d.Rtf", "e.htm"}));
}

// The templates KestaInit writes render every record with no macro left.
TEST_F(PrintDetailTest, InstalledTemplates) {
  const QString print = server->server() + QStringLiteral("/Template/Print/");
  for (const QString& name : {QStringLiteral("Default.htm"), QStringLiteral("Default.txt"), QStringLiteral("Default.rtf")}) {
    for (bool all : {true, false}) {
      pd.TemplateFile = print + name;
      pd.PrintAll = all;
      // The conditional covers the whole `all && ...` test, so the list is switched on only for
      // the HTML template with all records.
      pd.Options = all && name.endsWith(QLatin1String("htm")) ? tpoWriteTable | tpoCellBorder | tpoLinktoDetail : 0;
      // Puts the table on request 3, so a single report must not contain anything of request 1.
      ASSERT_TRUE(log->FindKey({Value(3)}));
      pd.Render();
      const QString text = pd.Lines.join(QLatin1Char('\n'));
      // The title of request 3 rightly leaves "[people._password] [_ID]" in the text. The checks
      // therefore look for marks that no stored value contains rather than for any bracket.
      EXPECT_FALSE(text.contains(QLatin1String("[$"))) << name.toStdString();
      EXPECT_FALSE(text.contains(QLatin1String("!label]"))) << name.toStdString();
      EXPECT_FALSE(text.contains(QLatin1String("[Log"), Qt::CaseInsensitive)) << name.toStdString();
      // With all records HTML shows "Alpha" twice, in the list and in the detail; the other
      // formats show it once. The single report is for request 3 and has none.
      EXPECT_EQ(text.count(QStringLiteral("Alpha")), all ? (name.endsWith(QLatin1String("htm")) ? 2 : 1) : 0)
          << name.toStdString();
      // "second" comes from a note of request 1, so it shows that the installed templates print
      // the notes as well.
      EXPECT_EQ(text.contains(QStringLiteral("second")), all) << name.toStdString();
    }
  }
  pd.TemplateFile = server->server() + QLatin1Char('/') + QLatin1String(tools::layout::TableTemplateFile);
  pd.PrintAll = true;
  pd.Options = tpoWriteTable | tpoCellBorder | tpoLinktoDetail | tpoNoDetail;
  pd.TableTitle = QStringLiteral("All Requests");
  pd.Render();
  const QString text = pd.Lines.join(QLatin1Char('\n'));
  EXPECT_EQ(text.count(QStringLiteral("All Requests")), 2);
  // One header row and three requests.
  EXPECT_EQ(text.count(QStringLiteral("<tr>")), 4);
  EXPECT_TRUE(pd.Lines.last() == QStringLiteral("</html>"));
}

// RTF lines end in "\r\n", the last one included, and the break inside the first entry is kept as
// it is. joinLines instead turns inner breaks into the one it is given, so "x\r\n<br>y" becomes
// "x\n<br>y". A file that cannot be created raises the report error even when there are no lines
// to write.
TEST_F(PrintDetailTest, WriteLinesUsesTheFormatsLineBreaks) {
  const QString file = dir.path() + QStringLiteral("/out.rtf");
  TPrintDetail::writeLines(file, {QStringLiteral("a\r\nb"), QStringLiteral("c")}, TemplateFormat::Rtf);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("a\r\nb\r\nc\r\n"));
  EXPECT_EQ(TPrintDetail::joinLines({QStringLiteral("x\r\n<br>y"), QStringLiteral("z")}, QStringLiteral("\n")),
            QStringLiteral("x\n<br>y\nz\n"));
  EXPECT_THROW(TPrintDetail::writeLines(dir.path() + QStringLiteral("/no/such/dir/x.txt"), {}, TemplateFormat::Text),
               EPrintDetail);
}

}  // namespace
