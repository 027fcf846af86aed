/*
 * Runs one verb against a server directory without a window and turns the outcome into an exit
 * status. run parses the arguments, installs the message service and a throwing terminator, and
 * creates a Session, whose start logs in and whose runVerb picks the method for the verb. The
 * verbs that read build on openTemplate, which opens the read-only Log table and serves as the
 * pattern for other views. The verbs that write first ask shutdownRefuses and then use openEditor,
 * which attaches the rule and lookup checks to a second Log table. Messages go through printError
 * or the message service, results through out, and the methods hand back Done, Refused, NotFound
 * or CannotStart.
 */
#include "tools/cli/Cli.h"

#include "client/data/ChangeDecode.h"
#include "client/data/ChartData.h"
#include "client/data/ChangeLog.h"
#include "client/data/Crosstab.h"
#include "client/data/CsvWriter.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/data/MailCompose.h"
#include "client/data/Names.h"
#include "client/data/Notes.h"
#include "client/data/PrintDetail.h"
#include "client/data/ReportMail.h"
#include "client/data/Relations.h"
#include "client/data/RequestSave.h"
#include "client/data/Rules.h"
#include "client/data/WorkData.h"
#include "client/listwindow/Tabs.h"
#include "client/startup/AppState.h"
#include "client/startup/MailSetup.h"
#include "client/startup/Login.h"
#include "client/startup/MyAppUtils.h"
#include "client/startup/OpenTable.h"
#include "client/startup/NotifySetup.h"
#include "client/startup/Permission.h"
#include "client/startup/Startup.h"
#include "platform/base/QtError.h"
#include "platform/db/TField.h"
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "platform/os/System.h"
#include "platform/os/Terminator.h"
#include "shared/ShutdownWatch.h"
#include "tools/cli/CliMessages.h"
#include "tools/cli/CliChart.h"
#include "tools/cli/CliPdf.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace kesta::cli {

using namespace kesta::client;

namespace {

// ---- output -------------------------------------------------------------------------------------

void out(const QString& text) {
  // Writes the UTF-8 bytes by count, so percent signs and null characters in the data pass
  // unchanged. stdio may hold the bytes back; run flushes stdout before it returns.
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Text output: one line per value, tabs and line breaks made visible.
QString textField(QString value) {
  // The pair has to be replaced first; otherwise a\r\nb would show two break marks instead of one.
  // Tabs become blanks because list separates its columns with tabs.
  value.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
  value.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  value.replace(QLatin1Char('\r'), QLatin1String("\\n"));
  value.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return value;
}

// Null gives an empty text. A field with its own text routine or a yes/no display is shown the way
// the windows show it; other fields give their plain value.
QString fieldText(const db::TField& f) {
  if (f.IsNull()) return QString();
  return f.OnGetText || f.DisplayYesNo ? f.DisplayText() : f.AsString();
}

// Null becomes JSON null, and whole numbers stay numbers unless the field has a display form of
// its own, in which case the displayed text is used. Every other type, floating point included, is
// written as text by the default branch.
QJsonValue jsonValue(const db::TField& f) {
  if (f.IsNull()) return QJsonValue();
  switch (f.DataType()) {
    case db::FieldType::SmallInt:
    case db::FieldType::Integer:
    case db::FieldType::Word:
    case db::FieldType::AutoInc:
      if (f.OnGetText || f.DisplayYesNo) return fieldText(f);
      return QJsonValue(f.AsLargeInt());
    default:
      return fieldText(f);
  }
}

// A serial of 0 stands for no date and gives an empty text rather than the first day of the
// calendar.
QString dayText(double serial) {
  return serial == 0 ? QString() : os::fromDaySerial(serial).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// ---- the command line ------------------------------------------------------------------------------

struct CommandLine {
  // What parse made of the arguments. The Given flags tell an option that is absent from one that
  // was given without usable content, such as --columns with only a comma. When error is set,
  // parsing stopped there and the other members may be incomplete.
  QString server;
  bool serverGiven = false;
  QString user;
  bool userGiven = false;
  bool yes = false;
  bool quickAdd = false;
  bool help = false;
  QString verb;
  QStringList positional;  // after the verb
  QString tab;
  QStringList filters;
  QStringList sorts;
  QStringList columns;
  bool columnsGiven = false;
  QString format;
  QString templateName;
  QString outFile;
  QStringList to;  // mail: the recipients
  QString relateKind;
  QString relateOther;
  QString rows;     // crosstab: the row field
  QString summary;  // crosstab: count, sum:FIELD, avg:FIELD, min:FIELD, max:FIELD
  QString error;
};

// One pass from left to right that stops at the first error. The error is returned instead of
// printed, so wantsChart and wantsPdf can parse without any output. The first word that is no
// option is the verb and later ones are positional, so options may stand before or after the verb.
CommandLine parse(const QStringList& args) {
  CommandLine c;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Takes the next argument by advancing the index of the loop, whatever that argument looks
    // like: --tab --yes asks for a tab named --yes. At the end of the list it sets the error that
    // ends the loop.
    const auto value = [&](const QString& name) {
      if (i + 1 >= args.size()) {
        c.error = QStringLiteral("%1 needs a value.").arg(name);
        return QString();
      }
      return args[++i];
    };
    if (a.compare(QLatin1String("/P"), Qt::CaseInsensitive) == 0 ||
        a.compare(QLatin1String("/Path"), Qt::CaseInsensitive) == 0) {
      c.server = value(a);
      c.serverGiven = true;
    } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      c.help = true;
    } else if (a == QLatin1String("--user")) {
      c.user = value(a);
      c.userGiven = true;
    } else if (a == QLatin1String("--yes")) {
      c.yes = true;
    } else if (a == QLatin1String("--quick-add")) {
      c.quickAdd = true;
    } else if (a == QLatin1String("--tab")) {
      c.tab = value(a);
    } else if (a == QLatin1String("--filter")) {
      c.filters << value(a);
    } else if (a == QLatin1String("--sort")) {
      c.sorts << value(a);
    } else if (a == QLatin1String("--columns")) {
      // Repeated options add up and empty entries are dropped: --columns "A, B,,C" gives A, B and
      // C. crosstab and chart use the same list but insist on exactly one entry.
      for (const QString& n : value(a).split(QLatin1Char(','), Qt::SkipEmptyParts)) c.columns << n.trimmed();
      c.columnsGiven = true;
    } else if (a == QLatin1String("--template")) {
      c.templateName = value(a);
    } else if (a == QLatin1String("--to")) {
      c.to << value(a);
    } else if (a == QLatin1String("--out")) {
      c.outFile = value(a);
    } else if (a == QLatin1String("--rows")) {
      c.rows = value(a);
    } else if (a == QLatin1String("--summary")) {
      c.summary = value(a);
    } else if (a == QLatin1String("--format")) {
      c.format = value(a).toLower();
    } else if (a == QLatin1String("--parent") || a == QLatin1String("--child") || a == QLatin1String("--peer")) {
      // Cuts off the two dashes, so the kind is parent, child or peer. Only one relation is kept;
      // a later option replaces an earlier one.
      c.relateKind = a.mid(2);
      c.relateOther = value(a);
    } else if (a.startsWith(QLatin1String("--"))) {
      // Only unknown words with two dashes are refused here. A word with a single dash other than
      // -h falls through and becomes the verb or a positional argument.
      c.error = QStringLiteral("Unknown option: %1").arg(a);
    } else if (c.verb.isEmpty()) {
      c.verb = a.toLower();
    } else {
      c.positional << a;
    }
    if (!c.error.isEmpty()) break;
  }
  return c;
}

// The whole text must be a positive whole number: 12 is accepted, while 12a, 0, -3 and an empty
// text give no value. relate relies on the empty case to notice a missing option.
std::optional<qint64> requestId(const QString& text) {
  bool ok = false;
  const qint64 id = text.trimmed().toLongLong(&ok);
  if (!ok || id <= 0) return std::nullopt;
  return id;
}

// ---- the session ------------------------------------------------------------------------------------

class Session {
 public:
  // One login and one verb. start has to return Done before runVerb may be called, because the
  // verbs rely on the user, the permissions and the hooks it sets up.
  explicit Session(const CommandLine& c) : cmd_(c) {}
  ~Session();

  int start();
  int runVerb();

 private:
  int login();
  QString readPassword();
  void setUpData();
  bool shutdownRefuses();
  bool openTemplate();
  db::TField* findField(db::TTable& t, const QString& name) const;
  // Fetches the rules anew on each call, for the table at hand; the callers keep no copy of their
  // own across verbs.
  TRules& rulesOf(db::TTable& t) { return ruleControl().RulesFor(t); }
  QString labelOf(db::TTable& t, const db::TField& f);
  bool requestExists(qint64 id);
  bool mayEditRecords() const { return permission().has(right::EditRecords); }

  // The view a verb reads: a tab (--tab) or an ad-hoc view of the work
  // requests, with the ad-hoc conditions (--filter) added.
  int chooseView(std::unique_ptr<TTabs>& tabs, std::unique_ptr<TFilterTable>& own, TFilterTable*& view);
  // Loads the user's tabs and selects the one of --tab: Done with its
  // index, or the exit code after saying why.
  int openTab(std::unique_ptr<TTabs>& tabs, int& index);
  int list();
  int crosstab();
  int chart();
  // A crosstab of the command line's view, --rows, --columns and --summary
  // (shared by crosstab and chart).
  struct CrosstabRun {
    // Either tabs or own holds the table that view points to, and rows is a field of that table,
    // so the structure has to live until the output is written. x is the last member and is
    // therefore destroyed before the table it reads.
    std::unique_ptr<TTabs> tabs;
    std::unique_ptr<TFilterTable> own;
    TFilterTable* view = nullptr;
    db::TField* rows = nullptr;
    TCrosstab x;
  };
  int computeCrosstab(CrosstabRun& run, const QString& verb);
  int show();
  int history();
  int newOrUpdate(bool isNew);
  int remove();
  int note();
  int relate();
  int report();
  int mail();
  // Finds the template named wanted (without regard to case; a name is never
  // a path) in the template directory and sets pd's template file: Done, or
  // the exit code after saying why.
  int chooseTemplate(TPrintDetail& pd, const QString& wanted);
  // Positions on the request id, or opens the --tab view for a report of
  // all its rows, and sets pd's table and title: Done or the exit code.
  int openReportSource(std::optional<qint64> id, TPrintDetail& pd, std::unique_ptr<TTabs>& tabs, QString& title);

  // The request editor on a Log table of its own, as the detail window has.
  bool openEditor();
  int setValues(const QStringList& assignments);

  // Held by reference, so the command line has to outlive the session; run keeps both in its own
  // scope.
  const CommandLine& cmd_;
  // Tells the destructor whether there is a logout to record.
  bool loggedIn_ = false;
  std::unique_ptr<TFilterTable> log_;  // the template of views, with the calculated fields
  // Members are destroyed in reverse order, and the order here depends on that: utils_ is given
  // pointers to log_, relations_ and attachments_, and editor_ refers to work_ and editLog_, so
  // each user goes before what it uses.
  std::unique_ptr<db::TTable> relations_, attachments_;
  std::unique_ptr<TMyAppUtils> utils_;
  std::unique_ptr<TWorkData> work_;
  std::unique_ptr<TFilterTable> editLog_;
  std::unique_ptr<TRequestEditor> editor_;
};

// The editor goes first because it refers to the edit table. An edit or insert still open after an
// exception is cancelled, so it is not left half done. Exceptions are swallowed in this part,
// since one that leaves a destructor would end the program.
Session::~Session() {
  try {
    editor_.reset();
    if (editLog_ && (editLog_->State() == db::TDataSetState::Edit || editLog_->State() == db::TDataSetState::Insert))
      editLog_->Cancel();
  } catch (...) {
  }
  if (loggedIn_) recordLogout();
}

// Fills the shared application state that the client's code reads: first the paths, the registry
// object and the permission checker, then the settings, and the login last. The arguments are
// rebuilt as a client would have received them, with only the server path.
int Session::start() {
  AppState& a = app();
  a.arguments = cmd_.serverGiven ? QStringList{QStringLiteral("/P"), cmd_.server} : QStringList();
  a.programDirectory = os::properCasePath(os::programDirectory());
  // Without /P the program's own directory is the server directory. Trailing slashes are cut off,
  // so /srv/kesta// becomes /srv/kesta; the length test keeps a bare / intact.
  a.serverPath = cmd_.serverGiven ? os::properCasePath(cmd_.server) : a.programDirectory;
  while (a.serverPath.size() > 1 && a.serverPath.endsWith(QLatin1Char('/'))) a.serverPath.chop(1);
  a.serverPathGiven = cmd_.serverGiven;
  a.updateHandOff = false;
  a.registry = std::make_unique<UserRegistry>();
  a.permission = &permission();
  loadSettings(a.logAlias, a.lookupsAlias);
  installChangeLogEnvironment();
  return login();
}

// The environment variable wins whenever it is set, even to an empty text, and then nothing is
// asked. Otherwise one line is read from standard input, which lets a script pipe the password in.
// The prompt goes to standard error, so standard output carries results only.
QString Session::readPassword() {
  if (qEnvironmentVariableIsSet("KESTA_PASSWORD")) return qEnvironmentVariable("KESTA_PASSWORD");
  const bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    // Only the echo flag is cleared in the copy, so line editing still works while the password is
    // typed. The saved settings are put back after the line is read; without that the user's shell
    // would stay without echo.
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  QTextStream in(stdin);
  const QString line = in.readLine();
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The Enter key was not echoed either, so the line is ended here.
    std::fputc('\n', stderr);
  }
  return line;
}

// There are two ways in: the user named with --user, or the automatic login by workstation
// account. Either way failure gives CannotStart after a message, and only success reaches the
// common end, where the hooks are installed.
int Session::login() {
  TLoginLogic logic(true);
  if (!logic.prepare()) return CannotStart;
  if (cmd_.userGiven) {
    logic.userIdText = cmd_.user;
    logic.passwordText = readPassword();
    // One try: a wrong password ends the program, as the fourth try of the
    // dialog would.
    if (logic.ok() != TLoginLogic::OkResult::LoggedIn) {
      printError(QStringLiteral("Login failed for %1.").arg(cmd_.user.trimmed().toUpper()));
      return CannotStart;
    }
  } else {
    // The automatic login: the one active user whose "_Net_Login" is this
    // workstation's account.
    const QString me = workstationUser();
    // found keeps the first matching person and matches counts them all, so that two matches can
    // be told from none in the message below.
    std::optional<PeopleRow> found;
    int matches = 0;
    try {
      db::TTable& people = logic.people();
      db::TField* net = people.FindField(app().field(QStringLiteral("_Net_Login")));
      for (people.First(); net && !people.Eof(); people.Next()) {
        // People without a network login are skipped first; otherwise an empty account name would
        // match every one of them. Blanks around the entry and upper or lower case do not matter.
        if (net->AsString().trimmed().isEmpty() || net->AsString().trimmed().compare(me, Qt::CaseInsensitive) != 0) continue;
        ++matches;
        if (!found) {
          PeopleRow r;
          r.userId = people.Fields(0)->AsString();
          const auto text = [&](const char* n) {
            db::TField* f = people.FindField(app().field(QLatin1String(n)));
            return f ? f->AsString() : QString();
          };
          r.firstName = text("_First_Name");
          r.lastName = text("_Last_Name");
          r.netLogin = net->AsString().trimmed();
          r.perm = text("_Perm");
          r.defaultProject = text("_Default_Project");
          r.profile = text("_Profile");
          if (db::TField* f = people.FindField(QStringLiteral("_Profile_Type"))) r.profileType = f->AsInteger();
          found = r;
          // Looks the person up again by key. A person who is not found under this key is dropped
          // and cannot log in automatically. The call moves the cursor of the same table that the
          // loop walks through.
          if (!people.FindKey({engine::Value(0), engine::Value(r.userId.toStdString())})) found.reset();
        }
      }
      // Two narrowing steps: an ambiguous account logs nobody in, and the user Admin is accepted
      // automatically only while Admin is the only person on record. In the second case the
      // message is the one for no match, since matches is still 1.
      if (matches > 1) found.reset();
      if (found && found->userId.trimmed().compare(QLatin1String("Admin"), Qt::CaseInsensitive) == 0 &&
          peopleRecordCount() > 1)
        found.reset();
      if (!found) {
        printError(matches > 1 ? QStringLiteral("More than one user logs in automatically as %1: give --user.").arg(me)
                               : QStringLiteral("No user logs in automatically as %1: give --user.").arg(me));
        return CannotStart;
      }
      if (!setUpUser(*found, &people)) return CannotStart;
    } catch (const os::ProgramHalted&) {
      // Passed on as it is, so that run turns it into an exit status without the message printed
      // below.
      throw;
    } catch (const std::exception& e) {
      printError(QStringLiteral("Cannot read user information: ") + errorText(e));
      return CannotStart;
    }
  }
  // Set before the hooks are installed, so that the destructor records the logout even if
  // setUpData throws.
  loggedIn_ = true;
  setUpData();
  return Done;
}

void Session::setUpData() {
  // The rules and lookup lists see the user through the permission checker
  // and open their tables through the open-table helper.
  setUserAccess({[] { return permission().level(); }, [] { return permission().anyRight(); },
                 [](const QString& table) {
                   try {
                     return permission().tableLevel(table);
                   } catch (const std::exception&) {
                     return 1;
                   }
                 }});
  // These routines are stored in the shared rule and lookup objects, not in the session, which is
  // why they capture nothing of it.
  ruleControl().OpenRoutine = [](db::TTable& t) { return openTable(t); };
  lookups().OpenRoutine = [](db::TTable& t) { return openTable(t); };
  // Copied to a local first, so that the routine below holds the value itself and does not depend
  // on the session or its command line.
  const bool quickAdd = cmd_.quickAdd;
  lookups().BadValueAsker = [quickAdd](const BadValueRequest& r) {
    // A value is added only when all three hold: --quick-add was given, the user may edit the
    // list, and the value is simply missing. In any other case the message is shown and the state
    // is returned unchanged.
    if (quickAdd && r.mayEdit && r.state == vsNotFound) return int(lcQuickAdd);
    ui::messageBox(r.caption(), r.message(), ui::MsgIcon::Error, ui::OK);
    return r.state;
  };
}

// Asked by the verbs that write, before they open the editor, so the promise in the message that
// nothing was changed holds. The verbs that only read do not ask.
bool Session::shutdownRefuses() {
  ShutdownInfo info;
  try {
    info.read(*app().systemSettings);
  } catch (const std::exception&) {
    return false;  // as the client's watch: an unreadable record is no shutdown
  }
  ShutdownWatch watch;
  const ShutdownWatch::Decision d = watch.decide(info, os::now(), true);
  if (!d.inForce) return false;
  // Reached only when the shutdown is in force. The caller returns Refused and adds no message of
  // its own.
  ui::messageBox(QStringLiteral("System Shutdown"), d.text + QStringLiteral("\r\rNothing was changed."),
                 ui::MsgIcon::Information, ui::OK);
  return true;
}

// May be called repeatedly. The table is created on the first call; later calls only report
// whether it is open, so a failed open is not tried again. The three tables are created and handed
// to utils_ before the Log table is opened, and the rules and standard lookups are attached once
// it is open.
bool Session::openTemplate() {
  if (log_) return log_->Active();
  AppState& a = app();
  log_ = std::make_unique<TFilterTable>();
  log_->setObjectName(QStringLiteral("TabLog"));
  log_->DatabaseName = a.logAlias;
  log_->TableName = a.table(QStringLiteral("Log"));
  log_->ReadOnly = true;
  log_->ScanOnOpen = false;
  log_->IDFieldName = QStringLiteral("_ID");
  relations_ = std::make_unique<db::TTable>();
  relations_->DatabaseName = a.logAlias;
  relations_->TableName = a.table(QStringLiteral("LogRel"));
  relations_->ReadOnly = true;
  attachments_ = std::make_unique<db::TTable>();
  attachments_->DatabaseName = a.logAlias;
  attachments_->TableName = a.table(QStringLiteral("LogAtt"));
  attachments_->ReadOnly = true;
  utils_ = std::make_unique<TMyAppUtils>(nullptr, attachments_.get(), log_.get(), relations_.get());
  if (!openTable(*log_)) return false;
  rulesOf(*log_).Apply(*log_);
  registerStandardLookups(lookups(), log_.get());
  return true;
}

// Tries the application's name for the field, the name as typed, the name with a leading
// underscore, and last the labels. STATUS is thus found as _STATUS. Since names come before
// labels, a field name wins over another field that carries the same word as its label. An empty
// name gives null.
db::TField* Session::findField(db::TTable& t, const QString& name) const {
  const QString n = name.trimmed();
  if (n.isEmpty()) return nullptr;
  if (db::TField* f = t.FindField(app().field(n))) return f;
  if (db::TField* f = t.FindField(n)) return f;
  if (!n.startsWith(QLatin1Char('_')))
    if (db::TField* f = t.FindField(QLatin1Char('_') + n)) return f;
  // The label the rules give it, or its display label.
  TRules& rules = ruleControl().RulesFor(t);
  // Labels are compared without regard to case. If two fields share a label, the one that comes
  // first in the table is taken.
  for (int i = 0; i < t.FieldCount(); ++i) {
    db::TField* f = t.Fields(i);
    if (rules.LabelOf(f->FieldName()).compare(n, Qt::CaseInsensitive) == 0 ||
        f->DisplayLabel.compare(n, Qt::CaseInsensitive) == 0)
      return f;
  }
  return nullptr;
}

// A stored field takes its label from the rules if they have one. Calculated fields skip that
// step. Both then fall back on the display label, and on a label made from the field name when
// that is empty too.
QString Session::labelOf(db::TTable& t, const db::TField& f) {
  if (!f.Calculated()) {
    const QString l = rulesOf(t).LabelOf(f.FieldName());
    if (!l.isEmpty()) return l;
  }
  return f.DisplayLabel.isEmpty() ? TFilterTable::MakeDisplayLabel(f.FieldName()) : f.DisplayLabel;
}

// Uses a table of its own, so the positions of the template table and the edit table stay where
// they are. Calculated fields are switched off, since only the key matters.
bool Session::requestExists(qint64 id) {
  db::TTable t;
  t.DatabaseName = app().logAlias;
  t.TableName = app().table(QStringLiteral("Log"));
  t.ReadOnly = true;
  t.AutoCalcFields = false;
  if (!openTable(t)) return false;
  return t.FindKey({engine::Value(static_cast<long long>(id))});
}

// ---- list -------------------------------------------------------------------------------------------

int Session::openTab(std::unique_ptr<TTabs>& tabs, int& index) {
  // Hands the template table to the tabs, so openTemplate has to have succeeded before. tabs is
  // owned by the caller and must be kept as long as the selected view is in use.
  TabHost host;
  host.log = log_.get();
  tabs = std::make_unique<TTabs>(std::move(host));
  tabs->load();
  // An unknown name is answered with the list of tabs this user has, and the caller gets NotFound
  // instead of an index.
  index = tabs->indexOf(cmd_.tab.trimmed());
  if (index < 0) {
    QStringList names;
    for (int k = 0; k < tabs->count(); ++k) names << tabs->label(k);
    printError(QStringLiteral("No tab \"%1\"; the tabs are: %2.").arg(cmd_.tab, names.join(QStringLiteral(", "))));
    return NotFound;
  }
  return tabs->select(index) ? Done : Refused;
}

// view is only a pointer. What it points to is held by tabs when --tab was given and by own
// otherwise, so the caller has to keep both until it is finished with the view.
int Session::chooseView(std::unique_ptr<TTabs>& tabs, std::unique_ptr<TFilterTable>& own, TFilterTable*& view) {
  if (!openTemplate()) return CannotStart;
  if (!cmd_.tab.isEmpty()) {
    int i = 0;
    if (const int r = openTab(tabs, i); r != Done) return r;
    view = tabs->view(i);
  } else {
    own = std::make_unique<TFilterTable>();
    own->DatabaseName = log_->DatabaseName;
    own->TableName = log_->TableName;
    own->ReadOnly = true;
    own->IDFieldName = QStringLiteral("_ID");
    // The ad-hoc view takes over the template's handlers before it is opened, so that it gets the
    // same calculated fields as the tabs.
    own->BeforeOpen = log_->BeforeOpen;
    own->OnCalcFields = log_->OnCalcFields;
    own->AutoCalcFields = true;
    own->ScanOnOpen = false;
    // The order when nothing else is asked for; list replaces it when --sort is given.
    own->Sorts << QStringLiteral("_ID");
    if (!openTable(*own)) return CannotStart;
    view = own.get();
  }
  // The ad-hoc conditions and sort keys, checked against the view's fields.
  for (const QString& filter : cmd_.filters) {
    // Split at the first equals sign, so _Title=a=b looks for the value a=b. Without a sign the
    // position is -1 and with an empty field name it is 0; both are reported as a malformed
    // filter, not as an unknown field.
    const int eq = filter.indexOf(QLatin1Char('='));
    db::TField* f = eq > 0 ? findField(*view, filter.left(eq)) : nullptr;
    if (!f) {
      printError(eq > 0 ? QStringLiteral("Unknown field: %1").arg(filter.left(eq))
                        : QStringLiteral("A filter is FIELD=VALUE: %1").arg(filter));
      return Refused;
    }
    // The real field name is stored, not the label or short form that was typed. The condition is
    // meant for the whole value, hence MatchWhole. list binds the conditions to its view and scans
    // afterwards.
    TFilteritem* item = view->FilterList().AddValue(f->FieldName(), filter.mid(eq + 1));
    item->MatchWhole = true;
  }
  return Done;
}

// The format, the view, the filters, the sort keys and the columns are all checked before the
// first line is written, so a refused command leaves standard output empty.
int Session::list() {
  const QString format = cmd_.format.isEmpty() ? QStringLiteral("text") : cmd_.format;
  if (format != QLatin1String("csv") && format != QLatin1String("json") && format != QLatin1String("text")) {
    printError(QStringLiteral("Unknown format: %1 (csv, json or text).").arg(format));
    return Refused;
  }
  std::unique_ptr<TTabs> tabs;
  std::unique_ptr<TFilterTable> own;
  TFilterTable* view = nullptr;
  if (const int r = chooseView(tabs, own, view); r != Done) return r;
  if (!cmd_.sorts.isEmpty()) {
    QStringList sorts;
    for (const QString& s : cmd_.sorts) {
      // Keys can be separated by commas or given by repeating the option: --sort A,B --sort C
      // sorts by A, then B, then C. The list replaces the view's own order instead of extending
      // it.
      for (const QString& name : s.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        db::TField* f = findField(*view, name);
        if (!f) {
          printError(QStringLiteral("Unknown field: %1").arg(name));
          return Refused;
        }
        sorts << f->FieldName();
      }
    }
    view->Sorts = sorts;
  }
  std::vector<db::TField*> columns;
  QStringList names = cmd_.columns;
  if (!cmd_.columnsGiven) {
    // Without --columns the names come from the user's settings, where only the part before an
    // equals sign is the name. If that section is empty, the application's default columns are
    // used.
    for (const QString& line : app().registry->readSectionLines(QStringLiteral("Log:DefaultColumns")))
      if (!line.section(QLatin1Char('='), 0, 0).trimmed().isEmpty()) names << line.section(QLatin1Char('='), 0, 0).trimmed();
    if (names.isEmpty()) names = app().defaultColumns;
  }
  for (const QString& n : names) {
    db::TField* f = findField(*view, n.section(QLatin1Char('='), 0, 0));
    if (!f) {
      // A name from the settings that the table does not have is passed over, while one typed on
      // the command line is an error, since the user would otherwise miss a column without knowing
      // why.
      if (!cmd_.columnsGiven) continue;
      printError(QStringLiteral("Unknown field: %1").arg(n));
      return Refused;
    }
    columns.push_back(f);
  }
  // Reached when none of the default names fits the table, or when --columns held nothing but
  // commas. Then all visible columns that are not internal are shown.
  if (columns.empty())
    for (int i = 0; i < view->ColumnCount(); ++i)
      if (view->Columns(i)->Visible && !view->Columns(i)->Internal) columns.push_back(view->Columns(i));

  // The conditions are bound before the scan that applies them. A view that already sorts or
  // filters is scanned again to take up the new conditions and keys; otherwise sorting and
  // filtering is switched on.
  view->FilterList().Bind(view);
  if (view->SortOrFilter())
    view->Scan();
  else
    view->setSortOrFilter(true);

  QStringList header;
  for (db::TField* f : columns) header << labelOf(*view, *f);
  if (format == QLatin1String("json")) {
    // The keys are field names, not labels, so they stay the same when an administrator changes a
    // label. The array is built completely and printed in one piece.
    QJsonArray rows;
    for (view->First(); !view->Eof(); view->Next()) {
      QJsonObject row;
      for (db::TField* f : columns) row.insert(f->FieldName(), jsonValue(*f));
      rows.append(row);
    }
    out(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented)));
    return Done;
  }
  const bool csv = format == QLatin1String("csv");
  // Used for the header and the rows alike. The line end is added only in the text branch, because
  // the plus binds more tightly than the conditional; a CSV line gets its end from csvLine.
  const auto line = [&](const QStringList& fields) {
    QStringList shown;
    for (const QString& f : fields) shown << (csv ? csvField(f) : textField(f));
    out(csv ? csvLine(shown) : shown.join(QStringLiteral("\t")) + QStringLiteral("\n"));
  };
  line(header);
  for (view->First(); !view->Eof(); view->Next()) {
    QStringList values;
    for (db::TField* f : columns) values << fieldText(*f);
    line(values);
  }
  return Done;
}

// ---- crosstab ---------------------------------------------------------------------------------------

int Session::computeCrosstab(CrosstabRun& run, const QString& verb) {
  // Leaves a computed crosstab in run. The wording of the command is checked before any table is
  // opened, and run.rows is set only on success, so the callers may use it only after Done.
  if (cmd_.rows.trimmed().isEmpty() || cmd_.columns.size() != 1) {
    printError(QStringLiteral("%1 needs --rows FIELD and --columns FIELD.").arg(verb));
    return Refused;
  }
  // The summary: count, or KIND:FIELD.
  XTabSummaryType type = xtCount;
  QString summaryName;
  // sum:Age splits at the first colon into the kind sum and the field Age; any further colon stays
  // in the field name. No summary, an empty one and count in any case all mean counting, which
  // needs no field.
  const QString summary = cmd_.summary.trimmed().isEmpty() ? QStringLiteral("count") : cmd_.summary.trimmed();
  if (summary.compare(QLatin1String("count"), Qt::CaseInsensitive) != 0) {
    const QString kind = summary.section(QLatin1Char(':'), 0, 0).toLower();
    summaryName = summary.section(QLatin1Char(':'), 1);
    static const QList<QPair<QString, XTabSummaryType>> kinds{{QStringLiteral("sum"), xtSum},
                                                              {QStringLiteral("avg"), xtAverage},
                                                              {QStringLiteral("min"), xtMin},
                                                              {QStringLiteral("max"), xtMax}};
    bool known = false;
    for (const auto& [name, t] : kinds)
      if (kind == name) {
        type = t;
        known = true;
      }
    // sum alone and sum: with nothing after it are refused here as well, because those kinds
    // cannot work without a field.
    if (!known || summaryName.trimmed().isEmpty()) {
      printError(QStringLiteral("Unknown summary: %1 (count, sum:FIELD, avg:FIELD, min:FIELD or max:FIELD).").arg(summary));
      return Refused;
    }
  }
  if (const int r = chooseView(run.tabs, run.own, run.view); r != Done) return r;
  TFilterTable* view = run.view;
  // Prints the message itself, so that a caller only has to return when it gets null.
  const auto field = [&](const QString& name) {
    db::TField* f = findField(*view, name);
    if (!f) printError(QStringLiteral("Unknown field: %1").arg(name));
    return f;
  };
  db::TField* rows = field(cmd_.rows);
  if (!rows) return Refused;
  db::TField* columns = field(cmd_.columns.first());
  if (!columns) return Refused;
  db::TField* summed = nullptr;
  // The assignment inside the condition is intended: the field is looked up only when the summary
  // is not a count, and summed stays null otherwise.
  if (type != xtCount && !(summed = field(summaryName))) return Refused;

  TCrosstab& x = run.x;
  x.setSourceDataSet(view);
  x.RowFieldName = rows->FieldName();
  x.setColumnFieldName(columns->FieldName());
  x.SummaryType = type;
  if (summed) x.SummaryFieldName = summed->FieldName();
  x.setOptions(0);
  // The ad-hoc view has already been opened by chooseView, and so may a tab's view, so it is
  // opened only when it is not active yet.
  if (!view->Active()) view->Open();
  if (!x.Compute()) {
    printError(x.LastError());
    return Refused;
  }
  run.rows = rows;
  return Done;
}

// The default format is CSV here, while list and show default to text. The format is checked
// before the crosstab is computed.
int Session::crosstab() {
  const QString format = cmd_.format.isEmpty() ? QStringLiteral("csv") : cmd_.format;
  if (format != QLatin1String("csv") && format != QLatin1String("json")) {
    printError(QStringLiteral("Unknown format: %1 (csv or json).").arg(format));
    return Refused;
  }
  CrosstabRun run;
  if (const int r = computeCrosstab(run, QStringLiteral("crosstab")); r != Done) return r;
  TCrosstab& x = run.x;
  TFilterTable* view = run.view;
  db::TField* rows = run.rows;
  // Column 0 of the crosstab holds the row labels. It gets the label that the row field has in the
  // Log table, so both output formats name it as the lists do.
  x.Fields(0)->DisplayLabel = labelOf(*view, *rows);
  if (format == QLatin1String("csv")) {
    writeTableCsv(x, [](const QString& line) { out(line); });
    return Done;
  }
  // JSON: the labels of the row field and of the columns in their order,
  // then each row's label and its cells in column order (null when empty).
  std::vector<db::TField*> cells;
  QJsonArray columnLabels;
  // Starts at 1 because column 0 is the row label. cells and columnLabels grow together, so
  // position n of each row's values belongs to label n.
  for (int i = 1; i < x.ColumnCount(); ++i)
    if (x.Columns(i)->Visible) {
      cells.push_back(x.Columns(i));
      columnLabels.append(x.Columns(i)->DisplayLabel);
    }
  QJsonArray rowsOut;
  for (x.First(); !x.Eof(); x.Next()) {
    QJsonArray values;
    for (db::TField* f : cells) {
      // An empty cell becomes null, which keeps it apart from a cell that holds 0. Floating-point
      // cells keep their fraction; the others are written as whole numbers.
      if (f->IsNull())
        values.append(QJsonValue());
      else if (f->DataType() == db::FieldType::Float)
        values.append(f->AsFloat());
      else
        values.append(f->AsLargeInt());
    }
    QJsonObject row;
    row.insert(QStringLiteral("row"), x.Fields(0)->IsNull() ? QJsonValue() : QJsonValue(x.Fields(0)->DisplayText()));
    row.insert(QStringLiteral("values"), values);
    rowsOut.append(row);
  }
  QJsonObject result;
  result.insert(QStringLiteral("rowField"), x.Fields(0)->DisplayLabel);
  result.insert(QStringLiteral("summary"), x.SummaryText());
  result.insert(QStringLiteral("columns"), columnLabels);
  result.insert(QStringLiteral("rows"), rowsOut);
  out(QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Indented)));
  return Done;
}


// ---- chart ------------------------------------------------------------------------------------------

int Session::chart() {
  // The file extension decides the kind of image. It is checked first, so a wrong name is refused
  // before the crosstab is computed.
  const QString ext = QFileInfo(cmd_.outFile).suffix().toLower();
  if (cmd_.outFile.isEmpty() || (ext != QLatin1String("png") && ext != QLatin1String("svg"))) {
    printError(QStringLiteral("chart needs --out FILE.png or --out FILE.svg."));
    return Refused;
  }
  CrosstabRun run;
  if (const int r = computeCrosstab(run, QStringLiteral("chart")); r != Done) return r;
  TCrosstab& x = run.x;
  // As a new chart window draws it: columns stacked by rows, sorted on the
  // largest column, titled by the layout.
  ChartJob job;
  // The title and the sort order are set on the crosstab before chartDataOf reads it; the other
  // way round, the chart would be drawn without them.
  x.DefaultTitle(QStringLiteral("Chart"));
  applyDefaultChartSort(x);
  job.data = chartDataOf(x, job.settings, job.settings.ByRows);
  job.path = cmd_.outFile;
  QLibrary module(chartModulePath());
  // The drawing code is loaded only when a chart is written, so the other verbs work without the
  // module. resolve gives null both for a library that cannot be loaded and for a missing
  // function. The cast is unchecked, so the function in the module has to keep the signature of
  // WriteChart.
  auto write = reinterpret_cast<WriteChart>(module.resolve("kestaCliWriteChart"));
  if (!write) {
    printError(QStringLiteral("Chart output needs the module %1, which cannot be loaded: %2")
                   .arg(QString::fromLatin1(kChartModule), module.errorString()));
    return CannotStart;
  }
  QString error;
  if (!write(&job, &error)) {
    printError(error);
    return Refused;
  }
  return Done;
}

// ---- show -------------------------------------------------------------------------------------------

int Session::show() {
  // Collects the data for both formats in one pass and prints only at the end, so an error on the
  // way leaves no half-written output.
  const QString format = cmd_.format.isEmpty() ? QStringLiteral("text") : cmd_.format;
  if (format != QLatin1String("json") && format != QLatin1String("text")) {
    printError(QStringLiteral("Unknown format: %1 (json or text).").arg(format));
    return Refused;
  }
  const auto id = cmd_.positional.isEmpty() ? std::nullopt : requestId(cmd_.positional[0]);
  if (!id) {
    printError(QStringLiteral("show needs the ID of a work request."));
    return Refused;
  }
  if (!openTemplate()) return CannotStart;
  TFilterTable& log = *log_;
  if (!log.FindKey({engine::Value(static_cast<long long>(*id))})) {
    printError(QStringLiteral("Work request %1 does not exist.").arg(*id));
    return NotFound;
  }
  QJsonArray fields;
  QString text;
  for (int i = 0; i < log.FieldCount(); ++i) {
    db::TField* f = log.Fields(i);
    // Internal fields are left out; calculated ones are included, since the template table
    // supplies them.
    if (f->Internal) continue;
    const QString label = labelOf(log, *f);
    QJsonObject o;
    o.insert(QStringLiteral("field"), f->FieldName());
    o.insert(QStringLiteral("label"), label);
    o.insert(QStringLiteral("value"), jsonValue(*f));
    fields.append(o);
    text += label + QStringLiteral(": ") + textField(fieldText(*f)) + QLatin1Char('\n');
  }
  // Opens a side table limited to one request: both ends of the range are the same ID. A table
  // that cannot be opened throws, and run prints the message and sets the status.
  const auto side = [&](const QString& name) {
    auto t = std::make_unique<db::TTable>();
    t->DatabaseName = app().logAlias;
    t->TableName = app().table(name);
    t->ReadOnly = true;
    t->AutoCalcFields = false;
    if (!openTable(*t)) throw std::runtime_error("cannot open " + name.toStdString());
    t->SetRange({engine::Value(static_cast<long long>(*id))}, {engine::Value(static_cast<long long>(*id))});
    return t;
  };
  // Looks the other request up in a table of its own, so the template table stays on the request
  // being shown. A related request that no longer exists gives an empty title.
  const auto title = [&](qint64 other) {
    db::TTable t;
    t.DatabaseName = app().logAlias;
    t.TableName = app().table(QStringLiteral("Log"));
    t.ReadOnly = true;
    t.AutoCalcFields = false;
    if (!openTable(t) || !t.FindKey({engine::Value(static_cast<long long>(other))})) return QString();
    db::TField* f = t.FindField(fieldName(QStringLiteral("_Title")));
    return f ? f->AsString() : QString();
  };
  QJsonArray notes, relations, attachments;
  QString notesText, relationsText, attachmentsText;
  {
    auto t = side(QStringLiteral("LogCmt"));
    for (t->First(); !t->Eof(); t->Next()) {
      const auto get = [&](const char* n) {
        db::TField* f = t->FindField(fieldName(QLatin1String(n)));
        return f ? f : nullptr;
      };
      QJsonObject o;
      o.insert(QStringLiteral("number"), get("_COMMENT_ID")->AsInteger());
      const QString when = get("_Comment_Date") ? dayText(get("_Comment_Date")->AsDateTime()) : QString();
      const QString by = get("_UPDATED_BY") ? get("_UPDATED_BY")->AsString() : QString();
      const QString note = get("_Comments") ? get("_Comments")->AsString() : QString();
      o.insert(QStringLiteral("date"), when);
      o.insert(QStringLiteral("author"), by);
      o.insert(QStringLiteral("text"), note);
      notes.append(o);
      // The texts are filled in by one call with three arguments, which replaces them in a single
      // pass; a %1 inside a note is therefore printed and not taken for a placeholder.
      notesText += QStringLiteral("  %1  %2  %3: %4\n").arg(get("_COMMENT_ID")->AsInteger()).arg(when, by, textField(note));
    }
  }
  {
    // The position in the array is the stored relation number: 2 gives Child. A number outside 0
    // to 3 is shown as the number itself.
    static const char* kinds[] = {"Peer", "Parent", "Child", "Dependant"};
    auto t = side(QStringLiteral("LogRel"));
    for (t->First(); !t->Eof(); t->Next()) {
      const int kind = t->FieldByName(fieldName(QStringLiteral("_Relation")))->AsInteger();
      const qint64 other = t->FieldByName(fieldName(QStringLiteral("_OTHER_ID")))->AsLargeInt();
      const QString kindText = kind >= 0 && kind < 4 ? QString::fromLatin1(kinds[kind]) : QString::number(kind);
      const QString otherTitle = title(other);
      QJsonObject o;
      o.insert(QStringLiteral("relation"), kindText);
      o.insert(QStringLiteral("id"), other);
      o.insert(QStringLiteral("title"), otherTitle);
      relations.append(o);
      // The title is filled in last, so percent signs in it are not mistaken for placeholders.
      relationsText += QStringLiteral("  %1 %2  %3\n").arg(kindText).arg(other).arg(textField(otherTitle));
    }
  }
  {
    auto t = side(QStringLiteral("LogAtt"));
    for (t->First(); !t->Eof(); t->Next()) {
      QJsonObject o;
      QStringList parts;
      // Field 0 and binary blobs are left out of both formats. An empty field appears as null in
      // the JSON but is dropped from the text line.
      for (int i = 1; i < t->FieldCount(); ++i) {
        db::TField* f = t->Fields(i);
        if (f->IsBlob() && f->DataType() == db::FieldType::Binary) continue;
        o.insert(f->FieldName(), jsonValue(*f));
        if (!f->IsNull()) parts << f->FieldName() + QLatin1Char('=') + textField(fieldText(*f));
      }
      attachments.append(o);
      attachmentsText += QStringLiteral("  ") + parts.join(QStringLiteral(", ")) + QLatin1Char('\n');
    }
  }
  if (format == QLatin1String("json")) {
    QJsonObject o;
    o.insert(QStringLiteral("id"), *id);
    o.insert(QStringLiteral("fields"), fields);
    o.insert(QStringLiteral("notes"), notes);
    o.insert(QStringLiteral("relations"), relations);
    o.insert(QStringLiteral("attachments"), attachments);
    out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)));
  } else {
    out(text + QStringLiteral("Notes:\n") + notesText + QStringLiteral("Relations:\n") + relationsText +
        QStringLiteral("Attachments:\n") + attachmentsText);
  }
  return Done;
}

// ---- history ------------------------------------------------------------------------------------------

int Session::history() {
  const auto id = cmd_.positional.isEmpty() ? std::nullopt : requestId(cmd_.positional[0]);
  if (!id) {
    printError(QStringLiteral("history needs the ID of a work request."));
    return Refused;
  }
  if (!openTemplate()) return CannotStart;
  db::TTable change;
  change.DatabaseName = app().logAlias;
  change.TableName = app().table(QStringLiteral("LogChg"));
  change.ReadOnly = true;
  if (!openTable(change)) return CannotStart;
  // Covers the rows whose first key is the ID: the range runs from an empty second key up to
  // 999999999.
  change.SetRange({engine::Value(static_cast<long long>(*id)), engine::Value()},
                  {engine::Value(static_cast<long long>(*id)), engine::Value(999999999)});
  // Tells a request without changes from one that does not exist. Change rows alone are enough to
  // go on, so the history of a request that has been deleted can still be printed as long as its
  // rows remain; its title is then empty.
  if (change.IsEmpty() && !requestExists(*id)) {
    printError(QStringLiteral("Work request %1 does not exist.").arg(*id));
    return NotFound;
  }
  TFilterTable& log = *log_;
  ChangeDecodeContext context;
  // Both routines ask the template table about a field name found in a change row. A field the
  // table does not have gives an empty caption here and counts as text below.
  context.requestCaption = [this, &log](const QString& field) {
    db::TField* f = log.FindField(field);
    return f ? labelOf(log, *f) : QString();
  };
  context.requestFieldType = [&log](const QString& field) {
    db::TField* f = log.FindField(field);
    if (!f) return ChangeValueType::Text;
    if (f->DataType() == db::FieldType::Date) return ChangeValueType::Date;
    if (f->DataType() == db::FieldType::DateTime || f->DataType() == db::FieldType::Time) return ChangeValueType::DateTime;
    return ChangeValueType::Text;
  };
  const ChangeHistory decoded = decodeChangeHistory(readChangeRows(change, *id), context);
  QString title;
  if (log.FindKey({engine::Value(static_cast<long long>(*id))}))
    if (db::TField* t = log.FindField(QStringLiteral("_Title"))) title = t->AsString();
  out(changeHistoryText(decoded, QString::number(*id), title));
  // Entries that could not be decoded follow the history as they were reported, so nothing is
  // dropped silently.
  for (const QString& bad : decoded.badEntries) out(bad + QLatin1Char('\n'));
  return Done;
}

// ---- new, update, delete ----------------------------------------------------------------------------------

bool Session::openEditor() {
  // Builds the writing side in a fixed order: the work data and the edit table, the handlers, the
  // opening, the rules, and last the editor with its checks. The handlers have to be in place
  // before a record is edited or inserted, since they look after the original values.
  if (!openTemplate()) return false;
  AppState& a = app();
  work_ = std::make_unique<TWorkData>();
  editLog_ = std::make_unique<TFilterTable>();
  editLog_->DatabaseName = a.logAlias;
  editLog_->TableName = a.table(QStringLiteral("Log"));
  editLog_->IDFieldName = QStringLiteral("_ID");
  editLog_->ScanOnOpen = false;
  editLog_->AutoCalcFields = false;
  // Without the right to edit, the table is opened read-only, so the restriction does not rest on
  // the editor's checks alone.
  editLog_->ReadOnly = !mayEditRecords();
  TWorkData* work = work_.get();
  // The values before the change are kept so that the protected-field check can compare against
  // them. If they cannot be taken, the edit is aborted. A new record has none, so an insert clears
  // them. The captured pointer stays valid because work_ is destroyed after editLog_.
  editLog_->BeforeEdit = [work](db::TTable& t) {
    if (!work->SetOrigValues(t)) throw db::Abort();
  };
  editLog_->BeforeInsert = [work](db::TTable& t) { work->ClearOrigValues(t); };
  if (!openTable(*editLog_)) return false;
  TRules& rules = rulesOf(*editLog_);
  rules.Apply(*editLog_);
  editor_ = std::make_unique<TRequestEditor>(*work_, *editLog_);
  TRequestEditor& e = *editor_;
  // The user is asked for through routines rather than copied, so the editor sees the values as
  // they are at the moment of each check.
  e.user.userName = [] { return app().login.userId; };
  e.user.isAdmin = [] { return permission().level() >= 1; };
  e.user.defaultProject = [] { return app().login.defaultProject; };
  e.user.mayEditRecords = [] { return permission().has(right::EditRecords); };
  e.user.mayDelete = [] { return permission().has(right::EditRules); };
  e.user.lookupsAlias = a.lookupsAlias;
  e.user.errorCaption = a.applicationTitle;
  TFilterTable* log = editLog_.get();
  e.checks.requiredFields = [log](db::TTable&) { return checkRequiredAndReport(ruleControl().RulesFor(*log), *log); };
  // CheckAll returns a value when it has found something to object to, so an empty result means
  // that the lookups pass.
  e.checks.lookupValues = [log](db::TTable& t) {
    return !lookups().CheckAll(&ruleControl().RulesFor(*log), t).has_value();
  };
  // The last argument tells the check whether the record is new, since for an insert there are no
  // earlier values to compare with.
  e.checks.protectedFields = [log](db::TTable& t, const OriginalValues& original) {
    return checkProtectedAndReport(ruleControl().RulesFor(*log), t, original, t.State() == db::TDataSetState::Insert);
  };
  e.checks.isProtected = [log](const QString& field) { return ruleControl().RulesFor(*log).IsProtected(field); };
  e.checks.applyDefaults = [log](db::TTable& t) { ruleControl().RulesFor(*log).ApplyDefaults(t); };
  installNotificationCheck(e);
  return true;
}

// Expects the edit table to be in edit or insert state. It stops at the first bad assignment, when
// earlier ones are already in the record, so the caller has to cancel the edit unless it gets
// Done.
int Session::setValues(const QStringList& assignments) {
  TRules& rules = rulesOf(*editLog_);
  for (const QString& a : assignments) {
    const int eq = a.indexOf(QLatin1Char('='));
    // f is null both for a malformed assignment and for an unknown field, so the position of the
    // sign is tested first to give the fitting message.
    db::TField* f = eq > 0 ? findField(*editLog_, a.left(eq)) : nullptr;
    if (eq <= 0) {
      printError(QStringLiteral("A value is given as FIELD=VALUE: %1").arg(a));
      return Refused;
    }
    if (!f) {
      printError(QStringLiteral("Unknown field: %1").arg(a.left(eq)));
      return Refused;
    }
    // Calculated fields have no stored value, and field 0 is the ID that identifies the request;
    // neither may be assigned.
    if (f->Calculated() || f->Index() == 0) {
      printError(QStringLiteral("%1 cannot be set.").arg(labelOf(*editLog_, *f)));
      return Refused;
    }
    QString value = a.mid(eq + 1);
    // The case rule of the field is applied before the value is stored. Nothing after the sign
    // clears the field: Status= empties it, which is not the same as storing a blank.
    switch (rules.CaseOf(f->FieldName())) {
      case CharCase::Upper: value = value.toUpper(); break;
      case CharCase::Lower: value = value.toLower(); break;
      case CharCase::Mixed: break;
    }
    try {
      if (value.isEmpty())
        f->Clear();
      else
        f->setAsString(value);
    } catch (const std::exception& e) {
      // Reached when the field cannot take the text, for example a word given for a number. The
      // label is printed in front, since the error text alone need not name the field.
      printError(QStringLiteral("%1: %2").arg(labelOf(*editLog_, *f), errorText(e)));
      return Refused;
    }
  }
  return Done;
}

// Shared by new and update, which differ only in the leading ID, in how the record is opened and
// in the output of the new ID.
int Session::newOrUpdate(bool isNew) {
  QStringList assignments = cmd_.positional;
  std::optional<qint64> id;
  if (!isNew) {
    // takeFirst removes the ID, so only assignments remain: update 12 Status=Open leaves a single
    // one. A first word that is no ID is refused here instead of being read as a value.
    id = assignments.isEmpty() ? std::nullopt : requestId(assignments.takeFirst());
    if (!id) {
      printError(QStringLiteral("update needs the ID of a work request."));
      return Refused;
    }
  }
  // Tested before anything is opened, so new without values does not start an empty request.
  if (assignments.isEmpty()) {
    printError(QStringLiteral("Give the values as FIELD=VALUE."));
    return Refused;
  }
  if (shutdownRefuses()) return Refused;
  if (!openEditor()) return CannotStart;
  if (isNew) {
    if (!editor_->NewRecord()) return Refused;
  } else {
    if (!editLog_->FindKey({engine::Value(static_cast<long long>(*id))})) {
      printError(QStringLiteral("Work request %1 does not exist.").arg(*id));
      return NotFound;
    }
    if (!editor_->Edit()) return Refused;
  }
  // The message has already been printed by setValues. Errors from the cancel are ignored, since
  // they would only hide the first reason.
  if (const int r = setValues(assignments); r != Done) {
    try {
      editLog_->Cancel();
    } catch (...) {
    }
    return r;
  }
  // Save runs the checks set up in openEditor. When it refuses, the record is still being edited
  // and has to be cancelled here.
  if (!editor_->Save()) {
    try {
      editLog_->Cancel();
    } catch (...) {
    }
    return Refused;
  }
  // Printed only after the save has succeeded, so a script can take the output as the ID of a
  // stored request.
  if (isNew) out(editLog_->Fields(0)->AsString() + QLatin1Char('\n'));
  return Done;
}

int Session::remove() {
  const auto id = cmd_.positional.isEmpty() ? std::nullopt : requestId(cmd_.positional[0]);
  if (!id) {
    printError(QStringLiteral("delete needs the ID of a work request."));
    return Refused;
  }
  if (shutdownRefuses()) return Refused;
  if (!openEditor()) return CannotStart;
  if (!editLog_->FindKey({engine::Value(static_cast<long long>(*id))})) {
    printError(QStringLiteral("Work request %1 does not exist.").arg(*id));
    return NotFound;
  }
  // The confirming questions go through the message service; run registers their captions as
  // answered yes when --yes is given.
  return editor_->Delete() ? Done : Refused;
}

// ---- notes and relations ----------------------------------------------------------------------------------

int Session::note() {
  const auto id = cmd_.positional.isEmpty() ? std::nullopt : requestId(cmd_.positional[0]);
  if (!id || cmd_.positional.size() < 2) {
    printError(QStringLiteral("note needs the ID of a work request and the text."));
    return Refused;
  }
  // The words after the ID are joined with single blanks, so quotes are not needed: note 12 call
  // back tomorrow stores the text call back tomorrow.
  const QString text = cmd_.positional.mid(1).join(QLatin1Char(' '));
  if (text.trimmed().isEmpty()) {
    printError(QStringLiteral("The note is empty."));
    return Refused;
  }
  if (shutdownRefuses()) return Refused;
  // AddNote works on the work data and not through the request editor, so the right to edit has to
  // be checked here. relate does the same for that reason.
  if (!mayEditRecords()) {
    printError(QStringLiteral("You do not have the right to change work requests."));
    return Refused;
  }
  if (!requestExists(*id)) {
    printError(QStringLiteral("Work request %1 does not exist.").arg(*id));
    return NotFound;
  }
  // Only the work data is needed, but it is created in openEditor together with the edit table. It
  // is not built a second time if it is already there.
  if (!work_ && !openEditor()) return CannotStart;
  NoteInput n;
  n.requestId = *id;
  n.text = text;
  n.userName = app().login.userId;
  try {
    const NoteResult r = AddNote(*work_, app().logAlias, n);
    if (!r.ok) {
      printError(QStringLiteral("The note was not saved.\r") + r.error);
      return Refused;
    }
    // Prints the number of the new note, so that a script can refer to it.
    out(QString::number(r.commentId) + QLatin1Char('\n'));
  } catch (const std::exception& e) {
    printError(QStringLiteral("The note was not saved.\r") + errorText(e));
    return Refused;
  }
  return Done;
}

int Session::relate() {
  const auto id = cmd_.positional.isEmpty() ? std::nullopt : requestId(cmd_.positional[0]);
  // When none of the three options was given the text is empty, and the same test catches that
  // along with an ID that is not a number.
  const auto other = requestId(cmd_.relateOther);
  if (!id || !other) {
    printError(QStringLiteral("relate needs an ID and one of --parent, --child or --peer with another ID."));
    return Refused;
  }
  if (shutdownRefuses()) return Refused;
  if (!mayEditRecords()) {
    printError(QStringLiteral("You do not have the right to change work requests."));
    return Refused;
  }
  // parse lets only three words through, so whatever is neither parent nor child is peer.
  const int kind = cmd_.relateKind == QLatin1String("parent")  ? kRelParent
                   : cmd_.relateKind == QLatin1String("child") ? kRelChild
                                                               : kRelPeer;
  if (!work_ && !openEditor()) return CannotStart;
  if (!requestExists(*id)) {
    printError(QStringLiteral("Work request %1 does not exist.").arg(*id));
    return NotFound;
  }
  // Each request is checked separately so that the message names the one that is missing.
  if (!requestExists(*other)) {
    printError(QStringLiteral("Work request %1 does not exist.").arg(*other));
    return NotFound;
  }
  const TWorkData::RelationOutcome r = work_->Relate(*id, *other, kind);
  if (!r.ok) {
    printError(r.caption + QStringLiteral(": ") + r.message);
    return Refused;
  }
  return Done;
}

// ---- report -----------------------------------------------------------------------------------------

int Session::chooseTemplate(TPrintDetail& pd, const QString& wanted) {
  // The wanted name is compared only with the directory's own listing, and one with a slash or
  // backslash is not compared at all, so no file outside the template directory can be chosen. The
  // spelling from the listing is used: default.HTM selects Default.htm.
  const QString templateDir = app().printTemplateDirectory;
  pd.setTemplateDir(templateDir);
  QString chosen;
  if (!wanted.contains(QLatin1Char('/')) && !wanted.contains(QLatin1Char('\\')))
    for (const QString& name : pd.TemplateList())
      if (name.compare(wanted.trimmed(), Qt::CaseInsensitive) == 0) chosen = name;
  if (chosen.isEmpty()) {
    printError(QStringLiteral("No template \"%1\" in the template directory %2; the templates are: %3.")
                   .arg(wanted, templateDir, pd.TemplateList().join(QStringLiteral(", "))));
    return NotFound;
  }
  // The two are joined without a separator, so TemplateDir has to end with one.
  pd.TemplateFile = pd.TemplateDir() + chosen;
  return Done;
}

int Session::openReportSource(std::optional<qint64> id, TPrintDetail& pd, std::unique_ptr<TTabs>& tabs,
                              QString& title) {
  // pd receives plain pointers to the table and the lookups. When a tab is the source, the table
  // belongs to tabs, so the caller has to keep tabs until the rendering is done.
  if (!openTemplate()) return CannotStart;
  TFilterTable* table = nullptr;
  if (id) {
    table = log_.get();
    // FindKey also positions the table, and with PrintAll off the report is about this current
    // record.
    if (!table->FindKey({engine::Value(static_cast<long long>(*id))})) {
      printError(QStringLiteral("Work request %1 does not exist.").arg(*id));
      return NotFound;
    }
    pd.PrintAll = false;
    db::TField* t = table->FindField(app().field(QStringLiteral("_Title")));
    title = QString::number(*id) + QStringLiteral("  ") + (t ? t->AsString() : QString());
  } else {
    int i = 0;
    if (const int r = openTab(tabs, i); r != Done) return r;
    table = tabs->view(i);
    // Scans the view again or switches sorting and filtering on, as list does, so that the
    // emptiness test below sees the tab's selection and not the whole table.
    if (table->SortOrFilter())
      table->Scan();
    else
      table->setSortOrFilter(true);
    if (table->IsEmpty()) {
      printError(QStringLiteral("There is no data to report."));
      return Refused;
    }
    // However many records: the command line does not ask.
    pd.PrintAll = true;
    // The title lines of the tab come first; its label stands in when they are empty.
    const QString tabTitle = table->GetTitle().trimmed();
    pd.TableTitle = tabTitle.isEmpty() ? tabs->label(i) : tabTitle;
    title = pd.TableTitle;
  }
  pd.MainTable = table;
  pd.Lookups = &lookups();
  return Done;
}

int Session::report() {
  const auto id = cmd_.positional.isEmpty() ? std::nullopt : requestId(cmd_.positional[0]);
  // Exactly one source is allowed. report 12 --tab X is refused, and so is report abc --tab X,
  // where the stray word would otherwise be ignored.
  if ((!id && cmd_.tab.isEmpty()) || (id && !cmd_.tab.isEmpty()) || (!cmd_.positional.isEmpty() && !id)) {
    printError(QStringLiteral("report needs the ID of a work request or --tab NAME."));
    return Refused;
  }
  if (cmd_.outFile.trimmed().isEmpty()) {
    printError(QStringLiteral("report needs --out FILE."));
    return Refused;
  }
  const QString outFile = cmd_.outFile;
  const QString outExt = QFileInfo(outFile).suffix().toLower();
  // A PDF file takes a template of any format, laid out and printed to it.
  const bool pdf = outExt == QLatin1String("pdf");

  TPrintDetail pd;
  // Without --template the user's print template from the login settings is used. The choice is
  // made before any table is opened.
  if (const int r = chooseTemplate(pd, cmd_.templateName.isEmpty() ? app().loginSettings.templates.printTemplate
                                                                    : cmd_.templateName);
      r != Done)
    return r;
  const QString chosen = QFileInfo(pd.TemplateFile).fileName();
  const TemplateFormat format = TPrintDetail::formatOf(pd.TemplateFile);
  const auto outFormat = TPrintDetail::formatOfExtension(outExt);
  // The template decides the format, so the extension has to agree: Default.rtf with out.txt is
  // refused. A PDF is exempt, because the module lays the rendered text out itself.
  if (!pdf && (!outFormat || *outFormat != format)) {
    const QString ext = TPrintDetail::extensionOf(format);
    printError(QStringLiteral("The template %1 makes %2 output, so the output file must end in .%3%4: %5")
                   .arg(chosen,
                        format == TemplateFormat::Html  ? QStringLiteral("HTML")
                        : format == TemplateFormat::Rtf ? QStringLiteral("RTF")
                                                        : QStringLiteral("text"),
                        ext, format == TemplateFormat::Html ? QStringLiteral(" or .html") : QString(), outFile));
    return Refused;
  }

  std::unique_ptr<TTabs> tabs;
  QString jobTitle;
  if (const int r = openReportSource(id, pd, tabs, jobTitle); r != Done) return r;
  // A whole tab in HTML is written as a table with borders and with links between the list and the
  // details. A single request and the other formats keep the default options.
  if (pd.PrintAll && format == TemplateFormat::Html)
    pd.Options = tpoWriteTable | tpoCellBorder | tpoLinktoDetail | tpoLinkToList;
  try {
    pd.Render();
    if (pdf) {
      PdfJob job;
      job.title = jobTitle;
      // The rendered lines are joined into one text for the module; RTF gets carriage return and
      // line feed, the others a line feed only.
      job.text = TPrintDetail::joinLines(pd.Lines, format == TemplateFormat::Rtf ? QStringLiteral("\r\n")
                                                                                  : QStringLiteral("\n"));
      job.format = format == TemplateFormat::Html  ? PdfJob::Html
                   : format == TemplateFormat::Rtf ? PdfJob::Rtf
                                                   : PdfJob::Text;
      job.path = outFile;
      QLibrary module(pdfModulePath());
      // Loaded on demand like the chart module: only PDF output needs it, and the function behind
      // the name has to match WritePdf.
      auto write = reinterpret_cast<WritePdf>(module.resolve("kestaCliWritePdf"));
      if (!write) {
        printError(QStringLiteral("PDF output needs the module %1, which cannot be loaded: %2")
                       .arg(QString::fromLatin1(kPdfModule), module.errorString()));
        return CannotStart;
      }
      QString error;
      if (!write(&job, &error)) {
        printError(error);
        return Refused;
      }
    } else {
      TPrintDetail::writeLines(outFile, pd.Lines, format);
    }
  } catch (const EPrintDetail& e) {
    // Only errors of the rendering are answered here. Other exceptions travel on to run, which
    // prints them and returns Refused.
    printError(QString::fromStdString(e.message()));
    return Refused;
  }
  return Done;
}

// ---- mail -------------------------------------------------------------------------------------------

int Session::mail() {
  const auto id = cmd_.positional.isEmpty() ? std::nullopt : requestId(cmd_.positional[0]);
  // The same rule as for report, and in addition more than one positional argument is refused, so
  // that an address typed without --to is not silently dropped.
  if ((!id && cmd_.tab.isEmpty()) || (id && !cmd_.tab.isEmpty()) || cmd_.positional.size() > 1 ||
      (!cmd_.positional.isEmpty() && !id)) {
    printError(QStringLiteral("mail needs the ID of a work request or --tab NAME."));
    return Refused;
  }
  // All --to values are joined and resolved together, which turns user names into addresses. The
  // test comes after that, so a list that resolves to nothing is refused like a missing one.
  const QString to = resolveAddressText(cmd_.to.join(QStringLiteral("; ")));
  if (to.trimmed().isEmpty()) {
    printError(QStringLiteral("mail needs --to ADDRESS."));
    return Refused;
  }
  const MailSetup setup = currentMailSetup();
  if (setup.mailType != 1 && setup.mailType != 2) {
    printError(QStringLiteral("Mail is disabled in your mail settings."));
    return Refused;
  }

  TPrintDetail pd;
  // Falls back on the user's mail template, where report falls back on the print template.
  if (const int r = chooseTemplate(pd, cmd_.templateName.isEmpty() ? app().loginSettings.templates.mailTemplate
                                                                    : cmd_.templateName);
      r != Done)
    return r;
  std::unique_ptr<TTabs> tabs;
  QString title;
  if (const int r = openReportSource(id, pd, tabs, title); r != Done) return r;
  try {
    if (pd.PrintAll && TPrintDetail::formatOf(pd.TemplateFile) == TemplateFormat::Html)
      pd.Options = tpoWriteTable | tpoCellBorder | tpoLinktoDetail | tpoLinkToList;
    pd.Render();
  } catch (const EPrintDetail& e) {
    printError(QString::fromStdString(e.message()));
    return Refused;
  }

  const TemplateInfoType& t = app().loginSettings.templates;
  ReportMailInput in;
  in.workRequests = true;
  in.tableName = QStringLiteral("Log");
  // The key is empty for a tab, since the mail then covers many requests.
  in.keyText = id ? QString::number(*id) : QString();
  in.templateFile = pd.TemplateFile;
  in.templateDir = pd.TemplateDir();
  in.format = pd.Format();
  in.lines = pd.Lines;
  in.images = t.mailImages;
  in.attach = t.mailAttach;
  in.title = title;
  // Declared outside the try block so that the catch block can discard it too. If the preparation
  // itself throws, it is still empty. It may be discarded only after the sending, because the
  // content refers to its files and images.
  ReportMail prepared;
  try {
    prepared = prepareReportMail(in);
    MailContent content;
    content.to = to;
    content.subject = prepared.subject;
    content.body = prepared.body;
    content.files = prepared.files;
    content.inlineImages = prepared.images;
    // No window here: SMTP when the settings choose it, otherwise sendmail.
    MailSetup unattended = setup;
    // Changes a copy, so the user's settings stay as they are. The mail type is carried over into
    // the notify type: 2 stays 2, and the only other value that gets this far is 1.
    unattended.notifyType = setup.mailType == 2 ? 2 : 1;
    sendMailNow(content, unattended, true);
  } catch (const std::exception& e) {
    discardReportMail(prepared);
    printError(QStringLiteral("Mail Not Sent: ") + errorText(e));
    return Refused;
  }
  discardReportMail(prepared);
  // Shows the resolved addresses, so the user sees whom a name stood for.
  out(QStringLiteral("Mail sent to %1\n").arg(to));
  return Done;
}

// The verb is already in lower case. A new verb has to be added here, in knownVerb and in
// helpText; knownVerb alone would let it pass and end in the message below, after the login.
int Session::runVerb() {
  const QString& v = cmd_.verb;
  if (v == QLatin1String("list")) return list();
  if (v == QLatin1String("crosstab")) return crosstab();
  if (v == QLatin1String("chart")) return chart();
  if (v == QLatin1String("show")) return show();
  if (v == QLatin1String("history")) return history();
  if (v == QLatin1String("new")) return newOrUpdate(true);
  if (v == QLatin1String("update")) return newOrUpdate(false);
  if (v == QLatin1String("delete")) return remove();
  if (v == QLatin1String("note")) return note();
  if (v == QLatin1String("relate")) return relate();
  if (v == QLatin1String("report")) return report();
  if (v == QLatin1String("mail")) return mail();
  printError(QStringLiteral("Unknown verb: %1 (see --help).").arg(v));
  return Refused;
}

// Lets run refuse a mistyped verb before it logs in, so no password is asked for nothing.
bool knownVerb(const QString& v) {
  static const QStringList verbs{QStringLiteral("list"),   QStringLiteral("crosstab"), QStringLiteral("chart"), QStringLiteral("show"),   QStringLiteral("history"),
                                 QStringLiteral("new"),    QStringLiteral("update"), QStringLiteral("delete"),
                                 QStringLiteral("note"),   QStringLiteral("relate"), QStringLiteral("report"),
                                 QStringLiteral("mail")};
  return verbs.contains(v);
}

}  // namespace

// run prints this without creating a session, so --help works without a server directory or a
// login. The exit statuses and defaults in the text describe the code above and have to be changed
// along with it.
QString helpText() {
  return QStringLiteral(
      "Usage: KestaCli /P SERVER-DIR [--user USER] [--yes] [--quick-add] VERB ...\n"
      "\n"
      "Works on the work requests of a Kesta server directory without a window.\n"
      "\n"
      "Verbs:\n"
      "  list [--tab NAME | --filter FIELD=VALUE ...] [--sort FIELD ...] [--columns F,F...]\n"
      "       [--format csv|json|text]\n"
      "                         the requests of one of your tabs, or of an ad-hoc view\n"
      "  crosstab [--tab NAME | --filter FIELD=VALUE ...] --rows FIELD --columns FIELD\n"
      "       [--summary count|sum:F|avg:F|min:F|max:F] [--format csv|json]\n"
      "                         those requests summarised: a row per value of one field, a\n"
      "                         column per value of another, the count (or the sum, average,\n"
      "                         minimum or maximum of field F) in each cell\n"
      "  chart [--tab NAME | --filter FIELD=VALUE ...] --rows FIELD --columns FIELD\n"
      "       [--summary count|sum:F|avg:F|min:F|max:F] --out FILE.png|FILE.svg\n"
      "                         that crosstab drawn as a stacked column chart, one series\n"
      "                         per row, written as a PNG image or an SVG drawing\n"
      "  show ID [--format json|text]\n"
      "                         every field with its label, the notes, relations, attachments\n"
      "  history ID             the change history as text\n"
      "  new FIELD=VALUE ...    a new request through the checks of a save; prints its ID\n"
      "  update ID FIELD=VALUE ...\n"
      "                         changes a request through the checks of a save\n"
      "  note ID TEXT           adds a note; prints its number\n"
      "  relate ID --parent|--child|--peer OTHER\n"
      "                         relates two requests (OTHER becomes the parent, child or peer)\n"
      "  delete ID --yes        deletes a request with its notes, relations and attachments\n"
      "  report (ID | --tab NAME) [--template NAME] --out FILE   (.htm, .rtf, .txt as the template, or .pdf)\n"
      "                         renders one request, or every request of a tab, through a\n"
      "                         template of the server's template directory (default: your\n"
      "                         print template, Default.htm) into FILE, whose extension must\n"
      "                         match the template's format (.htm/.html, .txt or .rtf). A tab\n"
      "                         is rendered whatever its number of requests; nothing is asked.\n"
      "  mail (ID | --tab NAME) --to ADDRESS... [--template NAME]\n"
      "                         mails one request, or every request of a tab, rendered through\n"
      "                         a template (default: your mail template) to the addresses (--to\n"
      "                         again, or several separated by commas); a user name stands for\n"
      "                         that person's address. Sent by your SMTP server when your mail\n"
      "                         settings choose SMTP, otherwise handed to sendmail.\n"
      "\n"
      "Options:\n"
      "  /P DIR                 the server directory (default: the program's directory)\n"
      "  --user USER            log in as USER; the password comes from KESTA_PASSWORD or the\n"
      "                         terminal. Without it the user whose network login is yours logs in.\n"
      "  --yes                  answer yes to \"Duplicate Assignment\" and to the delete questions\n"
      "  --quick-add            add unknown lookup values where your level allows it\n"
      "  --help                 this text\n"
      "\n"
      "Fields are named by field name (\"_STATUS\", \"STATUS\") or by label (\"Status\").\n"
      "Exit status: 0 done, 1 refused (the reason on standard error), 2 not found,\n"
      "3 could not start or log in.\n");
}

// The module lies next to the program. applicationDirPath needs an application object, so without
// one the path is taken from the link to the running executable; this lets the function be called
// before that object exists. A program in /opt/kesta looks for the module in /opt/kesta.
QString pdfModulePath() {
  QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  if (dir.isEmpty()) dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
  return dir + QLatin1Char('/') + QString::fromLatin1(kPdfModule);
}

// Takes the directory from pdfModulePath, so both modules are looked for in the same place.
QString chartModulePath() {
  return QFileInfo(pdfModulePath()).absolutePath() + QLatin1Char('/') + QString::fromLatin1(kChartModule);
}

// Answers from the arguments alone, with no output and no login. A command line with an error
// counts as no, and run reports the error later.
bool wantsChart(const QStringList& arguments) {
  const CommandLine cmd = parse(arguments);
  return cmd.error.isEmpty() && cmd.verb == QLatin1String("chart");
}

// Looks at the extension without regard to case, as report does, so that both agree on OUT.PDF.
bool wantsPdf(const QStringList& arguments) {
  const CommandLine cmd = parse(arguments);
  return cmd.error.isEmpty() && cmd.verb == QLatin1String("report") &&
         QFileInfo(cmd.outFile).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

// Help is looked at before the error, so --help followed by an unknown option still prints the
// help. All checks of the command line come before the message service and the session are set up.
int run(const QStringList& arguments) {
  const CommandLine cmd = parse(arguments);
  if (cmd.help) {
    out(helpText());
    return Done;
  }
  if (!cmd.error.isEmpty()) {
    printError(cmd.error + QStringLiteral(" (see --help)"));
    return Refused;
  }
  if (cmd.verb.isEmpty() || !knownVerb(cmd.verb)) {
    printError(cmd.verb.isEmpty() ? QStringLiteral("No verb given (see --help).")
                                  : QStringLiteral("Unknown verb: %1 (see --help).").arg(cmd.verb));
    return Refused;
  }
  auto service = std::make_unique<CliMessageService>();
  // With --yes, questions with these captions are answered yes in advance. The captions have to
  // match those of the messages exactly, so a changed caption has to be changed here too.
  if (cmd.yes)
    service->answeredYes = {QStringLiteral("Duplicate Assignment"), QStringLiteral("Confirm Delete Work Request"),
                            QStringLiteral("Confirm Work Request Delete")};
  // Declared before the session, so the service is still there when the session is destroyed, and
  // messages from its clean-up reach it as well.
  ui::ScopedMessageService scoped(std::move(service));
  // Code that would end the program throws ProgramHalted instead. The stack unwinds, the session's
  // destructor cancels open edits and records the logout, and the exit status is still set here.
  const os::Terminator previous = os::setTerminator(os::throwingTerminator());
  bool started = false;
  int result = Done;
  try {
    // The session lives inside the try block, so it is destroyed before the previous terminator is
    // put back.
    Session session(cmd);
    result = session.start();
    if (result == Done) {
      // Marks the border between the two failure statuses: an exception before this point means
      // CannotStart, a later one Refused.
      started = true;
      result = session.runVerb();
    }
  } catch (const os::ProgramHalted&) {
    result = started ? Refused : CannotStart;
  } catch (const std::exception& e) {
    printError(errorText(e));
    result = started ? Refused : CannotStart;
  }
  os::setTerminator(previous);
  // Results pass through the stdio buffer; flushing here puts them out before the caller acts on
  // the status.
  std::fflush(stdout);
  return result;
}

}  // namespace kesta::cli
