/*
 * Fills the lookup tables with starter values and writes a made-up history of work requests to the
 * log tables. The list from starterUsers feeds both writeStarterValues and writeDemoRequests; the
 * latter builds the whole model in memory with Demo::generate before Demo::write stores it. The
 * model's random choices come from one generator with a fixed seed, so adding, removing or moving
 * a draw changes what is drawn after it. The model also refers to the starter lists by position,
 * so their order matters. Long loops poll stopRequested through checkStop, and a stop rolls back
 * the batch being written.
 */
#include "tools/DemoData.h"

#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/Value.h"
#include "shared/TableDefinitions.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>

namespace kesta::tools {

using engine::Cursor;
using engine::FieldType;
using engine::TableDef;
using engine::Value;

namespace {

// ---- generator -----------------------------------------------------------------

// A fixed, fully specified generator (std::mt19937_64 is the same on every
// platform; the distributions below are our own for the same reason).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  // Keeps the top 53 of the 64 bits, which a double holds exactly, and scales them by 2 to the
  // power of -53. The result lies in [0, 1), so 1 - real() is above 0 and can go into a logarithm.
  double real() { return static_cast<double>(g_() >> 11) * (1.0 / 9007199254740992.0); }
  // n must not be 0, since it is the divisor; pick therefore needs a list that is not empty.
  int below(std::size_t n) { return static_cast<int>(g_() % n); }
  // Both ends are included: between(7, 120) draws from 114 values, 7 + 0 up to 7 + 113.
  int between(int lo, int hi) { return lo + below(static_cast<std::size_t>(hi - lo + 1)); }
  bool chance(double p) { return real() < p; }
  template <typename T>
  const T& pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(below(v.size()))]; }
  // An index drawn by the weights.
  int weighted(const std::vector<int>& weights) {
    // Walks the weights until the draw falls inside one. With {80, 12, 8} the total is 100; a draw
    // of 85 is not below 80, becomes 5, is below 12 and gives index 1. A weight of 0 is passed
    // over. No weight may be negative, and the sum must be above 0.
    int total = 0;
    for (int w : weights) total += w;
    int r = below(static_cast<std::size_t>(total));
    for (std::size_t i = 0; i < weights.size(); ++i) {
      if (r < weights[i]) return static_cast<int>(i);
      r -= weights[i];
    }
    return static_cast<int>(weights.size()) - 1;
  }

 private:
  std::mt19937_64 g_;
};

constexpr std::uint64_t kDemoSeed = 0x4b657374615f3031ULL;

// ---- starter values ------------------------------------------------------------

struct StatusValue {
  const char* name;
  // Goes to the _Action field of the Status table.
  bool closes;
  const char* description;
  bool inactive;
};
// Open statuses first (0..4), then the closing ones (5..7).
const std::vector<StatusValue> kStatuses = {
    {"New", false, "Reported, not yet looked at", false},
    {"Open", false, "Accepted and assigned", false},
    {"In Progress", false, "Being worked on", false},
    {"On Hold", false, "Waiting for someone outside the team", false},
    {"Testing", false, "Done, being checked", false},
    {"Closed", true, "Resolved and checked", false},
    {"Cancelled", true, "Will not be done", false},
    {"Duplicate", true, "Same as another request", false},
    {"Deferred", false, "Put off to a later release (no longer used)", true},
};
// Positions in kStatuses. makeRequest also uses the plain numbers 4 and 6, so a status added in
// the middle of the list would shift their meaning. Deferred, at 8, is out of reach of both draws:
// open requests get 0 to 4, closed ones 5 + 0 to 5 + 2.
constexpr int kStatusNew = 0, kStatusInProgress = 2, kFirstClosing = 5;

struct Simple {
  const char* value;
  const char* description;
  bool inactive;
};
// Every priority sorts below "Z", so the open-request ranges take them all.
const std::vector<Simple> kPriorities = {{"1 - Urgent", "Drop other work for it", false},
                                         {"2 - High", "This week", false},
                                         {"3 - Normal", "In turn", false},
                                         {"4 - Low", "When time allows", false},
                                         {"5 - Someday", "Ideas and wishes", false}};
// The first four are where a customer's request can start; the last two are set at closing,
// through the constants below the list.
const std::vector<Simple> kExtStatuses = {{"Received", "We have the request", false},
                                          {"Acknowledged", "The customer was told who works on it", false},
                                          {"Scheduled", "Planned for a release", false},
                                          {"In Test", "The customer is testing a fix", false},
                                          {"Delivered", "The customer has the solution", false},
                                          {"Declined", "The customer was told it will not be done", false}};
constexpr int kExtDelivered = 4, kExtDeclined = 5;
const std::vector<Simple> kReqTypes = {{"Task", "Work to be done", false},
                                       {"Problem", "Something does not work", false},
                                       {"Change Order", "A change a customer ordered", false},
                                       {"Enhancement", "Something could work better", false},
                                       {"Question", "Someone needs an answer", false},
                                       {"Meeting Action", "Agreed in a meeting", false}};
// Positions in kReqTypes; makeTitle also tests for 4, the question.
constexpr int kTypeProblem = 1, kTypeChangeOrder = 2;
// The inactive entry has to stay last, because makeRequest draws below size - 1 to leave it out.
const std::vector<Simple> kProducts = {{"Order Desk", "Order entry and invoicing", false},
                                       {"Warehouse Scanner", "Hand-held stock scanner app", false},
                                       {"Payroll", "Payroll and time sheets", false},
                                       {"Customer Portal", "Customers' web access", false},
                                       {"Reporting Suite", "Reports and dashboards", false},
                                       {"Mail Gateway", "Outgoing mail and notices", false},
                                       {"Legacy Suite", "The old desktop programs (retired)", true}};

struct CompanyValue {
  const char* name;
  const char* contact;
  const char* phone;
  bool inactive;
};
// As with the products, the last entry is the inactive one that the draw skips.
const std::vector<CompanyValue> kCompanies = {{"Acme Tooling", "Dana Reed", "+1 555 0101", false},
                                              {"Borealis Freight", "Ola Nordmann", "+47 555 0102", false},
                                              {"Cedar Health", "Priya Raman", "+1 555 0103", false},
                                              {"Dunmore Bank", "Seamus Byrne", "+353 555 0104", false},
                                              {"Eastgate Schools", "Grace Ito", "+1 555 0105", false},
                                              {"Fairway Retail", "Marco Rossi", "+39 555 0106", false},
                                              {"Granite Insurance", "Helen Park", "+1 555 0107", false},
                                              {"Harbor City Council", "Tom Hale", "+1 555 0108", false},
                                              {"Old Mill Bakery", "Sue Baker", "+1 555 0109", true}};

struct ProjectValue {
  const char* name;
  const char* description;
  const char* manager;
  bool inactive;
};
// makeRequest has one weight per entry, in this order. The inactive Office Move takes part with 3
// of 85.
const std::vector<ProjectValue> kProjects = {{"Website Relaunch", "New public website", "JSMITH", false},
                                             {"Billing Migration", "Move billing to the new server", "AGARCIA", false},
                                             {"Mobile App 2", "Second version of the scanner app", "MCHEN", false},
                                             {"Data Warehouse", "Nightly reporting database", "AGARCIA", false},
                                             {"Security Audit", "Yearly audit findings", "MCHEN", false},
                                             {"Weekly Team Meeting", "Actions from the Monday meeting", "JSMITH", false},
                                             {"Customer Portal", "Portal features for customers", "JSMITH", false},
                                             {"Office Move", "Moving to the new building (done)", "AGARCIA", true}};

struct TargetValue {
  const char* name;
  int deliveryOffset;  // days from today; kNoDate: no delivery date
  const char* description;
  bool inactive;
};
// Far outside the offsets in use, so it cannot be mistaken for one. It has to be tested for before
// an offset is added to a date.
constexpr int kNoDate = 1 << 30;
// makeRequest has five weights for targets, so its draw ends at Maintenance and leaves out the
// inactive sixth entry.
const std::vector<TargetValue> kTargets = {{"Release 3.0", -120, "Last spring's release", false},
                                           {"Release 3.1", 30, "Next release", false},
                                           {"Release 3.2", 120, "The release after next", false},
                                           {"Release 4.0", 300, "Next major release", false},
                                           {"Maintenance", kNoDate, "Ongoing upkeep, no date", false},
                                           {"Release 2.5", -400, "An old release", true}};

struct UserSeed {
  const char* id;
  const char* first;
  const char* last;
  const char* group;
  // Name of an entry in kProjects, or empty for no default project.
  const char* project;
  int ownerWeight;  // how much work requests they own
};
// The owner weights add up to 19, so a draw gives BJONES in 4 of 19 cases. A weight of 0 keeps
// ADMIN and the two guests from owning or closing a request.
const std::vector<UserSeed> kUsers = {{"ADMIN", "System", "Administrator", "System", "", 0},
                                      {"MCHEN", "Mei", "Chen", "System", "Security Audit", 1},
                                      {"JSMITH", "Jordan", "Smith", "Admin", "Website Relaunch", 2},
                                      {"AGARCIA", "Ana", "Garcia", "Admin", "Billing Migration", 2},
                                      {"BJONES", "Ben", "Jones", "User", "Website Relaunch", 4},
                                      {"KPATEL", "Kiran", "Patel", "User", "Mobile App 2", 4},
                                      {"LNGUYEN", "Linh", "Nguyen", "User", "Data Warehouse", 3},
                                      {"ROKAFOR", "Ruth", "Okafor", "User", "Customer Portal", 3},
                                      {"GUEST", "Guest", "Visitor", "Guest", "", 0},
                                      {"VKIM", "Vera", "Kim", "Guest", "", 0}};

std::string lower(std::string s) {
  // The cast comes first because std::tolower is undefined for most negative values, and a plain
  // char can be negative.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string randomPassword() {
  static const char alphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string p;
  for (int i = 0; i < 14; ++i) p += alphabet[randombytes_uniform(sizeof(alphabet) - 1)];
  return p;
}

// ---- writing rows ----------------------------------------------------------------

// A cursor opened for appending, with the field positions looked up once.
class Appender {
 public:
  Appender(engine::Database& db, const std::string& table) {
    engine::OpenOptions o;
    o.naturalOrder = true;
    cursor_ = db.openTable(table, o);
  }
  int field(const char* name) const {
    int i = cursor_->fieldIndex(name);
    // A missing field stops the run with its name, instead of handing a negative position to the
    // cursor.
    if (i < 0) throw std::runtime_error(std::string("The table ") + cursor_->tableName() + " has no field " + name);
    return i;
  }
  void insert() { cursor_->append(); }
  // Looks the name up at each call; the loops over requests, notes and changes use setAt with
  // positions they already have.
  void set(const char* name, const Value& v) { cursor_->setValue(field(name), v); }
  void setAt(int i, const Value& v) { cursor_->setValue(i, v); }
  void post() { cursor_->post(); }
  Cursor& cursor() { return *cursor_; }

 private:
  std::unique_ptr<Cursor> cursor_;
};

// Runs body for rows [0, count) in transactions of `batch` rows.
void inBatches(engine::Database& db, std::size_t count, std::size_t batch, const std::function<void(std::size_t)>& body) {
  // A throw from body, a stop included, undoes the current batch and goes on to the caller, while
  // earlier batches stay committed. With 45000 rows and a batch of 20000 the transactions hold
  // 20000, 20000 and 5000 rows. batch must not be 0, or start would not advance.
  for (std::size_t start = 0; start < count; start += batch) {
    db.startTransaction();
    try {
      for (std::size_t i = start; i < std::min(count, start + batch); ++i) {
        checkStop();
        body(i);
      }
      db.commit();
    } catch (...) {
      // Tested first because the error can come from commit, when a transaction need not be open
      // any more.
      if (db.inTransaction()) db.rollback();
      throw;
    }
  }
}

Value orBlank(const std::string& s) { return s.empty() ? Value() : Value(s); }

// ---- dates -----------------------------------------------------------------------

// Calendar date of a day serial (days since 30 December 1899), as yyyy-mm-dd.
std::string isoDate(double serial) {
  // 25569 is the serial of 1 January 1970. Years are counted from March, which puts the leap day
  // at their end. Serial 46000 gives z = 739899, era 5, doe 9414, yoe 25, doy 283 and mp 9, so day
  // 9, month 12, year 2025: 2025-12-09.
  long z = static_cast<long>(std::floor(serial)) - 25569 + 719468;  // days since 0000-03-01
  // An era is 400 years, or 146097 days. Integer division cuts towards zero, so a negative z is
  // moved down first to land in the era below.
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  long d = doy - (153 * mp + 2) / 5 + 1;
  long m = mp < 10 ? mp + 3 : mp - 9;
  // January and February end the year that began in March, so their calendar year is one higher.
  if (m <= 2) ++y;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld", y, m, d);
  return buf;
}

// A time during working hours (8:00 to 18:00) of the day of serial x, keeping
// the order of times within the day.
double workingTime(double x) {
  // Squeezes 24 hours into ten: a fraction of 0.5 becomes 8 + 5, or 13:00. The fraction is below
  // 1, so the result stays on its day and the order across days is kept too.
  double day = std::floor(x);
  return day + (8.0 + 10.0 * (x - day)) / 24.0;
}

// ---- change text -----------------------------------------------------------------

// The text of a field value as the change log writes it.
std::string fieldText(const engine::FieldDef& f, const Value& v) {
  // An empty result means no value, and changeText writes no line for it. Null, a date of 0 and a
  // text of blanks all give it, so a change from one to another is not listed.
  if (v.isNull()) return {};
  char buf[64];
  switch (f.type) {
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
      if (v.asFloat() == 0) return {};
      // Dates are logged as the bare serial, such as 46000.5. Fifteen digits leave ten after the
      // point for a five-digit day, much finer than a second.
      std::snprintf(buf, sizeof buf, "%.15g", v.asFloat());
      return buf;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
      std::snprintf(buf, sizeof buf, "%.15g", v.asFloat());
      return buf;
    case FieldType::Logical:
      return v.asBool() ? "True" : "False";
    default: {
      std::string s = v.asString();
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
      return s;
    }
  }
}

bool isScalar(FieldType t) {
  // Memos get sections of their own in changeText. Binary and AutoInc fields fit neither branch
  // there, so they leave no trace in the text.
  return t != FieldType::Memo && t != FieldType::Binary && t != FieldType::AutoInc;
}

int lineCount(const std::string& s) { return 1 + static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// "_UPDATED" and "_UPDATED_BY" are never listed; neither are the marker
// references, which the demo sets without a save of their own.
bool neverListed(const std::string& name) {
  for (const char* n : {"_UPDATED", "_UPDATED_BY", "_Discuss_Cmt", "_Flag_Cmt", "_Check_Cmt"})
    if (name == n) return true;
  return false;
}

// The change text of one save: the edit section with the changed scalar
// fields, then one section per changed memo. The demo only ever fills empty
// memos, whose difference is the whole new text ("Inf=-1,-1,...").
std::string changeText(const std::string& section, const TableDef& def, const std::vector<Value>* before,
                       const std::vector<Value>& after) {
  // Without a before row each field is compared with empty text, so a creation lists new values
  // alone, as .2 lines. A status going from New to In Progress gives _STATUS.1=New and
  // _STATUS.2=In Progress under [Log.Edits]. Both rows must hold one value per field of def, in
  // its order.
  std::string edits, memos;
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const auto& f = def.fields[i];
    if (neverListed(f.name)) continue;
    const std::string o = before ? fieldText(f, (*before)[i]) : std::string();
    const std::string n = fieldText(f, after[i]);
    if (o == n) continue;
    if (isScalar(f.type)) {
      // Written with the first changed field, so a save without scalar changes has no Edits
      // section.
      if (edits.empty()) edits = "[" + section + ".Edits]";
      if (!o.empty()) edits += "\r\n" + f.name + ".1=" + o;
      if (!n.empty()) edits += "\r\n" + f.name + ".2=" + n;
    } else if (f.type == FieldType::Memo && o.empty()) {
      if (!edits.empty() || !memos.empty()) memos += "\r\n";
      // The number in the Inf line counts the lines of the new text: a one-line note gives
      // Inf=-1,-1,,,,1,, and then the note itself.
      memos += "[" + section + "." + f.name + "]\r\nInf=-1,-1,,,," + std::to_string(lineCount(n)) + ",,\r\n" + n;
    }
  }
  return edits + memos;
}

// ---- demo texts --------------------------------------------------------------------

const std::vector<std::string> kThings = {
    "Invoice export", "Login page",       "Label printer",     "Nightly backup",   "Search index",
    "Order form",     "Stock report",     "VPN connection",    "Mail relay",       "Scanner app",
    "Payroll run",    "Customer portal",  "Price list import", "Sales dashboard",  "Shipping labels",
    "Time sheets",    "Password reset",   "Credit check",      "Delivery notes",   "Returns screen"};
const std::vector<std::string> kSymptoms = {
    "fails on month end", "is slow after the update", "shows wrong totals", "times out at peak hours",
    "crashes on start",   "rejects valid input",      "loses its settings", "prints blank pages",
    "sends duplicate mails", "hangs at 90%",          "shows old data",     "cuts off long names"};
const std::vector<std::string> kVerbs = {"Update", "Review", "Add a filter to", "Document", "Migrate", "Test",
                                         "Replace", "Speed up", "Translate", "Clean up"};
// Each entry is empty or begins with a space, because makeTitle appends it directly to the title.
const std::vector<std::string> kWhen = {"", " for Q3", " before the release", " for new customers",
                                        " in all branches", " for the audit"};
const std::vector<std::string> kQuestions = {"How do we", "Can we", "Who decides how to", "Should we"};
const std::vector<std::string> kDescriptionSentences = {
    "Reported by the customer after the last update.",
    "Steps: open the screen, choose a date range and press Export.",
    "Expected: every order of the period is listed once.",
    "It happens on two of the three workstations in the branch.",
    "The log shows a timeout while the nightly import is still running.",
    "Agreed in the weekly meeting; the customer is waiting for it.",
    "Screenshots are on the shared drive under the request number.",
    "Only users with the new profile are affected.",
    "Needs a short note to the support team once it is done.",
    "The old behaviour was documented in the handbook; check it first.",
    "Please keep the current layout; users know it well.",
    "The same request came in from a second customer."};
const std::vector<std::string> kNotes = {
    "Called the customer; they can reproduce it every morning.",
    "Looked into the logs: the job starts before the import ends.",
    "Waiting for the vendor's answer.",
    "Fixed on the test system, needs a check by the owner.",
    "Moved to next week, the team is on the release.",
    "Please give an estimate before Friday.",
    "Same problem seen at a second site.",
    "Workaround sent: restart the service after the import.",
    "Discussed in the weekly meeting; keep the priority.",
    "Test passed on all three printers.",
    "Customer confirmed the numbers look right now.",
    "Added the missing field to the export definition."};
const std::vector<std::string> kDiscussNotes = {"Should we split this into two requests?",
                                                "Is this still needed after the migration?",
                                                "Which release should this go into?"};
const std::vector<std::string> kFlagNotes = {"Please review before the release meeting.",
                                             "Needs your sign-off for the customer.",
                                             "Can you take this over while I am away?"};
const std::vector<std::string> kResolutions = {
    "Fixed in the nightly build; verified by the customer.",
    "Configuration changed on the server; no code change needed.",
    "Documented the procedure and trained the team.",
    "Replaced the faulty part; tested for a week.",
    "Changed the import order so the export waits for it.",
    "Answered by mail; nothing to change."};

// ---- the demo model ----------------------------------------------------------------

struct Request {
  // Counts from 1, so the request stands at id - 1 in requests_.
  int id = 0;
  double open = 0;
  double close = 0;  // 0 while open
  // Positions in the user list, -1 for nobody. A closed request has a closer in every case, an
  // open one when closerFromStart is set.
  int author = 0, owner = -1, coOwner = -1, closer = -1;
  bool closerFromStart = false;
  // status is the one the request ends with, workingStatus the one it had before closing. For an
  // open request they are equal.
  int status = 0, workingStatus = 0;
  double statusTime = 0;  // when the status left "New"; 0: never (before closing)
  // Positions in kExtStatuses; they stay -1 when the request has no customer.
  int extInitial = -1, extFinal = -1;
  // Positions in the starter lists, -1 for no value.
  int priority = -1, customer = -1, project = -1, product = -1, reqType = 0;
  // At most one of target and targetDate is set.
  int target = -1;
  double targetDate = 0;  // a target given as a date
  double nextAction = 0;
  double est = 0, act = 0;
  int approver = -1;
  std::string extRef, intRef, title, description, resolution;
  // Comment ids of the two marked notes. Ids are negative, so 0 can mean none.
  int discussCmt = 0, flagCmt = 0;
  bool closed() const { return close != 0; }
};

struct Note {
  int request = 0;  // index into the requests
  // -1 for the oldest note of the request, -2 for the next, and so on.
  int commentId = 0;
  double date = 0;
  int author = 0;
  // 0 for a plain note, 1 for the one discussCmt refers to, 100 for the one flagCmt refers to.
  int type = 0;
  std::string text;
  // User ids, one per line; filled for flagged notes.
  std::string recipients;
};

struct Relation {
  // A link takes two of these rows, one from each side: relation 2 says that other is a child of
  // id, 1 that it is the parent, 0 that they are peers.
  int id = 0, relation = 0, other = 0;
  // The date and the user go to the change log; write() does not put them in the LogRel row.
  double date = 0;
  int user = 0;
};

// The states of a request that the change log tells apart: as reported, after leaving New, and as
// stored in Log. logValues builds a row for each, and the difference between two neighbours
// becomes one entry.
enum class Stage { Created, Working, Final };

class Demo {
 public:
  // Everything happens before the start of the day of `now`, so that runs on
  // one day give the same rows.
  Demo(const std::vector<StarterUser>& users, int n, double now) : users_(users), n_(n), now_(std::floor(now)) {
    // ownerWeights_ runs parallel to users, so a drawn position is a user position; an id missing
    // from kUsers gets 0. The list needs a user outside Guest and a weight above 0, or the draws
    // would divide by 0.
    for (std::size_t i = 0; i < users.size(); ++i) {
      int w = 0;
      for (const auto& s : kUsers)
        if (s.id == users[i].id) w = s.ownerWeight;
      ownerWeights_.push_back(w);
      if (users[i].group != "Guest") workers_.push_back(static_cast<int>(i));
      if (users[i].group == "Admin" || users[i].group == "System") approvers_.push_back(static_cast<int>(i));
    }
  }

  void generate() {
    // The order follows from what each step reads: makeNotes needs the opening and closing dates
    // and stores marker ids in the request, and makeRelations links a request to later ones, so
    // all of them must exist.
    Rng rng(kDemoSeed);
    requests_.reserve(static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i) {
      if (i % 1024 == 0) checkStop();
      requests_.push_back(makeRequest(rng, i));
    }
    for (int i = 0; i < n_; ++i) makeNotes(rng, i);
    makeRelations(rng);
  }

  DemoSummary write(engine::Database& db) {
    // The rows go out in their final state first, then the history is replayed into LogChg.
    // Commits are per batch, so a stop partway leaves earlier tables and batches written.
    const TableInfo& logT = *findTable("Log");
    const TableInfo& cmtT = *findTable("LogCmt");
    const TableInfo& relT = *findTable("LogRel");
    Appender log(db, "Log"), cmt(db, "LogCmt"), rel(db, "LogRel"), chg(db, "LogChg");
    constexpr std::size_t kBatch = 20000;
    DemoSummary sum;

    inBatches(db, requests_.size(), kBatch, [&](std::size_t i) {
      auto v = logValues(requests_[i], Stage::Final);
      log.insert();
      // The values lie in the order of the table definition and their index is used as the
      // cursor's field position, so the table must have its fields in that same order. Nulls are
      // not set at all.
      for (std::size_t f = 0; f < v.size(); ++f)
        if (!v[f].isNull()) log.setAt(static_cast<int>(f), v[f]);
      log.post();
      if (requests_[i].closed()) ++sum.closed;
    });
    sum.requests = static_cast<std::int64_t>(requests_.size());

    inBatches(db, notes_.size(), kBatch, [&](std::size_t i) {
      auto v = noteValues(cmtT.def, notes_[i]);
      cmt.insert();
      for (std::size_t f = 0; f < v.size(); ++f)
        if (!v[f].isNull()) cmt.setAt(static_cast<int>(f), v[f]);
      cmt.post();
    });
    sum.notes = static_cast<std::int64_t>(notes_.size());

    inBatches(db, relations_.size(), kBatch, [&](std::size_t i) {
      rel.insert();
      rel.set("_ID", relations_[i].id);
      rel.set("_Relation", relations_[i].relation);
      rel.set("_OTHER_ID", relations_[i].other);
      rel.post();
    });
    // link() adds two rows for each link.
    sum.links = static_cast<std::int64_t>(relations_.size() / 2);

    // The change log in the order the changes happened.
    struct Event {
      double t;
      int kind;  // 0 created, 1 status, 2 closed, 3 note, 4 relation row
      int ref;
    };
    std::vector<Event> events;
    // Room for the most there can be: three events per request, one per note and one per relation
    // row.
    events.reserve(requests_.size() * 3 + notes_.size() + relations_.size());
    for (std::size_t i = 0; i < requests_.size(); ++i) {
      const auto& r = requests_[i];
      events.push_back({r.open, 0, static_cast<int>(i)});
      if (r.statusTime != 0) events.push_back({r.statusTime, 1, static_cast<int>(i)});
      if (r.closed()) events.push_back({r.close, 2, static_cast<int>(i)});
    }
    for (std::size_t i = 0; i < notes_.size(); ++i) events.push_back({notes_[i].date, 3, static_cast<int>(i)});
    for (std::size_t i = 0; i < relations_.size(); ++i) events.push_back({relations_[i].date, 4, static_cast<int>(i)});
    // Stable, so that events of the same time keep the order they were added in: creation, status
    // change, closing, then notes and links. Otherwise a change could be logged ahead of the
    // creation it builds on.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.t < b.t; });

    const int fId = chg.field("_ID"), fUpd = chg.field("_UPDATED"), fBy = chg.field("_UPDATED_BY"),
              fInfo = chg.field("_Change_Info");
    inBatches(db, events.size(), kBatch, [&](std::size_t i) {
      const Event& e = events[i];
      int id = 0, user = 0;
      std::string text;
      switch (e.kind) {
        case 0: {
          const auto& r = requests_[static_cast<std::size_t>(e.ref)];
          id = r.id;
          user = r.author;
          text = changeText("Log", logT.def, nullptr, logValues(r, Stage::Created));
          break;
        }
        case 1: {
          const auto& r = requests_[static_cast<std::size_t>(e.ref)];
          id = r.id;
          // The same choice as for _UPDATED_BY in logValues. The two have to agree, or the log
          // would name someone else than the request's row.
          user = r.owner >= 0 ? r.owner : r.author;
          auto before = logValues(r, Stage::Created);
          text = changeText("Log", logT.def, &before, logValues(r, Stage::Working));
          break;
        }
        case 2: {
          const auto& r = requests_[static_cast<std::size_t>(e.ref)];
          id = r.id;
          user = r.closer;
          // A request closed straight from New had no status event. Its Working row still says
          // New, so this entry then shows the whole step.
          auto before = logValues(r, Stage::Working);
          text = changeText("Log", logT.def, &before, logValues(r, Stage::Final));
          break;
        }
        case 3: {
          const auto& nt = notes_[static_cast<std::size_t>(e.ref)];
          id = requests_[static_cast<std::size_t>(nt.request)].id;
          user = nt.author;
          text = changeText("LogCmt", cmtT.def, nullptr, noteValues(cmtT.def, nt));
          break;
        }
        default: {
          const auto& rl = relations_[static_cast<std::size_t>(e.ref)];
          id = rl.id;
          user = rl.user;
          // Fields left null give empty text, so the entry lists just the three set here.
          std::vector<Value> v(relT.def.fields.size());
          v[static_cast<std::size_t>(relT.def.fieldIndex("_ID"))] = Value(rl.id);
          v[static_cast<std::size_t>(relT.def.fieldIndex("_Relation"))] = Value(rl.relation);
          v[static_cast<std::size_t>(relT.def.fieldIndex("_OTHER_ID"))] = Value(rl.other);
          text = changeText("LogRel", relT.def, nullptr, v);
          break;
        }
      }
      chg.insert();
      chg.setAt(fId, id);
      chg.setAt(fUpd, e.t);
      chg.setAt(fBy, users_[static_cast<std::size_t>(user)].id);
      chg.setAt(fInfo, orBlank(text));
      chg.post();
    });
    sum.changes = static_cast<std::int64_t>(events.size());
    return sum;
  }

 private:
  int pickWorker(Rng& rng) { return rng.pick(workers_); }
  int pickOwner(Rng& rng) { return rng.weighted(ownerWeights_); }

  Request makeRequest(Rng& rng, int i) {
    Request r;
    r.id = i + 1;
    // Opened over the last three years, in the order of their numbers.
    const double span = 3 * 365.0;
    // Each request has its own slot in the 1095 days: with n = 1095, request i falls on day i of
    // the span, at a random moment. The cap keeps the opening a minute or more before now_, which
    // leaves room for a closing after it.
    r.open = std::min(workingTime(now_ - span + span * (i + rng.real()) / n_), now_ - 1.0 / 1440);
    r.reqType = rng.weighted({30, 28, 12, 15, 8, 7});
    r.author = pickWorker(rng);
    if (rng.chance(0.97)) r.owner = pickOwner(rng);
    if (rng.chance(0.3)) {
      r.coOwner = pickOwner(rng);
      // A co-owner who is the owner as well is dropped, so fewer than 30 in 100 requests have one.
      if (r.coOwner == r.owner) r.coOwner = -1;
    }
    r.priority = rng.chance(0.02) ? -1 : rng.weighted({6, 20, 44, 22, 8});
    if (rng.chance(0.6)) r.customer = rng.below(kCompanies.size() - 1);  // not the inactive one
    if (rng.chance(0.75)) r.project = rng.weighted({14, 12, 12, 10, 8, 14, 12, 3});
    if (rng.chance(0.8)) r.product = rng.below(kProducts.size() - 1);
    // Old requests are more often closed: about a third overall.
    const double age = (now_ - r.open) / span;
    // The square root averages 2/3 over evenly spread ages, and half of that is the third named
    // above. A request from the start of the span closes with a chance of 0.5, one a quarter as
    // old with 0.25.
    const bool closed = rng.chance(0.5 * std::sqrt(std::max(0.0, age)));
    if (closed) {
      // An exponential draw with a mean of 20 days: real() = 0.5 gives 0.693 * 20 + 0.05, about
      // 13.9 days.
      double days = std::min(-std::log(1 - rng.real()) * 20.0 + 0.05, now_ - r.open - 1.0 / 1440);
      // workingTime can move a moment to before the opening. Opened at 15:00 and closed 0.05 days
      // later, 16:12 turns into 14:45, so the result is raised to a minute after the opening.
      r.close = std::max(r.open + 1.0 / 1440, std::min(workingTime(r.open + days), now_ - 1.0 / 1440));
      if (r.close <= r.open) r.close = r.open + 1.0 / 1440;
    }
    // Statuses.
    if (closed) {
      r.status = kFirstClosing + rng.weighted({80, 12, 8});
      r.workingStatus = rng.chance(0.6) ? kStatusInProgress : kStatusNew;
      // From 10 to 60 in 100 of the way to the closing, so that the status change sorts between
      // the other two events.
      if (r.workingStatus != kStatusNew) r.statusTime = r.open + (r.close - r.open) * (0.1 + 0.5 * rng.real());
    } else {
      r.status = rng.weighted({15, 25, 35, 10, 15});
      r.workingStatus = r.status;
      if (r.status != kStatusNew) r.statusTime = r.open + (now_ - r.open) * (0.05 + 0.6 * rng.real());
    }
    if (r.statusTime != 0) r.statusTime = std::min(r.statusTime, closed ? r.close : now_);
    // The person responsible for closure: always for closed requests, often
    // named in advance for open ones.
    r.closerFromStart = rng.chance(0.35);
    if (closed || r.closerFromStart) {
      // A request without an owner takes the draw as well, so a closer is found either way.
      r.closer = (r.owner >= 0 && rng.chance(0.75)) ? r.owner : pickOwner(rng);
    }
    if (r.customer >= 0) {
      r.extInitial = rng.below(4);
      // Closed counts as delivered to the customer, Cancelled and Duplicate as declined. An open
      // request keeps its first value, so no change is logged.
      r.extFinal = closed ? (r.status == kFirstClosing ? kExtDelivered : kExtDeclined) : r.extInitial;
      if (rng.chance(0.5)) r.extRef = "CR-" + std::to_string(10000 + rng.below(90000));
    }
    if (r.reqType == kTypeChangeOrder) r.intRef = "CO-" + std::to_string(1000 + rng.below(9000));
    // Targets: a release (some without a date), a date, or none; next action
    // dates around today for open requests.
    const double t = rng.real();
    // Of 100 requests about 45 aim at a release, 25 at a date 7 to 120 days after opening, and 30
    // at nothing.
    if (t < 0.45) {
      r.target = rng.weighted({20, 30, 20, 10, 20});
    } else if (t < 0.7) {
      r.targetDate = std::floor(r.open) + rng.between(7, 120);
    }
    // From 20 days back to 40 ahead, so some of these dates are already past.
    if (!closed && rng.chance(0.55)) r.nextAction = std::floor(now_) + rng.between(-20, 40);
    if (closed && rng.chance(0.1)) r.nextAction = std::floor(r.open) + rng.between(1, 10);
    if (rng.chance(0.7)) {
      static const std::vector<double> efforts = {0.5, 1, 2, 3, 4, 6, 8, 12, 16, 24, 40, 80};
      r.est = rng.pick(efforts);
      // Doubling, rounding and halving gives steps of 0.5. With est = 4 and real() = 0.5 it is 4 *
      // 1.15 = 4.6, doubled 9.2, rounded 9, so 4.5. An open request can come out at 0, which
      // logValues leaves blank.
      if (closed) r.act = std::max(0.5, std::round(r.est * (0.5 + 1.3 * rng.real()) * 2) / 2);
      else if (r.status == kStatusInProgress || r.status == 4) r.act = std::round(r.est * rng.real() * 2) / 2;
    }
    // pick would divide by 0 on an empty list, hence the first test.
    if (!approvers_.empty() && rng.chance(0.15)) r.approver = rng.pick(approvers_);
    r.title = makeTitle(rng, r.reqType);
    r.description = makeSentences(rng, kDescriptionSentences, 1 + rng.below(3));
    if (closed) r.resolution = r.status == kFirstClosing ? rng.pick(kResolutions)
                                                         : (r.status == 6 ? "Cancelled: no longer needed."
                                                                          : "Duplicate of an earlier request.");
    return r;
  }

  std::string makeTitle(Rng& rng, int type) {
    std::string s;
    if (type == kTypeProblem) s = rng.pick(kThings) + " " + rng.pick(kSymptoms);
    else if (type == 4) s = rng.pick(kQuestions) + " " + lower(rng.pick(kVerbs)) + " the " + lower(rng.pick(kThings)) + "?";
    else s = rng.pick(kVerbs) + " the " + lower(rng.pick(kThings)) + rng.pick(kWhen);
    // The cut counts bytes, so the title texts have to stay plain ASCII to be cut between
    // characters.
    if (s.size() > static_cast<std::size_t>(width::Title)) s.resize(width::Title);
    return s;
  }

  std::string makeSentences(Rng& rng, const std::vector<std::string>& pool, int count) {
    std::string s;
    int first = rng.below(pool.size());
    for (int k = 0; k < count; ++k) {
      if (k) s += " ";
      // Steps by 5 through the pool: with 12 sentences and first = 10 it takes 10, 3 and 8. None
      // repeats while the pool size shares no factor with 5; with ten entries the third sentence
      // would be the first again.
      s += pool[static_cast<std::size_t>((first + k * 5) % static_cast<int>(pool.size()))];
    }
    return s;
  }

  void makeNotes(Rng& rng, int index) {
    Request& r = requests_[static_cast<std::size_t>(index)];
    // Zero to five notes by weight and one more in a tenth of the cases, so six at most.
    const int count = rng.weighted({30, 30, 20, 12, 5, 3}) + (rng.chance(0.1) ? 1 : 0);
    const double end = r.closed() ? r.close : now_;
    std::vector<double> times;
    for (int k = 0; k < count; ++k) times.push_back(r.open + (end - r.open) * rng.real());
    // Sorted before the ids are handed out, so that -1 is the oldest note.
    std::sort(times.begin(), times.end());
    const std::size_t firstNote = notes_.size();
    for (int k = 0; k < count; ++k) {
      Note nt;
      nt.request = index;
      nt.commentId = -(k + 1);
      // At least a second after the opening, so that the note follows the creation in the change
      // log.
      nt.date = std::max(times[static_cast<std::size_t>(k)], r.open + 1.0 / 86400);
      // Repeated entries serve as weights: with an owner and a co-owner the list has five entries,
      // two of them the owner.
      std::vector<int> who = {r.author};
      if (r.owner >= 0) who.insert(who.end(), {r.owner, r.owner});
      if (r.coOwner >= 0) who.push_back(r.coOwner);
      who.push_back(pickWorker(rng));
      nt.author = rng.pick(who);
      nt.text = rng.pick(kNotes);
      notes_.push_back(std::move(nt));
    }
    // Markers go on open requests. Leaving here also guards notes_.back() and below(count), which
    // need a note of this request.
    if (count == 0 || r.closed()) return;
    if (rng.chance(0.06)) {
      // The newest note, as this request's notes were just added in date order.
      Note& d = notes_.back();
      d.type = 1;
      d.text = rng.pick(kDiscussNotes);
      r.discussCmt = d.commentId;
    }
    if (rng.chance(0.05)) {
      Note& f = notes_[firstNote + static_cast<std::size_t>(rng.below(static_cast<std::size_t>(count)))];
      // The note already chosen for discussion is left alone, so no note carries both marks.
      if (f.type == 0) {
        f.type = 100;
        f.text = rng.pick(kFlagNotes);
        int a = pickWorker(rng), b = pickWorker(rng);
        f.recipients = users_[static_cast<std::size_t>(a)].id;
        // A person drawn twice is named once.
        if (b != a) f.recipients += "\n" + users_[static_cast<std::size_t>(b)].id;
        r.flagCmt = f.commentId;
      }
    }
  }

  // Parent and child links within groups of nearby requests (a closed parent
  // only has closed children, since a request cannot close while a child is
  // open), and some peer links.
  void makeRelations(Rng& rng) {
    // One parent at most for each request. Children also come later in requests_ than their
    // parent, so parent links cannot form a cycle.
    std::vector<char> hasParent(requests_.size(), 0);
    std::set<std::pair<int, int>> peers;
    auto link = [&](int a, int rel, int b, int back) {
      const auto& ra = requests_[static_cast<std::size_t>(a)];
      const auto& rb = requests_[static_cast<std::size_t>(b)];
      // A minute after the later of the two was opened, so both exist by then; the reverse row
      // follows a second later. a and b are positions in requests_, while the rows hold ids.
      double when = std::max(ra.open, rb.open) + 1.0 / 1440;
      if (when > now_) when = now_;
      int user = ra.owner >= 0 ? ra.owner : ra.author;
      relations_.push_back({ra.id, rel, rb.id, when, user});
      relations_.push_back({rb.id, back, ra.id, when + 1.0 / 86400, user});
    };
    for (int i = 0; i < n_; ++i) {
      if (rng.chance(0.08)) {
        int want = 1 + rng.below(4);
        // The limit on tries ends the search where too few requests fit, as near the end of the
        // list or under a closed parent.
        for (int tries = 0; tries < 12 && want > 0; ++tries) {
          int j = i + 1 + rng.below(60);
          if (j >= n_ || hasParent[static_cast<std::size_t>(j)]) continue;
          if (requests_[static_cast<std::size_t>(i)].closed() && !requests_[static_cast<std::size_t>(j)].closed())
            continue;
          hasParent[static_cast<std::size_t>(j)] = 1;
          link(i, 2, j, 1);  // j is a child of i
          --want;
        }
      }
      if (i > 0 && rng.chance(0.03)) {
        // From 1 to 200 places back, held at the first request: i = 5 with a draw of 10 gives -6
        // and so 0.
        int j = std::max(0, i - 1 - rng.below(200));
        if (j != i && peers.insert({j, i}).second) link(i, 0, j, 0);
      }
    }
  }

  std::vector<Value> logValues(const Request& r, Stage stage) const {
    // Starts with nulls; what is not set below stays out of both the table row and the change
    // text.
    std::vector<Value> v(logDef_.fields.size());
    // at() throws for a name the definition lacks, so a renamed field fails at once.
    auto set = [&](const char* name, const Value& x) { v[logPos_.at(name)] = x; };
    auto person = [&](int u) { return u >= 0 ? Value(users_[static_cast<std::size_t>(u)].id) : Value(); };
    const bool final = stage == Stage::Final;
    set("_ID", r.id);
    set("_Title", r.title);
    set("_AUTHOR", person(r.author));
    set("_OWNER", person(r.owner));
    set("_CO_OWNER", person(r.coOwner));
    // Named at creation if known in advance, otherwise first seen in the closing entry.
    if (final || r.closerFromStart) set("_CLOSED_BY", person(r.closer));
    set("_STATUS", kStatuses[static_cast<std::size_t>(final ? r.status : stage == Stage::Working ? r.workingStatus : kStatusNew)].name);
    if (r.extInitial >= 0) set("_Ext_Status", kExtStatuses[static_cast<std::size_t>(final ? r.extFinal : r.extInitial)].value);
    if (r.priority >= 0) set("_PRIORITY", kPriorities[static_cast<std::size_t>(r.priority)].value);
    if (r.customer >= 0) set("_Customer", kCompanies[static_cast<std::size_t>(r.customer)].name);
    if (r.project >= 0) set("_Project", kProjects[static_cast<std::size_t>(r.project)].name);
    if (r.product >= 0) set("_Product", kProducts[static_cast<std::size_t>(r.product)].value);
    set("_Req_Type", kReqTypes[static_cast<std::size_t>(r.reqType)].value);
    if (r.target >= 0) set("_Target", kTargets[static_cast<std::size_t>(r.target)].name);
    if (r.targetDate != 0) {
      set("_Target", isoDate(r.targetDate));
      set("_Target_Date", r.targetDate);
    }
    set("_OPEN_DATE", r.open);
    set("_CREATE_DATE", r.open);
    if (final && r.closed()) set("_CLOSE_DATE", r.close);
    // Follows the last change up to this stage: creation, then status, then closing. Notes and
    // links do not move it.
    double updated = r.open;
    int updatedBy = r.author;
    if (stage != Stage::Created && r.statusTime != 0) {
      updated = r.statusTime;
      updatedBy = r.owner >= 0 ? r.owner : r.author;
    }
    if (final && r.closed()) {
      updated = r.close;
      updatedBy = r.closer;
    }
    set("_UPDATED", updated);
    set("_UPDATED_BY", person(updatedBy));
    set("_DESCRIPTION", r.description);
    set("_DESC_AUTHOR", person(r.author));
    set("_DESC_DATE", r.open);
    if (final && r.closed()) {
      set("_Resolution", r.resolution);
      set("_RES_AUTHOR", person(r.closer));
      set("_RES_UPDATE", r.close);
    }
    if (r.nextAction != 0) set("_Nxt_Action", r.nextAction);
    if (r.approver >= 0) {
      set("_Approved", 1);
      set("_Approve_By", person(r.approver));
    }
    if (r.est != 0) set("_Est_Effort", r.est);
    // An open request has no closing entry, so its effort has to appear at Working to be logged.
    // For a closed one it comes with the closing.
    if (r.act != 0 && (final || (stage == Stage::Working && !r.closed()))) set("_Act_Effort", r.act);
    if (!r.extRef.empty()) set("_Ext_Ref_ID", r.extRef);
    if (!r.intRef.empty()) set("_Int_Ref_ID", r.intRef);
    if (final && r.discussCmt != 0) set("_Discuss_Cmt", r.discussCmt);
    if (final && r.flagCmt != 0) set("_Flag_Cmt", r.flagCmt);
    return v;
  }

  std::vector<Value> noteValues(const TableDef& def, const Note& nt) const {
    // The positions used below come from LogCmt, so def must be that table's definition.
    std::vector<Value> v(def.fields.size());
    auto set = [&](const char* name, const Value& x) { v[cmtPos_.at(name)] = x; };
    set("_ID", requests_[static_cast<std::size_t>(nt.request)].id);
    set("_COMMENT_ID", nt.commentId);
    set("_Comment_Date", nt.date);
    set("_UPDATED_BY", users_[static_cast<std::size_t>(nt.author)].id);
    set("_Comments", nt.text);
    set("_Comment_Type", nt.type);
    if (!nt.recipients.empty()) set("_Recipients", nt.recipients);
    return v;
  }

  // Field positions by name, looked up once.
  static std::map<std::string, std::size_t> positions(const TableDef& def) {
    std::map<std::string, std::size_t> m;
    for (std::size_t i = 0; i < def.fields.size(); ++i) m[def.fields[i].name] = i;
    return m;
  }

  // Declared ahead of logPos_, which is built from it: members are initialised in the order of
  // their declaration.
  const TableDef& logDef_ = findTable("Log")->def;
  const std::map<std::string, std::size_t> logPos_ = positions(logDef_);
  const std::map<std::string, std::size_t> cmtPos_ = positions(findTable("LogCmt")->def);
  // A reference, so the caller's list has to outlive this object.
  const std::vector<StarterUser>& users_;
  const int n_;
  const double now_;
  // The first holds one weight per user, the other two hold positions in users_.
  std::vector<int> ownerWeights_, workers_, approvers_;
  std::vector<Request> requests_;
  std::vector<Note> notes_;
  std::vector<Relation> relations_;
};

}  // namespace

// A type that a signal handler may set. Setting it has no effect until the next checkStop, which
// then throws.
volatile std::sig_atomic_t stopRequested = 0;

void checkStop() {
  if (stopRequested) throw std::runtime_error("interrupted");
}

std::vector<StarterUser> starterUsers(bool demoPasswords) {
  // sodium_init returns 1 when it has run before, so a negative result alone is an error and
  // hashPassword can call it again.
  if (sodium_init() < 0) throw std::runtime_error("The password library cannot be initialised");
  // The passwords in this list are plain text; writeStarterValues stores them hashed. Without
  // demoPasswords each call draws new ones, so a second call does not give those already stored.
  std::vector<StarterUser> out;
  for (const auto& u : kUsers)
    out.push_back({u.id, u.first, u.last, u.group, demoPasswords ? "kesta-" + lower(u.id) : randomPassword()});
  return out;
}

std::string hashPassword(const std::string& password) {
  if (sodium_init() < 0) throw std::runtime_error("The password library cannot be initialised");
  // The result is text that ends in a zero and carries its own salt and limits, so hashing the
  // same password twice gives two different strings.
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("Out of memory while hashing a password");
  return out;
}

void writeStarterValues(engine::Database& lookups, const std::vector<StarterUser>& users, double now) {
  auto fill = [&](const char* table, std::size_t count, const std::function<void(Appender&, std::size_t)>& row) {
    Appender a(lookups, table);
    // count + 1 puts the whole table into one transaction, so an error or a stop undoes this table
    // and leaves those filled before. It also keeps the batch above 0 for an empty list.
    inBatches(lookups, count, count + 1, [&](std::size_t i) {
      a.insert();
      row(a, i);
      a.post();
    });
  };
  fill("People", users.size(), [&](Appender& a, std::size_t i) {
    const auto& u = users[i];
    // Found by id in kUsers; a user not listed there gets a blank project.
    std::string project;
    for (const auto& s : kUsers)
      if (s.id == u.id) project = s.project;
    a.set("_User_ID", u.id);
    a.set("_First_Name", u.firstName);
    a.set("_Last_Name", u.lastName);
    a.set("_Email", lower(u.id) + "@example.com");
    a.set("_Perm", u.group);
    a.set("_Default_Project", orBlank(project));
    a.set("_INACTIVE", 0);
    a.set("_Password", hashPassword(u.password));
    a.set("_Profile_Type", 1);
  });
  fill("Status", kStatuses.size(), [&](Appender& a, std::size_t i) {
    a.set("_Status", kStatuses[i].name);
    a.set("_Action", kStatuses[i].closes);
    a.set("_Description", kStatuses[i].description);
    a.set("_INACTIVE", kStatuses[i].inactive ? 1 : 0);
  });
  auto simple = [&](const char* table, const char* field, const std::vector<Simple>& values) {
    fill(table, values.size(), [&](Appender& a, std::size_t i) {
      a.set(field, values[i].value);
      a.set("_Description", values[i].description);
      a.set("_INACTIVE", values[i].inactive ? 1 : 0);
    });
  };
  simple("ExtStat", "_Ext_Status", kExtStatuses);
  simple("Priority", "_Priority", kPriorities);
  simple("Product", "_Product", kProducts);
  simple("ReqType", "_Req_Type", kReqTypes);
  fill("Company", kCompanies.size(), [&](Appender& a, std::size_t i) {
    a.set("_Company", kCompanies[i].name);
    a.set("_Contact", kCompanies[i].contact);
    a.set("_Phone", kCompanies[i].phone);
    a.set("_INACTIVE", kCompanies[i].inactive ? 1 : 0);
  });
  fill("Project", kProjects.size(), [&](Appender& a, std::size_t i) {
    a.set("_Project", kProjects[i].name);
    a.set("_Description", kProjects[i].description);
    a.set("_Manager", kProjects[i].manager);
    a.set("_INACTIVE", kProjects[i].inactive ? 1 : 0);
  });
  fill("Target", kTargets.size(), [&](Appender& a, std::size_t i) {
    a.set("_Target", kTargets[i].name);
    // Counted from the start of the day: now = 46000.5 and an offset of 30 give 46030. Targets
    // without a date leave the field unset.
    if (kTargets[i].deliveryOffset != kNoDate) a.set("_Delivery_Date", std::floor(now) + kTargets[i].deliveryOffset);
    a.set("_Description", kTargets[i].description);
    a.set("_INACTIVE", kTargets[i].inactive ? 1 : 0);
  });
}

DemoSummary writeDemoRequests(engine::Database& log, const std::vector<StarterUser>& users, int n, double now) {
  // Returns an empty summary before Demo is built, as makeRequest divides by n.
  if (n <= 0) return {};
  Demo demo(users, n, now);
  demo.generate();
  return demo.write(log);
}

double currentDaySerial() {
  // Local time, not UTC. tm_year counts from 1900 and tm_mon from 0, hence the additions below.
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  return engine::daySerial(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
}

}  // namespace kesta::tools
