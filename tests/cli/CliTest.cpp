// KestaCli as a whole program on a demo server directory made by KestaInit:
// the verbs, their output formats, the refusals of the save path with their
// messages and nothing written, the login, a running Kesta that sees a save
// and holds an edit, the note numbering, delete, relations and a shutdown.
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "shared/ShutdownInfo.h"
#include "shared/TIniMemo.h"
#include "tests/support/TempServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using kesta::engine::Value;

namespace {

// The code is -1 when the program crashed or was killed after the time limit, so such a run
// matches none of the exit codes the tests expect.
struct Result {
  int code = -1;
  QString out;
  QString err;
};

// RFC 4180: fields separated by commas, records by CRLF; a quoted field may
// hold commas, quotes (doubled) and line breaks.
std::vector<QStringList> parseCsv(const QString& text, QString* error) {
  // A strict reader for checking output: it notes a fault in error and reads on, so the text left
  // there describes the last fault found. The error is not cleared on entry; callers pass an empty
  // string and check that it is still empty.
  std::vector<QStringList> rows;
  QStringList row;
  QString field;
  bool quoted = false, wasQuoted = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == '"') {
        // Two quotes inside a quoted field stand for one, so the characters "a ""b""" give a "b".
        // The second quote is skipped, or the next round would take it for the end of the field.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == '"') {
      if (!field.isEmpty() || wasQuoted) *error = QString("quote inside an unquoted field at %1").arg(i);
      quoted = wasQuoted = true;
    } else if (c == ',') {
      row << field;
      field.clear();
      wasQuoted = false;
    } else if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') *error = QString("CR without LF at %1").arg(i);
      row << field;
      rows.push_back(row);
      row.clear();
      field.clear();
      wasQuoted = false;
      // Steps over the LF of the pair, which the next round would otherwise report as an LF
      // without CR.
      ++i;
    } else if (c == '\n') {
      *error = QString("LF without CR at %1").arg(i);
    } else {
      field += c;
    }
  }
  if (quoted) *error = "unterminated quote";
  // A record is stored when its CRLF is reached, so whatever is left at this point belongs to a
  // record that was cut short and is missing from rows.
  if (!field.isEmpty() || !row.isEmpty()) *error = "last record without CRLF";
  return rows;
}

// Makes one demo server for the whole suite. The tests share it and see what earlier ones saved,
// so they compare counts taken before and after a step, and take back the rules and settings they
// change. KestaCli runs as a process of its own, while rows, count and edit reach into the same
// tables through the engine.
class Cli : public ::testing::Test {
 protected:
  static inline QTemporaryDir* tmp = nullptr;
  static inline QString server;

  static void SetUpTestSuite() {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // must outlive this function.
    static int argc = 1;
    static char name[] = "cli_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    tmp = new QTemporaryDir;
    // Child processes take over this environment, so it has to be set before KestaInit starts. It
    // keeps the programs' per-user settings inside the temporary directory and away from those of
    // the person running the tests.
    qputenv("XDG_CONFIG_HOME", (tmp->path() + "/config").toUtf8());
    qunsetenv("KESTA_ENGINE_CONFIG");
    qunsetenv("KESTA_MESSAGE_LOG");
    // The programs' temporary tables (crosstabs) stay in the fixture.
    qputenv("TEMP", (tmp->path() + "/temp").toUtf8());
    server = tmp->path() + "/server";
    QProcess init;
    init.start(KESTAINIT_BIN, {server, "--demo", "40"});
    ASSERT_TRUE(init.waitForFinished(120000));
    ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
  }
  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir also removes the directory with the server and everything the
    // tests wrote in it.
    delete tmp;
    tmp = nullptr;
  }
  void SetUp() override {
    if (!kesta::engine::Session::testSwitchesBuilt()) GTEST_SKIP() << "needs a build with KESTA_TEST_SWITCHES";
  }

  static QString path(const QString& name) { return tmp->path() + "/" + name; }

  // Runs KestaCli; the password (when given) comes from KESTA_PASSWORD.
  static Result cli(const QStringList& args, const QString& user = "JSMITH",
                    const std::optional<QString>& password = std::nullopt, const QString& netUser = "clitest") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTA_NET_USER", netUser);
    env.remove("KESTA_MESSAGE_LOG");
    if (user.isEmpty()) {
      // Removed and not just left unset, so that a password in the tester's own environment cannot
      // reach a run that is meant to have no user.
      env.remove("KESTA_PASSWORD");
    } else {
      // The demo users' passwords follow from their IDs: JSMITH logs in with kesta-jsmith. A
      // password given by the caller replaces it, as the wrong-password test needs.
      env.insert("KESTA_PASSWORD", password.value_or("kesta-" + user.toLower()));
    }
    p.setProcessEnvironment(env);
    // The server and the user go in front, so args begins with the verb or with an option such as
    // --yes that stands before the verb.
    QStringList all{"/P", server};
    if (!user.isEmpty()) all << "--user" << user;
    p.start(KESTACLI_BIN, all + args);
    // Gives the program an end of file on its standard input. One that asks a question would
    // otherwise wait until the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
      // The second wait lets the killed process end, after which its exit status is no longer
      // NormalExit and the code below becomes -1.
      p.kill();
      p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }

  // The rows of a table of the Log database that belong to a request.
  static std::vector<std::map<std::string, Value>> rows(const char* table, long long id = 0,
                                                        const char* database = "Log") {
    // Opens a session for this call alone and copies the rows out. The session is closed again on
    // return, so it is not attached to the server while a program under test runs, and the copies
    // do not change with later saves.
    kesta::engine::Session s;
    kesta::test::attachSession(s, server);
    auto t = s.database(database).openTable(table);
    std::vector<std::map<std::string, Value>> out;
    for (bool ok = t->first(); ok && !t->eof(); ok = t->next()) {
      // An id of 0 takes every row. Otherwise the first column is compared, so an id makes sense
      // just for tables whose first field is the request's ID.
      if (id && t->value(0).asInt() != id) continue;
      std::map<std::string, Value> r;
      for (int i = 0; i < t->fieldCount(); ++i) r[t->fieldDef(i).name] = t->value(i);
      out.push_back(r);
    }
    return out;
  }
  static int count(const char* table, long long id = 0) { return int(rows(table, id).size()); }

  // Writes through the engine without the checks of the save path. The callback gets an open
  // cursor and must itself post what it edits or appends.
  static void edit(const char* database, const char* table, const std::function<void(kesta::engine::Cursor&)>& f) {
    kesta::engine::Session s;
    kesta::test::attachSession(s, server);
    auto t = s.database(database).openTable(table);
    f(*t);
  }

  // Makes null and empty text compare as equal. Use isNull on the value where the difference
  // matters.
  static std::string text(const Value& v) { return v.isNull() ? std::string() : v.asString(); }

  // An open request of the demo: its ID.
  static long long openRequest(int skip = 0) {
    // Passes over the given number of open requests: openRequest(1) gives the second one in table
    // order. The skip is counted down for open rows alone, because the null test comes first. A
    // result of 0 means that there is none, which most callers assert against before they go on.
    for (const auto& r : rows("Log"))
      if (r.at("_CLOSE_DATE").isNull() && skip-- <= 0) return r.at("_ID").asInt();
    return 0;
  }

  // Both texts go into one arg call, so a "%3" that happens to stand in the standard output is not
  // taken for a place to fill.
  static QString messageOf(const Result& r) { return QString("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(r.out, r.err); }
};

TEST_F(Cli, HelpListsEveryVerbAndBadUsageIsRefused) {
  // The empty user makes cli pass neither --user nor a password, so help and the unknown verb
  // below must be answered without a login.
  const Result help = cli({"--help"}, "");
  EXPECT_EQ(help.code, 0);
  for (const char* verb : {"list", "crosstab", "chart", "show", "history", "new", "update", "note", "relate", "delete", "report", "--user", "/P"})
    EXPECT_TRUE(help.out.contains(verb)) << verb;
  EXPECT_TRUE(help.err.isEmpty());
  const Result unknown = cli({"frobnicate"}, "");
  EXPECT_EQ(unknown.code, 1);
  EXPECT_TRUE(unknown.err.contains("frobnicate"));
  EXPECT_TRUE(unknown.out.isEmpty());
}

TEST_F(Cli, LoginByPasswordOrWorkstationAndAWrongPasswordExitsThree) {
  // A user without a SysInfo row, or with a null counter, counts as 0. The comparison with before
  // + 1 therefore also holds when the login is the user's first.
  const auto connects = [](const char* user) {
    for (const auto& r : rows("SysInfo"))
      if (text(r.at("_User_ID")) == user) return r.at("Connects").isNull() ? 0LL : r.at("Connects").asInt();
    return 0LL;
  };
  const long long before = connects("BJONES");
  // Compared after both runs: neither a refused login nor a session that has ended may leave a row
  // in Login.
  const int loginRows = count("Login");
  // A wrong password: one try, exit 3, no connection recorded.
  const Result wrong = cli({"list", "--tab", "All Open"}, "BJONES", QString("not-it"));
  EXPECT_EQ(wrong.code, 3) << messageOf(wrong).toStdString();
  EXPECT_TRUE(wrong.err.contains("Invalid Login")) << wrong.err.toStdString();
  EXPECT_TRUE(wrong.out.isEmpty());
  EXPECT_EQ(connects("BJONES"), before);
  EXPECT_EQ(count("Login"), loginRows);
  // The right one: connected once, and disconnected at the end.
  const Result right = cli({"list", "--tab", "All Open"}, "BJONES");
  EXPECT_EQ(right.code, 0) << messageOf(right).toStdString();
  EXPECT_EQ(connects("BJONES"), before + 1);
  EXPECT_EQ(count("Login"), loginRows);
  for (const auto& r : rows("SysInfo"))
    if (text(r.at("_User_ID")) == "BJONES") {
      EXPECT_EQ(r.at("Connected").asInt(), 0);
    }

  // Without --user: the user whose network login is the operating-system
  // account running the program (the environment's stand-in for the
  // engine's user name does not count).
  const auto setNetLogin = [](const std::string& login) {
    // An empty login is stored as null, which takes the workstation login away from KPATEL again.
    // The loop runs on after the post, so it relies on neither the row's position nor an index.
    edit("Lookups", "People", [&](kesta::engine::Cursor& t) {
      for (bool ok = t.first(); ok && !t.eof(); ok = t.next())
        if (t.value("_User_ID").asString() == "KPATEL") {
          t.edit();
          t.setValue("_Net_Login", login.empty() ? Value() : Value(login));
          t.post();
        }
    });
  };
  // Looks the account up by user ID, so the name does not depend on environment variables such as
  // USER.
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  setNetLogin(account->pw_name);
  // KESTA_NET_USER deliberately names somebody else here. The request's author must still be
  // KPATEL, whose _Net_Login was just set to the account's name.
  const Result automatic = cli({"new", "_Title=Automatic login"}, "", std::nullopt, "SOMEONE-ELSE");
  EXPECT_EQ(automatic.code, 0) << messageOf(automatic).toStdString();
  // Text that is not a number converts to 0, so the assertion below also catches output other than
  // an ID.
  const long long id = automatic.out.trimmed().toLongLong();
  ASSERT_GT(id, 0);
  EXPECT_EQ(text(rows("Log", id).at(0).at("_AUTHOR")), "KPATEL");
  setNetLogin("");
  // The reverse case: the environment names the account, but KPATEL no longer has it as network
  // login. The run must fail with exit 3 and point to --user.
  const Result nobody = cli({"list"}, "", std::nullopt, account->pw_name);
  EXPECT_EQ(nobody.code, 3);
  EXPECT_TRUE(nobody.err.contains("--user")) << nobody.err.toStdString();
  EXPECT_TRUE(nobody.out.isEmpty());
}

TEST_F(Cli, ListsATabInEveryFormat) {
  // A title with a comma, a quote and a line break goes through CSV intact.
  const QString awkward = "Printer, \"big\" one\nsecond line";
  const Result made = cli({"new", "_Title=" + awkward, "_STATUS=Open"});
  ASSERT_EQ(made.code, 0) << messageOf(made).toStdString();
  const QString id = made.out.trimmed();

  const Result csv = cli({"list", "--tab", "All Requests", "--format", "csv"});
  ASSERT_EQ(csv.code, 0) << messageOf(csv).toStdString();
  EXPECT_TRUE(csv.err.isEmpty()) << csv.err.toStdString();
  QString error;
  // The parser must find no fault, which also checks the quoting and the CRLF at the end of each
  // record, the last one included.
  const auto table = parseCsv(csv.out, &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  ASSERT_GE(table.size(), 2u);
  const QStringList header = table[0];
  // The CSV header is searched for the label "ID", without regard to case. The JSON output below
  // is read by field name, "_ID".
  int idCol = -1;
  for (int i = 0; i < header.size(); ++i)
    if (header[i].compare("ID", Qt::CaseInsensitive) == 0) idCol = i;
  ASSERT_GE(idCol, 0) << header.join('|').toStdString();
  for (const QStringList& r : table) EXPECT_EQ(r.size(), header.size());
  bool found = false;
  // The whole title must be one field of its row. Output split at the comma or at the line break
  // would give pieces that do not match.
  for (const QStringList& r : table)
    if (r.value(idCol) == id) found = r.contains(awkward);
  EXPECT_TRUE(found) << csv.out.toStdString();
  const int requests = count("Log");
  // The first record is the header, so a table of 41 records stands for 40 requests.
  EXPECT_EQ(int(table.size()) - 1, requests);

  const Result json = cli({"list", "--tab", "All Requests", "--format", "json"});
  ASSERT_EQ(json.code, 0);
  QJsonParseError perr;
  const QJsonDocument doc = QJsonDocument::fromJson(json.out.toUtf8(), &perr);
  ASSERT_EQ(perr.error, QJsonParseError::NoError) << perr.errorString().toStdString();
  ASSERT_TRUE(doc.isArray());
  EXPECT_EQ(doc.array().size(), requests);
  bool jsonFound = false;
  // The ID is read as a number here, so a listing that wrote it as a JSON string would leave
  // jsonFound false.
  for (const QJsonValue& v : doc.array())
    if (v.toObject().value("_ID").toInteger() == id.toLongLong())
      jsonFound = v.toObject().value("_Title").toString() == awkward;
  EXPECT_TRUE(jsonFound);

  const Result text = cli({"list", "--tab", "All Requests", "--format", "text", "--columns", "_ID,_Title"});
  ASSERT_EQ(text.code, 0);
  const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
  // One line for each request and one for the header. This holds just as long as line breaks
  // inside a title are escaped.
  EXPECT_EQ(lines.size(), requests + 1);
  // The title's line break must come out as a backslash and the letter n, and a tab parts the two
  // columns.
  EXPECT_TRUE(lines.contains(id + "\tPrinter, \"big\" one\\nsecond line")) << text.out.toStdString();

  // An ad-hoc view: filter and sort; an unknown tab is not found.
  const Result adhoc = cli({"list", "--filter", "_ID=" + id, "--sort", "_Title", "--format", "csv", "--columns", "_ID"});
  ASSERT_EQ(adhoc.code, 0) << messageOf(adhoc).toStdString();
  // Section 1 onwards drops the header record. What remains must be the one ID with its CRLF, so a
  // second matching row would fail the comparison.
  EXPECT_EQ(adhoc.out.section("\r\n", 1), id + "\r\n");
  const Result noTab = cli({"list", "--tab", "No Such Tab"});
  EXPECT_EQ(noTab.code, 2);
  // The refusal of an unknown tab must name one that exists, which helps a user who mistyped the
  // name.
  EXPECT_TRUE(noTab.err.contains("All Open")) << noTab.err.toStdString();
}

// A crosstab of all requests (owners by status) counts what the table
// holds; a filtered sum comes as JSON; bad usage is refused with the reason.
TEST_F(Cli, CrosstabCountsAndSumsLikeTheTable) {
  // The expected figures are worked out from the rows of Log, independently of the crosstab.
  // Requests without an owner or status go under "Blank", the heading the program is expected to
  // print for them.
  std::map<QString, std::map<QString, int>> counts;
  std::map<QString, std::map<QString, double>> openEffort;
  for (const auto& r : rows("Log")) {
    const QString owner = r.at("_OWNER").isNull() ? "Blank" : QString::fromStdString(text(r.at("_OWNER")));
    const QString status = QString::fromStdString(text(r.at("_STATUS")));
    ++counts[owner][status.isEmpty() ? "Blank" : status];
    // A request without an estimate adds nothing, so an owner whose open requests all lack one has
    // no entry here and must have no value in the JSON either.
    if (status == "Open" && !r.at("_Est_Effort").isNull())
      openEffort[owner][QString::fromStdString(text(r.at("_PRIORITY")))] += r.at("_Est_Effort").asFloat();
  }
  // One field is given by its label and the other by its name; both forms must be understood.
  const Result csv = cli({"crosstab", "--rows", "Owner", "--columns", "_STATUS"});
  ASSERT_EQ(csv.code, 0) << messageOf(csv).toStdString();
  QString error;
  const auto table = parseCsv(csv.out, &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  ASSERT_GE(table.size(), 2u);
  const QStringList header = table[0];
  EXPECT_EQ(header.value(0), "Owner");
  std::map<QString, std::map<QString, int>> got;
  for (size_t i = 1; i < table.size(); ++i) {
    ASSERT_EQ(table[i].size(), header.size()) << table[i].join('|').toStdString();
    // Empty cells are left out because counts has no entry for a pair without requests. A cell
    // printed as 0 would add an entry and make the maps differ.
    for (int c = 1; c < header.size(); ++c)
      if (!table[i][c].isEmpty()) got[table[i][0]][header[c]] = table[i][c].toInt();
  }
  EXPECT_EQ(got, counts);

  const Result json = cli({"crosstab", "--filter", "_STATUS=Open", "--rows", "_OWNER", "--columns", "Priority",
                           "--summary", "sum:_Est_Effort", "--format", "json"});
  ASSERT_EQ(json.code, 0) << messageOf(json).toStdString();
  const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
  const QJsonArray columns = o.value("columns").toArray();
  std::map<QString, std::map<QString, double>> sums;
  for (const QJsonValue& row : o.value("rows").toArray()) {
    const QJsonArray values = row.toObject().value("values").toArray();
    // Values are matched to columns by position, so each row must have as many values as there are
    // columns, with null for an empty cell.
    ASSERT_EQ(values.size(), columns.size());
    for (int c = 0; c < values.size(); ++c)
      if (!values[c].isNull()) sums[row.toObject().value("row").toString()][columns[c].toString()] = values[c].toDouble();
  }
  // The loop below visits just the expected owners, so an owner too many would go unseen without
  // this comparison. It has to come first, because sums[owner] adds a missing owner to the map.
  ASSERT_EQ(sums.size(), openEffort.size()) << json.out.toStdString();
  for (const auto& [owner, cells] : openEffort)
    for (const auto& [priority, sum] : cells) EXPECT_NEAR(sums[owner][priority], sum, 1e-9) << owner.toStdString();

  // Each command has one fault, and says is a part of the message that must name it. All of them
  // must exit with 1 and print nothing to the standard output.
  const struct {
    QStringList args;
    const char* says;
  } refused[] = {
      {{"crosstab", "--rows", "_OWNER"}, "--columns"},
      {{"crosstab", "--rows", "_NOPE", "--columns", "_STATUS"}, "Unknown field: _NOPE"},
      {{"crosstab", "--rows", "_OWNER", "--columns", "_STATUS", "--summary", "median:_Est_Effort"}, "Unknown summary"},
      {{"crosstab", "--rows", "_OWNER", "--columns", "_STATUS", "--format", "text"}, "Unknown format"},
  };
  for (const auto& r : refused) {
    const Result bad = cli(r.args);
    EXPECT_EQ(bad.code, 1) << r.says;
    EXPECT_TRUE(bad.err.contains(r.says)) << bad.err.toStdString();
    EXPECT_TRUE(bad.out.isEmpty()) << r.says;
  }
  // TEMP points to this directory. No crosstab table may remain in it, after the refused commands
  // as well as after the successful ones.
  EXPECT_TRUE(QDir(tmp->path() + "/temp").entryList({"Xtb*"}, QDir::Files).isEmpty());
}

// A chart of the same crosstab is written as a PNG image and as an SVG
// drawing that holds the chart's title and every owner; other extensions
// and a missing --out are refused.
TEST_F(Cli, ChartWritesPngAndSvg) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  const QString png = out.path() + "/owners.png";
  const Result made = cli({"chart", "--rows", "Owner", "--columns", "_STATUS", "--out", png});
  ASSERT_EQ(made.code, 0) << messageOf(made).toStdString();
  QFile file(png);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The last read below takes bytes 20 to 23, so the file must be longer than that for the indexes
  // to be valid.
  ASSERT_GT(bytes.size(), 24);
  EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
  // The picture's size from the header: 800 x 600.
  const auto be32 = [&](int at) {
    return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16) |
           (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
  };
  // The width stands at offset 16, after 8 bytes of signature and the 4-byte length and 4-byte
  // type of the first chunk. The height follows it at 20.
  EXPECT_EQ(be32(16), 800u);
  EXPECT_EQ(be32(20), 600u);

  const QString svgFile = out.path() + "/owners.svg";
  const Result svg = cli({"chart", "--filter", "_STATUS=Open", "--rows", "_OWNER", "--columns", "Priority", "--out", svgFile});
  ASSERT_EQ(svg.code, 0) << messageOf(svg).toStdString();
  QFile svgIn(svgFile);
  ASSERT_TRUE(svgIn.open(QIODevice::ReadOnly));
  const QString drawing = QString::fromUtf8(svgIn.readAll());
  EXPECT_TRUE(drawing.contains("<svg")) << drawing.left(200).toStdString();
  // The closing tag shows that the drawing was written to its end.
  EXPECT_TRUE(drawing.trimmed().endsWith("</svg>"));
  EXPECT_TRUE(drawing.contains("Chart")) << drawing.left(400).toStdString();
  // The chart was filtered to open requests, so just their owners can be expected in it. A request
  // without an owner is passed over.
  for (const auto& r : rows("Log"))
    if (text(r.at("_STATUS")) == "Open" && !r.at("_OWNER").isNull())
      EXPECT_TRUE(drawing.contains(QString::fromStdString(text(r.at("_OWNER"))))) << text(r.at("_OWNER"));

  for (const QStringList& args : {QStringList{"chart", "--rows", "_OWNER", "--columns", "_STATUS", "--out", out.path() + "/x.gif"},
                                  QStringList{"chart", "--rows", "_OWNER", "--columns", "_STATUS"}}) {
    const Result bad = cli(args);
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.contains("--out FILE.png")) << bad.err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(out.path() + "/x.gif"));
}

TEST_F(Cli, ShowsEveryFieldWithNotesAndRelations) {
  // A demo request with notes and relations.
  long long id = 0;
  // Takes the first request that has both notes and relations. With an empty list on each side the
  // counts below would agree without showing anything.
  for (const auto& r : rows("Log")) {
    const long long candidate = r.at("_ID").asInt();
    if (count("LogCmt", candidate) > 0 && count("LogRel", candidate) > 0) {
      id = candidate;
      break;
    }
  }
  ASSERT_GT(id, 0);
  const Result json = cli({"show", QString::number(id), "--format", "json"});
  ASSERT_EQ(json.code, 0) << messageOf(json).toStdString();
  const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
  EXPECT_EQ(o.value("id").toInteger(), id);
  QMap<QString, QJsonObject> fields;
  // Keyed by field name, so the checks do not depend on the order in which show lists the fields.
  for (const QJsonValue& f : o.value("fields").toArray()) fields.insert(f.toObject().value("field").toString(), f.toObject());
  const auto stored = rows("Log", id).at(0);
  EXPECT_EQ(fields.value("_Title").value("value").toString().toStdString(), text(stored.at("_Title")));
  EXPECT_EQ(fields.value("_Title").value("label").toString(), "Title");
  EXPECT_EQ(o.value("notes").toArray().size(), count("LogCmt", id));
  EXPECT_EQ(o.value("relations").toArray().size(), count("LogRel", id));
  const Result plain = cli({"show", QString::number(id)});
  ASSERT_EQ(plain.code, 0);
  EXPECT_TRUE(plain.out.contains("Title: " + QString::fromStdString(text(stored.at("_Title")))));
  EXPECT_TRUE(plain.out.contains("Notes:"));
  // An ID that no request has. Exit 2 is the answer for something that was not found, as opposed
  // to 1 for a refusal.
  const Result missing = cli({"show", "999999"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_TRUE(missing.out.isEmpty());
}

// Every refusal of the save path: the message the window would show, exit
// 1, and nothing written (no request, no change row).
TEST_F(Cli, SavesAreRefusedWithTheWindowsMessagesAndNothingWritten) {
  // Rules of this test: a required field and a field only administrators edit.
  edit("Log", "Rules", [](kesta::engine::Cursor& t) {
    // Each tuple holds the field, its Protected and its Required value: _Ext_Ref_ID becomes
    // required and _PRIORITY protected.
    for (auto [field, prot, req] : {std::tuple{"_Ext_Ref_ID", 0, 1}, std::tuple{"_PRIORITY", 1, 0}}) {
      t.append();
      t.setValue("TableName", Value(std::string("LOG")));
      t.setValue("FieldName", Value(std::string(field)));
      t.setValue("Protected", Value(prot));
      t.setValue("Required", Value(req));
      t.post();
    }
  });
  const long long open = openRequest();
  ASSERT_GT(open, 0);
  const QString id = QString::number(open);
  // A priority the request does not have.
  const QString priority =
      text(rows("Log", open).at(0).at("_PRIORITY")) == "5 - Someday" ? "4 - Low" : "5 - Someday";
  // The cases from "lookup" to "guest" fill in _Ext_Ref_ID, so the required-field rule is met and
  // the refusal comes from the check they are about. The message is a part of the text expected on
  // standard error.
  const struct Case {
    const char* name;
    QStringList args;
    const char* user;
    const char* message;
  } cases[] = {
      {"required", {"new", "_Title=No reference"}, "JSMITH", "Required Field"},
      {"lookup", {"new", "_Title=Bad status", "_Ext_Ref_ID=R1", "_STATUS=NoSuchStatus"}, "JSMITH", "NoSuchStatus"},
      {"protected", {"update", id, "_Ext_Ref_ID=R2", "_PRIORITY=" + priority}, "BJONES", "Protected Field"},
      {"closing", {"update", id, "_Ext_Ref_ID=R3", "_CLOSED_BY=MCHEN", "_STATUS=Closed"}, "BJONES", "Cannot Close"},
      {"duplicate assignment", {"update", id, "_Ext_Ref_ID=R4", "_OWNER=JSMITH", "_CO_OWNER=JSMITH"}, "JSMITH",
       "Duplicate Assignment"},
      {"guest", {"update", id, "_Ext_Ref_ID=R5", "_Title=Guest"}, "GUEST", "right"},
      {"unknown field", {"update", id, "_No_Such_Field=1"}, "JSMITH", "Unknown field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int requests = count("Log"), changes = count("LogChg");
    // The whole row is kept and compared field by field after the run. A save that wrote some
    // fields before it was refused would show here, even though the numbers of rows stay the same.
    const auto before = rows("Log", open).at(0);
    const Result r = cli(c.args, c.user);
    EXPECT_EQ(r.code, 1) << messageOf(r).toStdString();
    EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_EQ(count("Log"), requests);
    EXPECT_EQ(count("LogChg"), changes);
    EXPECT_TRUE(rows("Log", open).at(0) == before);
  }
  // The duplicate assignment answered yes: saved, with the co-owner cleared.
  const Result yes = cli({"--yes", "update", id, "_Ext_Ref_ID=R6", "_OWNER=JSMITH", "_CO_OWNER=JSMITH"});
  EXPECT_EQ(yes.code, 0) << messageOf(yes).toStdString();
  const auto after = rows("Log", open).at(0);
  EXPECT_EQ(text(after.at("_OWNER")), "JSMITH");
  // Null and empty text both count as cleared.
  EXPECT_TRUE(after.at("_CO_OWNER").isNull() || text(after.at("_CO_OWNER")).empty());
  // Quick add: an unknown product is added where the level allows it.
  const Result quick = cli({"--quick-add", "update", id, "_Ext_Ref_ID=R7", "_Product=Brand New Product"}, "ADMIN");
  EXPECT_EQ(quick.code, 0) << messageOf(quick).toStdString();
  EXPECT_EQ(text(rows("Log", open).at(0).at("_Product")), "Brand New Product");
  // Empties the Rules table. The tests after this one save requests without _Ext_Ref_ID and would
  // be refused if the rules stayed. The loop goes back to the first row after each deletion and
  // ends when there is none.
  edit("Log", "Rules", [](kesta::engine::Cursor& t) {
    while (t.first() && !t.eof()) t.deleteRecord();
  });
}

// A save by KestaCli reaches a running Kesta at its next look for changes;
// a request being edited in a Kesta window is refused, naming the holder.
TEST_F(Cli, WorksBesideARunningClient) {
  // Passes over the first open request, which the refusal test works on.
  const long long open = openRequest(1);
  ASSERT_GT(open, 0);
  const QString id = QString::number(open);
  // A failed ASSERT returns from the lambda alone and not from the test, so the test would run on
  // and fail later, when it waits for the client.
  const auto write = [](const QString& name, const QStringList& lines) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write((lines.join('\n') + '\n').toUtf8());
  };
  // The client and the test take turns through marker files. The client touches k-ready and
  // k-editing; the test creates cli-saved and cli-tried, for which the client waits. The tick
  // makes the client look for changes after the save, so the second dump must show the new title.
  // The client then stays in edit mode until the test has tried its second update.
  write("k.script", {"tab All Requests", "open " + id, "dump " + path("k-before.txt"), "touch " + path("k-ready"),
                     "wait " + path("cli-saved"), "tick", "dump " + path("k-after.txt"), "edit",
                     "set _Title=Held by the window", "touch " + path("k-editing"), "wait " + path("cli-tried"),
                     "cancel", "quit"});
  QProcess k;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("KESTA_MESSAGE_LOG", path("k-messages.log"));
  env.insert("KESTA_MESSAGE_ANSWERS", "Yes");
  env.insert("KESTA_LOGIN_ANSWERS", "MCHEN/kesta-mchen");
  env.insert("KESTA_NET_USER", "windowuser");
  env.insert("KESTA_DETAIL_SCRIPT", path("k.script"));
  // An hour, longer than the test may run, so the look for changes comes from the script's tick
  // and not from the timer at some other moment.
  env.insert("KESTA_TIMER_INTERVAL_MS", "3600000");
  k.setProcessEnvironment(env);
  k.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  k.start(KESTA_BIN, {"/P", server});
  const auto waitFor = [&](const QString& file) {
    // Up to 1200 rounds of 100 ms, which makes two minutes. The loop ends early when the client
    // has stopped, since the file would then never appear.
    for (int i = 0; i < 1200 && !QFile::exists(file) && k.state() != QProcess::NotRunning; ++i) k.waitForFinished(100);
    // Checked once more, because the client may have created the file just before it ended.
    return QFile::exists(file);
  };
  ASSERT_TRUE(waitFor(path("k-ready")));
  const Result saved = cli({"update", id, "_Title=Saved by the command line"});
  EXPECT_EQ(saved.code, 0) << messageOf(saved).toStdString();
  // Opening for writing creates the empty marker, and the temporary QFile closes it at once. This
  // must come after the update, or the client would look for changes too early.
  QFile(path("cli-saved")).open(QIODevice::WriteOnly);
  ASSERT_TRUE(waitFor(path("k-editing")));
  // The window is in edit mode at this point. The result is checked further down, once the client
  // has been released by cli-tried and has ended.
  const Result held = cli({"update", id, "_Title=Refused"});
  QFile(path("cli-tried")).open(QIODevice::WriteOnly);
  ASSERT_TRUE(k.waitForFinished(120000));
  EXPECT_EQ(k.exitCode(), 0);
  EXPECT_EQ(held.code, 1) << messageOf(held).toStdString();
  // The holder is named by the network user name in capitals; the client was started with
  // "windowuser".
  EXPECT_TRUE(held.err.contains("WINDOWUSER")) << held.err.toStdString();
  QFile after(path("k-after.txt"));
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  const QString dump = QString::fromUtf8(after.readAll());
  EXPECT_TRUE(dump.contains("field:_Title=Saved by the command line")) << dump.toStdString();
  EXPECT_TRUE(dump.contains("row:" + id + "|Saved by the command line")) << dump.toStdString();
  // The window cancelled its edit and the second update was refused, so the title of the first
  // save must still stand.
  EXPECT_EQ(text(rows("Log", open).at(0).at("_Title")), "Saved by the command line");
}

TEST_F(Cli, NotesAreNumberedNewestFirstAndShownInTheHistory) {
  const long long open = openRequest(2);
  ASSERT_GT(open, 0);
  // Note IDs are negative and count downwards, so the newest note has the lowest one. For a
  // request without notes the first gets -1; where the lowest is -3, the two added here get -4 and
  // -5.
  long long lowest = 0;
  for (const auto& r : rows("LogCmt", open)) lowest = std::min<long long>(lowest, r.at("_COMMENT_ID").asInt());
  const int changes = count("LogChg", open);
  // The words after the ID are separate arguments and must be joined with a space into one note.
  const Result first = cli({"note", QString::number(open), "First", "words"});
  ASSERT_EQ(first.code, 0) << messageOf(first).toStdString();
  EXPECT_EQ(first.out.trimmed().toLongLong(), lowest - 1);
  const Result second = cli({"note", QString::number(open), "Second note"});
  ASSERT_EQ(second.code, 0);
  EXPECT_EQ(second.out.trimmed().toLongLong(), lowest - 2);
  // Each note writes one change row of its own.
  EXPECT_EQ(count("LogChg", open), changes + 2);
  for (const auto& r : rows("LogCmt", open))
    if (r.at("_COMMENT_ID").asInt() == lowest - 1) {
      EXPECT_EQ(text(r.at("_Comments")), "First words");
      EXPECT_EQ(text(r.at("_UPDATED_BY")), "JSMITH");
    }
  const Result edit = cli({"update", QString::number(open), "_Title=Changed for the history"});
  ASSERT_EQ(edit.code, 0) << messageOf(edit).toStdString();
  const Result history = cli({"history", QString::number(open)});
  ASSERT_EQ(history.code, 0) << messageOf(history).toStdString();
  EXPECT_TRUE(history.out.contains("Note\tSecond note")) << history.out.toStdString();
  EXPECT_TRUE(history.out.contains("Note\tFirst words")) << history.out.toStdString();
  EXPECT_TRUE(history.out.contains("Title\tChanged for the history  [-")) << history.out.toStdString();
  EXPECT_TRUE(history.out.contains("JSMITH"));
  EXPECT_EQ(cli({"note", "999999", "lost"}).code, 2);
}

TEST_F(Cli, DeleteNeedsYesAndTheRightAndLeavesOneDeletedRow) {
  const Result made = cli({"new", "_Title=To be deleted"});
  ASSERT_EQ(made.code, 0) << messageOf(made).toStdString();
  const QString id = made.out.trimmed();
  ASSERT_EQ(cli({"note", id, "a note"}).code, 0);
  // Without --yes the questions are declined; a User lacks the right.
  const Result unasked = cli({"delete", id}, "ADMIN");
  EXPECT_EQ(unasked.code, 1);
  EXPECT_TRUE(unasked.err.contains("Confirm Delete Work Request")) << unasked.err.toStdString();
  const Result noRight = cli({"delete", id, "--yes"}, "BJONES");
  EXPECT_EQ(noRight.code, 1);
  EXPECT_TRUE(noRight.err.contains("right")) << noRight.err.toStdString();
  // Both refused attempts must have left the request in place.
  EXPECT_EQ(count("Log", id.toLongLong()), 1);
  const Result done = cli({"delete", id, "--yes"}, "ADMIN");
  EXPECT_EQ(done.code, 0) << messageOf(done).toStdString();
  EXPECT_EQ(count("Log", id.toLongLong()), 0);
  EXPECT_EQ(count("LogCmt", id.toLongLong()), 0);
  // The change rows outlive the request they belong to. That is why history still answers with
  // exit 0 below, while show and a second delete give 2.
  const auto changes = rows("LogChg", id.toLongLong());
  ASSERT_GE(changes.size(), 1u);
  EXPECT_EQ(text(changes.front().at("_Change_Info")), "Deleted");
  EXPECT_EQ(cli({"show", id}).code, 2);
  EXPECT_EQ(cli({"delete", id, "--yes"}, "ADMIN").code, 2);
  const Result history = cli({"history", id});
  EXPECT_EQ(history.code, 0);
  EXPECT_TRUE(history.out.contains("Deleted"));
}

TEST_F(Cli, RelationsAreCheckedAndWrittenFromBothSides) {
  std::vector<QString> ids;
  for (int i = 0; i < 3; ++i) {
    const Result r = cli({"new", QString("_Title=Relation %1").arg(i)});
    ASSERT_EQ(r.code, 0) << messageOf(r).toStdString();
    ids.push_back(r.out.trimmed());
  }
  // ids[1] is the parent of ids[0]; ids[2] the parent of ids[1].
  EXPECT_EQ(cli({"relate", ids[0], "--parent", ids[1]}).code, 0);
  EXPECT_EQ(cli({"relate", ids[2], "--child", ids[1]}).code, 0);
  // Reads the relation as stored with request a: 1 when b is its parent, 2 when b is its child, 0
  // when they are peers. A result of -1 means that a has no row for b.
  const auto relation = [](const QString& a, const QString& b) {
    for (const auto& r : rows("LogRel", a.toLongLong()))
      if (r.at("_OTHER_ID").asInt() == b.toLongLong()) return int(r.at("_Relation").asInt());
    return -1;
  };
  // One relate command writes two rows, one for each request, and the pair is read from both ends:
  // parent on one side, child on the other.
  EXPECT_EQ(relation(ids[0], ids[1]), 1);
  EXPECT_EQ(relation(ids[1], ids[0]), 2);
  EXPECT_EQ(relation(ids[1], ids[2]), 1);
  const int relationRows = count("LogRel");
  // The chain is now ids[2] over ids[1] over ids[0]. The second case would give ids[0] another
  // parent besides ids[1]. The third would put ids[0] above ids[2] and so close the chain into a
  // ring. The last names a request that does not exist, hence exit 2.
  const struct {
    QStringList args;
    int code;
    const char* message;
  } refused[] = {
      {{"relate", ids[0], "--peer", ids[0]}, 1, "itself"},
      {{"relate", ids[0], "--parent", ids[2]}, 1, "already has a parent"},
      {{"relate", ids[2], "--parent", ids[0]}, 1, "Linkage:"},
      {{"relate", ids[0], "--peer", "999999"}, 2, "999999"},
  };
  for (const auto& c : refused) {
    const Result r = cli(c.args);
    EXPECT_EQ(r.code, c.code) << messageOf(r).toStdString();
    EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
  }
  EXPECT_EQ(count("LogRel"), relationRows);
  // Peers are allowed between two requests that are already linked through a third. The check
  // below reads the row from the side of ids[2], which the command did not name first.
  const Result peer = cli({"relate", ids[0], "--peer", ids[2]});
  EXPECT_EQ(peer.code, 0);
  EXPECT_EQ(relation(ids[2], ids[0]), 0);
}

TEST_F(Cli, AShutdownInForceRefusesWritesAndSaysWhy) {
  const QString settings = server + "/KestaSys.ini";
  kesta::TIniMemo memo(settings);
  kesta::ShutdownInfo info;
  // Read before it is changed, so that write puts the other shutdown settings back as they were in
  // the file.
  info.read(memo);
  info.Shutdown = true;
  info.write(memo);
  const long long open = openRequest();
  const int changes = count("LogChg");
  for (const QStringList& args : {QStringList{"update", QString::number(open), "_Title=During shutdown"},
                                   QStringList{"note", QString::number(open), "During shutdown"},
                                   QStringList{"new", "_Title=During shutdown"}}) {
    const Result r = cli(args);
    EXPECT_EQ(r.code, 1) << messageOf(r).toStdString();
    EXPECT_TRUE(r.err.contains("System Shutdown")) << r.err.toStdString();
  }
  EXPECT_EQ(count("LogChg"), changes);
  // Reading stays possible during a shutdown; just the three writing verbs above are refused.
  EXPECT_EQ(cli({"show", QString::number(open)}).code, 0);
  // The server is shared, so the shutdown must be lifted for the tests that follow. The checks
  // above are EXPECT and not ASSERT, which lets a failing run still reach this point.
  info.Shutdown = false;
  info.write(memo);
  EXPECT_EQ(cli({"note", QString::number(open), "After the shutdown"}).code, 0);
}

// report: one request or a tab through a template into a file whose
// extension is the template's format.
TEST_F(Cli, ReportsARequestOrATabThroughATemplate) {
  QTemporaryDir out;
  const auto file = [&](const QString& name) { return out.path() + "/" + name; };
  // A file that cannot be opened reads as empty text, which then fails the check of its beginning.
  const auto read = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  const long long id = openRequest();
  ASSERT_GT(id, 0);
  QString title;
  int total = 0;
  for (const auto& r : rows("Log")) {
    ++total;
    if (r.at("_ID").asInt() == id) title = QString::fromStdString(text(r.at("_Title")));
  }
  const QString ids = QString::number(id);
  // Without --template the HTML one is used. The other two cases also show that the case of
  // letters matters neither in a template's name ("default.txt") nor in the extension of the
  // output ("one.RTF").
  const struct {
    QStringList args;
    const char* out;
    const char* start;  // how the file begins
  } ok[] = {
      {{"report", ids}, "one.htm", "<html>"},  // the print template: Default.htm
      {{"report", ids, "--template", "default.txt"}, "one.txt", "Work Request "},
      {{"report", ids, "--template", "Default.rtf"}, "one.RTF", "{\\rtf1"},
  };
  for (const auto& c : ok) {
    const Result r = cli(c.args + QStringList{"--out", file(c.out)});
    ASSERT_EQ(r.code, 0) << messageOf(r).toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    const QString text = read(file(c.out));
    EXPECT_TRUE(text.startsWith(c.start)) << c.out;
    EXPECT_TRUE(text.contains("Work Request " + ids + ": ")) << c.out;
    // Fields are written in a template as "[_owner]", so a leftover "[_" would be a field that was
    // not filled in.
    EXPECT_FALSE(text.contains("[_")) << c.out;
  }
  // A tab: every request, in HTML with the list of them linked to their detail.
  const Result all = cli({"report", "--tab", "All Requests", "--out", file("all.html")});
  ASSERT_EQ(all.code, 0) << messageOf(all).toStdString();
  const QString html = read(file("all.html"));
  // Each request has one anchor at its detail and one link in the list, so both counts must equal
  // the number of rows in Log.
  EXPECT_EQ(html.count("<a name=\"Log.Det."), total);
  EXPECT_EQ(html.count("<a href=\"#Log.Det."), total);
  EXPECT_TRUE(html.contains("<a href=\"#Log.Det." + ids + "\">" + ids + "</a>"));
  const Result allText = cli({"report", "--tab", "All Requests", "--template", "Default.txt", "--out", file("all.txt")});
  ASSERT_EQ(allText.code, 0) << messageOf(allText).toStdString();
  EXPECT_EQ(read(file("all.txt")).count("Work Request "), total);

  // Exit 2 stands for a template, tab or request that was not found, 1 for a wrong use of the
  // options. A template name that leads to another directory is answered like an unknown one.
  const struct {
    QStringList args;
    int code;
    const char* message;
  } refused[] = {
      {{"report", ids, "--template", "Nope.htm", "--out", file("x.htm")}, 2, "No template \"Nope.htm\""},
      {{"report", ids, "--template", "../KestaSys.ini", "--out", file("x.htm")}, 2, "No template"},
      {{"report", ids, "--out", file("x.txt")}, 1, "must end in .htm or .html"},
      {{"report", ids, "--template", "Default.txt", "--out", file("x.rtf")}, 1, "must end in .txt"},
      {{"report", "99999", "--out", file("x.pdf")}, 2, "Work request 99999 does not exist."},
      {{"report", ids}, 1, "report needs --out FILE"},
      {{"report", "--out", file("x.htm")}, 1, "report needs the ID"},
      {{"report", "99999", "--out", file("x.htm")}, 2, "Work request 99999 does not exist."},
      {{"report", "--tab", "No Such Tab", "--out", file("x.htm")}, 2, "No tab \"No Such Tab\""},
  };
  for (const auto& c : refused) {
    const Result r = cli(c.args);
    EXPECT_EQ(r.code, c.code) << messageOf(r).toStdString();
    EXPECT_TRUE(r.err.contains(c.message)) << messageOf(r).toStdString();
    // The commands write to different names, so each round looks for all of them: a refusal must
    // not leave even an empty file.
    EXPECT_FALSE(QFile::exists(file("x.htm")) || QFile::exists(file("x.txt")) || QFile::exists(file("x.rtf")) ||
                 QFile::exists(file("x.pdf")));
  }
}

}  // namespace

// A save by KestaCli runs the notification rules as a save in the window
// does: the rule's people get the mail (here through a fake sendmail that
// keeps the message), the user who saved does not.
TEST_F(Cli, ASaveSendsTheNotificationsOfTheRules) {
  const QString bin = path("notify-bin"), mails = path("notify-mails");
  QDir().mkpath(bin);
  QDir().mkpath(mails);
  {
    QFile f(bin + "/sendmail");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The shell replaces $$ with its process ID, so each call keeps its message in a file of its
    // own and the number of files tells how many mails were sent.
    f.write(QString("#!/bin/sh\ncat > \"%1/mail.$$\"\n").arg(mails).toUtf8());
  }
  QFile::setPermissions(bin + "/sendmail", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray oldPath = qgetenv("PATH");
  // Placed in front, so that this sendmail is found before one installed on the machine. The
  // KestaCli run below takes over the changed PATH.
  qputenv("PATH", (bin + ":").toUtf8() + oldPath);
  kesta::TIniMemo sys(server + "/KestaSys.ini");
  sys.writeStrings("Notify", {{"Enabled", "1"}, {"Count", "1"}, {"Updated", "45000.5"}});
  // "[_owner]" is replaced by the request's owner, who is BJONES after the update. JSMITH is
  // listed as well to show that the user who saves is left out, even when the rule names him.
  sys.writeStrings("Notify1", {{"ID", "45000.25"},
                               {"Subject", "Owner: '"},
                               {"MailTo", "[_owner]; MCHEN; JSMITH"},
                               {"AddTitle", "1"}});
  sys.writeStrings("Notify1:Filters", {{"_OWNER.1", "BJONES"}});
  const long long open = openRequest();
  ASSERT_GT(open, 0);
  // The co-owner is cleared in the same save, because a request that already had BJONES there
  // would be refused as a duplicate assignment.
  const Result r = cli({"update", QString::number(open), "_OWNER=BJONES", "_CO_OWNER="});
  // PATH and the settings are put back before the first check, so a failed assertion leaves
  // neither the fake sendmail nor the rule to other tests.
  qputenv("PATH", oldPath);
  for (const char* section : {"Notify1:Filters", "Notify1", "Notify"}) sys.eraseSection(section);
  EXPECT_EQ(r.code, 0) << messageOf(r).toStdString();
  const QStringList files = QDir(mails).entryList(QDir::Files);
  // One mail goes to both recipients together; a file for each of them would fail here.
  ASSERT_EQ(files.size(), 1) << messageOf(r).toStdString();
  QFile f(mails + "/" + files[0]);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString raw = QString::fromUtf8(f.readAll());
  // The header lines, unfolded.
  QString head = raw.left(raw.indexOf(QRegularExpression("\r?\n\r?\n")));
  // A header line that begins with a space or tab continues the one before it. The lookahead
  // removes the line break and keeps that space, so a long list of recipients becomes one line.
  head.replace(QRegularExpression("\r?\n(?=[ \t])"), "");
  QString to, subject, from;
  for (const QString& line : head.split(QRegularExpression("\r?\n"))) {
    if (line.startsWith("To:", Qt::CaseInsensitive)) to = line;
    if (line.startsWith("Subject:", Qt::CaseInsensitive)) subject = line.mid(8).trimmed();
    if (line.startsWith("From:", Qt::CaseInsensitive)) from = line;
  }
  EXPECT_TRUE(to.contains("bjones@example.com")) << to.toStdString();
  EXPECT_TRUE(to.contains("mchen@example.com")) << to.toStdString();
  EXPECT_FALSE(to.contains("jsmith@example.com")) << to.toStdString();
  EXPECT_TRUE(from.contains("jsmith@example.com")) << from.toStdString();
  const QString title = QString::fromStdString(text(rows("Log", open).at(0).at("_Title")));
  // For request 12 with the title "Printer" this gives "Owner: 12  Printer", with two spaces
  // before the title. The quote mark at the end of the configured subject does not appear.
  EXPECT_EQ(subject, QString("Owner: %1  %2").arg(open).arg(title));
}
