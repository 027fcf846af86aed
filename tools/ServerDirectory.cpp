/*
 * Builds a complete server directory in a staging directory inside the target, then renames the
 * finished parts into place one by one, so that a failed run can be undone. runKestaInit reads the
 * command line, installs the signal handlers and prints the report; makeServerDirectory checks the
 * target, calls build, and does the moves or the rollback. build creates both databases through an
 * engine session and then writes the text files. What build puts at the top level of the stage has
 * to appear in kParts, because only those entries are moved and the stage must be empty when it is
 * removed. The signal handlers only set stopRequested; build calls checkStop between its longer
 * steps.
 */
#include "tools/ServerDirectory.h"

#include "platform/base/Error.h"
#include "platform/engine/Database.h"
#include "platform/engine/EngineError.h"
#include "platform/engine/LockRegistry.h"
#include "platform/engine/Session.h"
#include "shared/AppInfo.h"
#include "shared/TableDefinitions.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>

namespace kesta::tools {

namespace fs = std::filesystem;

namespace {

// What a server directory is made of, in the order the parts are moved into
// place: the settings file comes last, so that a directory with a settings
// file is always complete.
const std::vector<std::string> kParts = {layout::LogDir,          layout::LookupsDir, layout::NetDir,
                                         layout::TemplateDir,     layout::HelpFile,   layout::TabSettingsFile,
                                         layout::ReadMeFile,      layout::TableTemplateFile,
                                         layout::SettingsFile};

// Binary mode keeps the line ends exactly as they are in text. The stream is tested only after
// close, because buffered data may fail to reach the disk as late as that; a failed open leaves
// the stream in a failed state too, so the one test covers opening, writing and closing.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Only serverPath varies. It has to be the final path of the directory, not that of the stage,
// which is gone once the parts have been moved. The directory entries are relative names taken
// from the same layout constants that build uses to create the directories, so the two cannot
// drift apart.
std::string settingsText(const std::string& serverPath) {
  return "[Settings]\n"
         "NetFileDir=" + std::string(layout::NetDir) + "\n"
         "HelpFile=" + std::string(layout::HelpFile) + "\n"
         "ServerPath=" + serverPath + "\n"
         "StopOnError=0\n"
         "SetVREDIRFlag=0\n"
         "CheckVRedir=0\n"
         "MailEnabled=1\n"
         "FieldRenames=0\n"
         "ReadMe=1\n"
         "\n"
         "[Log]\n"
         "Path=" + std::string(layout::LogDir) + "\n"
         "DBaseTables=0\n"
         "\n"
         "[Lookups]\n"
         "Path=" + std::string(layout::LookupsDir) + "\n"
         "DBaseTables=0\n"
         "\n"
         "[Log:DefaultColumns]\n"
         "_ID\n_Title\n_STATUS\n_PRIORITY\n_OWNER\n_Target\n_Nxt_Action\n_OPEN_DATE\n"
         "\n"
         "[Templates]\n"
         "PrintTemplate=Default.htm\n"
         "MailTemplate=Default.htm\n"
         "MailImages=1\n"
         "MailAttach=0\n"
         "NotifyTemplate=Default.htm\n"
         "NotifyImages=1\n"
         "NotifyAttach=0\n"
         "TextTemplate=Default.txt\n"
         "RTFTemplate=Default.rtf\n"
         "HTMLTemplate=Default.htm\n"
         "\n"
         "[Mail]\n"
         "MailType=1\n"
         "NotifyType=1\n"
         "SMTPServer=\n"
         "SMTPEncoding=0\n"
         "SMTPTimout=120\n"
         "\n"
         "[Database Admin]\n"
         "Shutdown=0\n"
         "ShutdownActive=0\n"
         "DisableDay=0\n"
         "DisableHour=1\n"
         "DisableMin=0\n"
         "EnableHour=2\n"
         "EnableMin=0\n"
         "\n"
         "[Notify]\n"
         "Enabled=0\n";
}

// The default tabs: the open requests of the user (as owner, co-owner and
// closer), all open requests by priority and age, and all requests.
std::string tabSettingsText() {
  // One row of the table below. The optional members decide which sections a tab gets: an empty
  // index leaves out the range, a null person leaves a range on the priority alone, and an empty
  // sorts list leaves out the Sorts section.
  struct Tab {
    const char* label;
    const char* index;   // empty: the primary index
    const char* person;  // the person field of the range, or none
    const char* title;
    std::vector<const char*> sorts;
  };
  const Tab tabs[] = {{"My Work", "_OWNER_IDX", "_OWNER", "Open work requests I own", {}},
                      {"Assisting", "_COWNER_IDX", "_CO_OWNER", "Open work requests I assist with", {}},
                      {"To Close", "_CLOSER_IDX", "_CLOSED_BY", "Open work requests I am to close", {}},
                      {"All Open", "_PRI_IDX", nullptr, "All open work requests", {"_PRIORITY", "_Days_Open"}},
                      {"All Requests", "", nullptr, "All work requests", {}}};
  const int count = static_cast<int>(std::size(tabs));
  std::string s = "[Tabs]\nCount=" + std::to_string(count) + "\n";
  // The tab keys count from one and the positions from zero: i = 0 writes Tab1=My Work and
  // Tab1.Position=0. Count is taken from the array, so a new row in tabs needs no other change
  // here.
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    s += "Tab" + n + "=" + tabs[i].label + "\nTab" + n + ".Position=" + std::to_string(i) + "\n";
  }
  // A second loop, because the keys of [Tabs] must all be written before the first section of a
  // single tab begins; a key after that would belong to the wrong section.
  for (int i = 0; i < count; ++i) {
    const Tab& t = tabs[i];
    const std::string sec = "Tab" + std::to_string(i + 1) + ":";
    // All Requests has no index name, so it gets IndexFieldNames=_ID, Range=0 and no Range
    // section. All Open has an index and sort keys, so it gets IndexName=_PRI_IDX, SortOrFilter=1,
    // Range=1 and both extra sections.
    const bool ranged = *t.index != '\0';
    s += "\n[" + sec + "Table]\nTableName=Log\nDatabaseName=Log\nTableType=1\n";
    s += ranged ? std::string("IndexName=") + t.index + "\n" : std::string("IndexFieldNames=_ID\n");
    s += "SortOrFilter=" + std::string(t.sorts.empty() ? "0" : "1") + "\nRange=" + std::string(ranged ? "1" : "0") +
         "\nTitleLines=1\nTitleLine.0=" + t.title + "\n";
    if (!t.sorts.empty()) {
      s += "\n[" + sec + "Sorts]\n";
      for (const char* f : t.sorts) s += std::string(f) + "=\n";
    }
    if (ranged) {
      // The person line is saved empty; loading fills in the user who logs in.
      s += "\n[" + sec + "Range]\n";
      // My Work gets _OWNER== followed by the priority line; All Open has no person and gets the
      // priority line alone.
      if (t.person) s += std::string(t.person) + "==\n";
      s += "_PRIORITY==Z\n";
    }
  }
  return s;
}

// The bracketed marks go into the file as they stand; nothing is expanded here. build writes this
// text as Default.htm, the name that settingsText enters for printing, mail, notification and HTML
// output, so a new file name has to be changed in both places.
const char* kHtmlTemplate =
    "<html>\n"
    "<head><meta charset=\"utf-8\"><title>Work Requests</title></head>\n"
    "<body>\n"
    "[$table.start]\n"
    "<h2>[$table.title]</h2>\n"
    "[$table.table]\n"
    "<hr>\n"
    "[$table.end]\n"
    "[Log!body]\n"
    "<h2>Work Request [_ID]: [_Title]</h2>\n"
    "<table border=\"0\" cellpadding=\"2\">\n"
    "<tr><td><b>[_STATUS!label]:</b></td><td>[_STATUS]</td><td><b>[_PRIORITY!label]:</b></td><td>[_PRIORITY]</td></tr>\n"
    "<tr><td><b>[_OWNER!label]:</b></td><td>[_OWNER]</td><td><b>[_CO_OWNER!label]:</b></td><td>[_CO_OWNER]</td></tr>\n"
    "<tr><td><b>[_Customer!label]:</b></td><td>[_Customer]</td><td><b>[_Project!label]:</b></td><td>[_Project]</td></tr>\n"
    "<tr><td><b>[_Target!label]:</b></td><td>[_Target]</td><td><b>[_Nxt_Action!label]:</b></td><td>[_Nxt_Action]</td></tr>\n"
    "<tr><td><b>[_OPEN_DATE!label]:</b></td><td>[_OPEN_DATE]</td><td><b>[_CLOSE_DATE!label]:</b></td><td>[_CLOSE_DATE]</td></tr>\n"
    "</table>\n"
    "<h3>[_DESCRIPTION!label]</h3>\n"
    "<p>[_DESCRIPTION]</p>\n"
    "<h3>Notes</h3>\n"
    "[LogCmt!start]\n"
    "<p><b>[LogCmt._Comment_Date] [LogCmt._UPDATED_BY]:</b> [LogCmt._Comments]</p>\n"
    "[LogCmt!end]\n"
    "<h3>[_Resolution!label]</h3>\n"
    "<p>[_Resolution]</p>\n"
    "<hr>\n"
    "[Log!footer]\n"
    "</body>\n"
    "</html>\n";

// The list template of tables other than the work requests (the rules, a
// crosstab, a lookup list): a title and the list of all records.
const char* kTableTemplate =
    "<html>\n"
    "<head><meta charset=\"utf-8\"><title>[$table.title]</title></head>\n"
    "<body>\n"
    "[$table.start]\n"
    "<h2>[$table.title]</h2>\n"
    "[$table.table]\n"
    "[$table.end]\n"
    "</body>\n"
    "</html>\n";

// Written as Default.txt, the TextTemplate of the settings. The labels are followed by real tab
// characters, and the block between the LogCmt start and end marks holds what belongs to one note.
const char* kTextTemplate =
    "[$tabs,20]\n"
    "[Log!body]\n"
    "Work Request [_ID]: [_Title]\n"
    "[_STATUS!label]:\t[_STATUS]\n"
    "[_PRIORITY!label]:\t[_PRIORITY]\n"
    "[_OWNER!label]:\t[_OWNER]\n"
    "[_Customer!label]:\t[_Customer]\n"
    "[_Target!label]:\t[_Target]\n"
    "[_OPEN_DATE!label]:\t[_OPEN_DATE]\n"
    "[_CLOSE_DATE!label]:\t[_CLOSE_DATE]\n"
    "[_DESCRIPTION!label]:\n"
    "[_DESCRIPTION]\n"
    "[_Resolution!label]:\n"
    "[_Resolution]\n"
    "Notes: [LogCmt!recordcount]\n"
    "[LogCmt!start]\n"
    "[LogCmt._Comment_Date] [LogCmt._UPDATED_BY]:\n"
    "[LogCmt._Comments]\n"
    "[LogCmt!end]\n"
    "--------------------------------------------\n"
    "[Log!footer]\n"
    "\n"
    "\n";

// Written as Default.rtf. The brace opened in the first line is closed by the last one, and the
// groups in between are balanced, also inside the notes block, so repeating that block keeps the
// document valid. In RTF \plain resets the character formatting, which is why the font and size
// are selected again before the values.
const char* kRtfTemplate =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20\n"
    "[Log!body]\n"
    "{\\b Work Request [_ID]: [_Title]}\\par\n"
    "{\\b [_STATUS!label]:} [_STATUS]\\tab {\\b [_PRIORITY!label]:} [_PRIORITY]\\par\n"
    "{\\b [_OWNER!label]:} [_OWNER]\\tab {\\b [_Customer!label]:} [_Customer]\\par\n"
    "{\\b [_Target!label]:} [_Target]\\tab {\\b [_OPEN_DATE!label]:} [_OPEN_DATE]\\par\n"
    "{\\b [_DESCRIPTION!label]:}\\par\n"
    "\\plain\\f0\\fs20 [_DESCRIPTION]\\par\n"
    "{\\b [_Resolution!label]:}\\par\n"
    "\\plain\\f0\\fs20 [_Resolution]\\par\n"
    "{\\b Notes:}\\par\n"
    "[LogCmt!start]\n"
    "{\\b [LogCmt._Comment_Date] [LogCmt._UPDATED_BY]:} \\plain\\f0\\fs20 [LogCmt._Comments]\\par\n"
    "[LogCmt!end]\n"
    "\\par\n"
    "[Log!footer]\n"
    "}\n";

// The Read Me the client shows each user at start-up (while [Settings] ReadMe is
// above the level the user has dismissed).
std::string readMeText() {
  // The settings file and its section are spelled out in the text instead of being taken from
  // layout, so a rename of layout::SettingsFile has to be repeated here. The ReadMe=1 that
  // settingsText writes is the first level an administrator raises.
  return "<html>\n<head><title>Zephlon Kesta Read Me</title></head>\n<body>\n"
         "<h1>Zephlon Kesta Read Me</h1>\n"
         "<p>This server directory was laid out by KestaInit. Every workstation runs the Kesta client\n"
         "against it; the database utility KestaAdm backs it up, checks and compacts it.</p>\n"
         "<h2>First steps</h2>\n"
         "<ul>\n"
         "<li>Register the team's people (Admin menu, People) so that requests can be assigned.</li>\n"
         "<li>Choose how often Kesta reminds you to back the database up (Admin menu, Backup Reminder).</li>\n"
         "<li>Back the database up regularly with the database utility.</li>\n"
         "</ul>\n"
         "<p>An administrator publishes a new Read Me by replacing this file and raising\n"
         "<code>ReadMe</code> in section <code>[Settings]</code> of <code>KestaSys.ini</code>;\n"
         "each user then sees it at the next start.</p>\n"
         "</body>\n</html>\n";
}

// The list of files repeats the names in layout as plain text; keep the two in step when a part is
// renamed or added.
std::string helpText() {
  return "<html>\n<head><title>Zephlon Kesta</title></head>\n<body>\n"
         "<h1>Zephlon Kesta</h1>\n"
         "<p>Kesta tracks the team's work requests: tasks, problems and change orders that people report,\n"
         "assign, discuss, resolve and close.</p>\n"
         "<h2>Logging in</h2>\n"
         "<p>Log in with your user ID and password. The administrator registers users and their permission\n"
         "groups (Guest, User, Admin, System) in the People list.</p>\n"
         "<h2>This server directory</h2>\n"
         "<ul>\n"
         "<li><code>KestaSys.ini</code>: the settings every workstation shares.</li>\n"
         "<li><code>Log</code>, <code>Lookups</code>: the two databases.</li>\n"
         "<li><code>Net</code>: the lock files of the database engine.</li>\n"
         "<li><code>Template/Print</code>: the print and mail templates.</li>\n"
         "<li><code>Default.zkp</code>: the default tabs of the main window.</li>\n"
         "</ul>\n"
         "</body>\n</html>\n";
}

// A rename that never replaces an existing file or directory.
void moveNoReplace(const fs::path& from, const fs::path& to) {
  // With RENAME_NOREPLACE the kernel checks for the target and renames in one step, so a file that
  // appears after existingParts has looked is still not overwritten; the call fails instead. Both
  // paths must lie on the same file system, which holds because the stage is made inside the
  // target directory.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    throw std::runtime_error("cannot move " + from.filename().string() + " into place: " + std::strerror(errno));
}

// The parts of a server directory that dir already holds.
std::vector<std::string> existingParts(const fs::path& dir) {
  // symlink_status does not follow links, so even a dangling link under a part's name counts as
  // present. An error other than a missing path gives a type that is not not_found, so a part that
  // cannot be examined counts as present as well and the run is refused.
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& p : kParts)
    if (fs::symlink_status(dir / p, ec).type() != fs::file_type::not_found) found.push_back(p);
  return found;
}

// Builds every part of the server directory in stage.
InitResult build(const fs::path& stage, const std::string& serverPath, const InitOptions& options) {
  InitResult result;
  // Taken once, so that the demo requests and the starter values written later are based on the
  // same moment.
  const double now = currentDaySerial();
  // layout::TemplateDir, the part that gets moved, is missing from the list because
  // create_directories makes it as the parent of Template/Print.
  for (const char* d : {layout::LogDir, layout::LookupsDir, layout::NetDir, layout::PrintTemplateDir})
    fs::create_directories(stage / d);

  // The list is needed three times: the demo requests refer to these users, writeStarterValues
  // stores them, and result carries them, with their passwords, to the report of runKestaInit.
  result.users = starterUsers(options.demo);
  checkStop();
  {
    // The session lives only in this block, so it is gone before the parts of the stage are
    // renamed. The network file directory and the aliases are set before the databases are asked
    // for by alias.
    engine::Session session;
    session.setNetFileDir((stage / layout::NetDir).string());
    session.addAlias(app::LogAlias, (stage / layout::LogDir).string());
    session.addAlias(app::LookupsAlias, (stage / layout::LookupsDir).string());
    engine::Database& log = session.database(app::LogAlias);
    engine::Database& lookups = session.database(app::LookupsAlias);
    // Every table is created before any rows are written. The demo requests go into the Log
    // database, the starter values and users into the Lookups database.
    createTables(log, logDatabaseTables());
    createTables(lookups, lookupsDatabaseTables());
    if (options.demo) result.demo = writeDemoRequests(log, result.users, options.demoRequests, now);
    checkStop();
    // Last, since hashing the passwords takes a while.
    writeStarterValues(lookups, result.users, now);
    // The lock files name the staging directory; they go, and the first
    // session on the finished directory makes its own.
    session.closeDatabase(app::LogAlias);
    session.closeDatabase(app::LookupsAlias);
    // The lock files are removed through the session, after both databases are closed and before
    // the block ends. The registry file lies in the network file directory that setNetFileDir
    // named above.
    session.deleteLockFile((stage / layout::LogDir / engine::kDirLockFileName).string());
    session.deleteLockFile((stage / layout::LookupsDir / engine::kDirLockFileName).string());
    session.deleteLockFile((stage / layout::NetDir / engine::kRegistryFileName).string());
  }

  // The order in which the text files are written does not matter, since the stage is not yet the
  // server directory; what counts is the order of the moves, which kParts sets.
  const fs::path print = stage / layout::PrintTemplateDir;
  writeFile(print / "Default.htm", kHtmlTemplate);
  writeFile(print / "Default.txt", kTextTemplate);
  writeFile(print / "Default.rtf", kRtfTemplate);
  writeFile(stage / layout::TableTemplateFile, kTableTemplate);
  writeFile(stage / layout::TabSettingsFile, tabSettingsText());
  writeFile(stage / layout::HelpFile, helpText());
  writeFile(stage / layout::ReadMeFile, readMeText());
  writeFile(stage / layout::SettingsFile, settingsText(serverPath));
  // The last point at which a stop request is looked at. The moves in makeServerDirectory follow
  // without another check, so a signal that arrives later does not interrupt them.
  checkStop();
  return result;
}

}  // namespace

// Works in three phases. First come the refusals, which write nothing: an empty name is a usage
// error, a file in the way is a failure, and a part already present gives AlreadyThere. Then the
// stage is built, and last its parts are moved. From create_directories on, an exception goes
// through the rollback in the catch block. A directory that exists and holds only other files is
// accepted.
InitResult makeServerDirectory(const InitOptions& options) {
  if (options.directory.empty()) throw InitError(exitcode::Usage, "No directory given");
  std::error_code ec;
  // An absolute path without . and .. lets the walk to the parents below meet real names only:
  // started in /srv, the argument a/../kesta becomes /srv/kesta.
  const fs::path dir = fs::absolute(options.directory, ec).lexically_normal();
  if (ec) throw InitError(exitcode::Failed, "Cannot use the directory " + options.directory + ": " + ec.message());
  const auto status = fs::status(dir, ec);
  if (fs::exists(status) && !fs::is_directory(status))
    throw InitError(exitcode::Failed, dir.string() + " exists and is not a directory; nothing was changed");
  if (fs::exists(status)) {
    auto found = existingParts(dir);
    if (!found.empty()) {
      std::string list;
      for (const auto& f : found) list += (list.empty() ? "" : ", ") + f;
      throw InitError(exitcode::AlreadyThere, dir.string() + " already holds a server directory (found " + list +
                                                  "); nothing was changed");
    }
  }

  // The topmost directory made here, removed again on failure.
  fs::path made;
  // Climbs from dir until it meets a path that exists. If only /srv exists and dir is /srv/a/b,
  // made becomes /srv/a/b and then /srv/a, so removing made later takes both levels away. It stays
  // empty when dir exists. The break ends the climb at the root, whose parent is itself.
  for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    made = p;
    if (p == p.parent_path()) break;
  }
  // A directory that was there keeps its modification time on failure.
  const auto dirTime = made.empty() ? fs::last_write_time(dir, ec) : fs::file_time_type();
  // Declared outside the try block so that the rollback can see how far the work got: an empty
  // stage means none was named yet, and moved lists just the parts that this run put into place.
  fs::path stage;
  std::vector<fs::path> moved;
  try {
    fs::create_directories(dir);
    // canonical needs an existing path and resolves links, so it can run only after
    // create_directories. The result goes into the settings file and the report.
    const std::string serverPath = fs::canonical(dir).string();
    // The process ID keeps two runs on the same directory apart: process 4711 uses
    // .KestaInit.4711. A stage left by an earlier process with the same number is cleared first.
    stage = dir / (".KestaInit." + std::to_string(::getpid()));
    fs::remove_all(stage);
    fs::create_directory(stage);
    InitResult result = build(stage, serverPath, options);
    // A part is recorded only after its move succeeded. If the move fails because something
    // already stands there, that thing is not in moved and the rollback leaves it alone.
    for (const auto& part : kParts) {
      moveNoReplace(stage / part, dir / part);
      moved.push_back(dir / part);
    }
    // Removes an empty directory only. If build made something that kParts does not list, this
    // throws and the whole run is rolled back.
    fs::remove(stage);
    result.directory = serverPath;
    return result;
  } catch (const std::exception& e) {
    // The clean-up uses the forms that return an error code, so a problem here cannot replace the
    // exception being reported. The modification time comes last, since removing the parts and the
    // stage changes it.
    for (const auto& p : moved) fs::remove_all(p, ec);
    if (!stage.empty()) fs::remove_all(stage, ec);
    if (!made.empty()) fs::remove_all(made, ec);
    else fs::last_write_time(dir, dirTime, ec);
    throw InitError(exitcode::Failed, "Cannot make the server directory " + dir.string() + ": " + describeError(e) +
                                          "\nNothing was left behind.");
  }
}

namespace {

// Goes to out for --help and to err after a bad command line. The exit codes in the text repeat
// the constants in exitcode and have to follow them.
const char* kUsage =
    "Usage: KestaInit DIR [--demo N]\n"
    "Makes DIR a new server directory: KestaSys.ini, the Log and Lookups databases with every table,\n"
    "starter lookup values and users, the network file directory, the print templates and Default.zkp.\n"
    "  --demo N  use the demo passwords and add N demo work requests with notes, links and change-log rows\n"
    "Exit codes: 0 done, 1 failed (nothing left behind), 2 bad command line, 3 DIR already holds a server\n"
    "directory (nothing changed).\n";

}  // namespace

// The arguments are read completely before any work starts, and the first bad one ends the program
// with the usage text. After that the exit code is Ok or the code that the InitError carries.
int runKestaInit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  InitOptions options;
  bool haveDir = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Arguments are handled from left to right, so help counts only when it is reached: DIR -h
    // prints the usage text, while DIR DIR2 -h already fails at the second directory.
    if (a == "-h" || a == "--help") {
      out << kUsage;
      return exitcode::Ok;
    }
    if (a == "--demo") {
      if (options.demo) {
        err << "KestaInit: --demo is given twice\n" << kUsage;
        return exitcode::Usage;
      }
      // Advancing i consumes the number, which would otherwise be taken for a directory. When
      // nothing follows, the empty string leads to the same message as a bad number.
      const std::string n = i + 1 < args.size() ? args[++i] : std::string();
      char* end = nullptr;
      errno = 0;
      // For an empty n, strtol is not called and end stays null, so the test below has to look at
      // n.empty() before it reads *end. 12x is refused because *end is x, a number too large for
      // long because errno is set, and -5 because it is negative. 0 is accepted and gives the demo
      // passwords without requests.
      long v = n.empty() ? -1 : std::strtol(n.c_str(), &end, 10);
      if (n.empty() || *end != '\0' || errno != 0 || v < 0 || v > 10000000) {
        err << "KestaInit: --demo needs a number of work requests from 0 to 10000000\n" << kUsage;
        return exitcode::Usage;
      }
      options.demo = true;
      options.demoRequests = static_cast<int>(v);
    } else if (!a.empty() && a[0] == '-') {
      // Anything that starts with a dash is taken for an option, so a directory with such a name
      // has to be written as ./-name. An empty argument is stored as the directory and refused
      // later by makeServerDirectory.
      err << "KestaInit: unknown option " << a << "\n" << kUsage;
      return exitcode::Usage;
    } else if (haveDir) {
      err << "KestaInit: only one directory can be given\n" << kUsage;
      return exitcode::Usage;
    } else {
      options.directory = a;
      haveDir = true;
    }
  }
  if (!haveDir) {
    err << "KestaInit: no directory given\n" << kUsage;
    return exitcode::Usage;
  }

  // Interrupting stops the work and removes what was made.
  struct sigaction sa {};
  // Little may be done inside a signal handler, so it only sets the flag. The lambda captures
  // nothing, which is what lets it convert to the plain function pointer that sigaction expects.
  sa.sa_handler = [](int) { stopRequested = 1; };
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);

  // The steady clock does not jump when the system time is changed during a long run.
  const auto started = std::chrono::steady_clock::now();
  InitResult r;
  try {
    r = makeServerDirectory(options);
  } catch (const InitError& e) {
    err << "KestaInit: " << describeError(e) << "\n";
    return e.exitCode();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  out << "Made the server directory " << r.directory << "\n";
  out << "Users (user ID, permission group, password):\n";
  // setw holds for the next item only and pads without cutting, so an ID longer than ten
  // characters shifts its line but stays complete.
  for (const auto& u : r.users)
    out << "  " << std::left << std::setw(10) << u.id << std::setw(8) << u.group << u.password << "\n";
  if (!options.demo)
    out << "These passwords are shown only now: only their hashes are stored. Pass them on and have\n"
           "the users change them.\n";
  if (options.demo)
    out << "Demo work requests: " << r.demo.requests << " (" << r.demo.closed << " closed), " << r.demo.notes
        << " notes, " << r.demo.links << " links, " << r.demo.changes << " change-log rows\n";
  out << "Done in " << std::fixed << std::setprecision(1) << seconds << " s\n";
  return exitcode::Ok;
}

}  // namespace kesta::tools
