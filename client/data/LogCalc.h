#pragma once
// LogCalc: the calculation context of one window for its work-request
// tables (`Log` and the filtering copies made from it). Before a `Log` table
// opens, the context adds the calculated fields the table does not store;
// after it opens, the context sets up how the fields are shown; each time
// the table asks for its calculated fields, the context computes them for
// the current record, reading the notes (`LogCmt`), the relationships
// (`LogRel`) and the targets (`Target`) through side tables of its own, so
// that no cursor of the window moves.
//
// Which fields are computed:
// - a printing context (setPrintView(true)) computes all of them;
// - while a table is scanning (beginScan / ScanScope, used by the filtering
//   table), only the fields named for the scan are computed;
// - otherwise a field is computed when it is read: the context makes its
//   tables compute on demand, so reading a record computes nothing, and a
//   grid computes only the fields of the rows it paints. setVisibleOnly(true)
//   further leaves hidden fields empty (for windows that only show a grid).
// Fields that share a lookup are computed together: asking for
// "_Days_LEFT" also fills "_Due_Date", "_Days_Overdue" and "_OVERDUE".
//
// Names: the calculated fields, the stored fields they read and the fields
// of the side tables are named as the client knows them after the field
// renames of the system settings (Names.h).
//
// Target dates: a "_Target" text that begins with a digit and reads as a
// date is that date; any other text is a `Target` value whose
// "_Delivery_Date" is looked up. While a table scans, each value is looked
// up once (a value without a delivery date is remembered as "no date"; a
// value that `Target` does not hold is not remembered); outside a scan the
// cache is emptied before every record, so a changed delivery date shows at
// once. The links and efforts the child-link walk reads are kept the same
// way: once per scan, fresh for every record outside scans; a scan that
// has read many of them one at a time reads the rest in one pass.
//
// The walk through the child links remembers every request it has visited,
// so a cycle of links (two workstations linking at the same moment) cannot
// hang the scan and no request is counted twice. A failure while reading
// the links is shown once as "Cannot Load Relationships" and the other
// fields are computed as usual; the link fields stay empty until the next
// scan, the next binding to a table, or refreshSideTables().

#include "platform/db/TTable.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kesta::client {

// Where the context finds its side tables and the logged-in user.
struct LogCalcSetup {
  // The notes and relationships tables live in the database of the
  // calculated table; the targets in the lookups database.
  QString lookupsDatabase = QStringLiteral("Lookups");
  QString notesTable = QStringLiteral("LogCmt");
  QString relationsTable = QStringLiteral("LogRel");
  QString targetTable = QStringLiteral("Target");
  // The logged-in user's ID ("_Current_User", the "_Flag" recipient test).
  std::function<QString()> currentUser;
  // Opens a side table; true when it is open afterwards. The default opens
  // it directly. TMyAppUtils installs the open-table helper, so that side
  // tables get its recovery and its messages. A failure (false or an
  // error) leaves the fields that need the table empty; the table is tried
  // again after the next binding or refreshSideTables().
  std::function<bool(db::TTable&)> openTable;
};

class LogCalc {
 public:
  struct FieldSpec {
    QString name;
    engine::FieldType type;
    int size;
  };
  // The calculated fields of `Log`, in the order they are added.
  static const std::vector<FieldSpec>& calculatedFields();
  // The stored fields of `Log` that are never offered as columns or filter
  // fields.
  static const QStringList& internalFields();

  explicit LogCalc(LogCalcSetup setup = {});
  ~LogCalc();
  LogCalc(const LogCalc&) = delete;
  LogCalc& operator=(const LogCalc&) = delete;

  // Before the table opens: adds the calculated fields it does not store
  // (they stay with the table object across opens), makes this context its
  // calculation, and hooks the field set-up into its after-open event
  // (ahead of any handler already there). Calling it again is harmless; on
  // an open table it sets up the fields at once (the calculated fields then
  // come with the next open).
  void prepare(db::TTable& log);
  // The context that prepared a table, or nullptr.
  static LogCalc* of(const db::TTable& table);

  // How an open `Log` table shows its fields: calculated fields hidden,
  // text left-aligned and the others right-aligned; every small integer
  // "Yes"/"No" and left-aligned; the internal fields marked internal;
  // "_Target" shown as the text of "_Target_Date" when that is not empty.
  static void setupFields(db::TTable& log);

  // Computes the calculated fields of the table's current record (the
  // table's calculation event calls it).
  void calculate(db::TTable& log);

  // Scans. While `table` scans, only `neededFields` (names, any case) are
  // computed, and the target cache lives for the whole scan. A new scan
  // empties the cache.
  void beginScan(const db::TTable& table, const QStringList& neededFields);
  void endScan();
  bool scanning(const db::TTable& table) const;
  class ScanScope {
   public:
    ScanScope(LogCalc& calc, const db::TTable& table, const QStringList& neededFields) : calc_(calc) {
      calc_.beginScan(table, neededFields);
    }
    ~ScanScope() { calc_.endScan(); }
    ScanScope(const ScanScope&) = delete;
    ScanScope& operator=(const ScanScope&) = delete;

   private:
    LogCalc& calc_;
  };

  void setPrintView(bool on) { printView_ = on; }
  bool printView() const { return printView_; }
  void setVisibleOnly(bool on) { visibleOnly_ = on; }
  bool visibleOnly() const { return visibleOnly_; }

  // Re-reads the side tables (after changes by other workstations) and
  // allows a failed relationship walk to be tried again.
  void refreshSideTables();
  // The side tables (opened on first need; nullptr before).
  db::TTable* notesTable() const { return notes_.get(); }
  db::TTable* targetTable() const { return target_.get(); }
  db::TTable* relationsTable() const { return relations_.get(); }

  // A scan that has read this many link sets (or efforts) one request at a
  // time reads the rest in one pass through the table: one read per request
  // costs far more than a row of a sequential pass.
  void setReadsBeforeBulk(int n) { readsBeforeBulk_ = n; }
  int readsBeforeBulk() const { return readsBeforeBulk_; }

  // How many times `Target` was searched for a value (for tests and
  // benchmarks of the cache).
  int targetLookups() const { return targetLookups_; }

  // The date a "_Target" text stands for when it begins with a digit and
  // reads as a date or date and time (the system's short formats, ISO, and
  // month/day/year); nullopt otherwise. A day serial.
  static std::optional<double> targetTextDate(const QString& text);

 private:
  enum Slot {
    CurrentUser,
    DaysOpen,
    DueDate,
    DaysOverdue,
    DaysLeft,
    Overdue,
    Discuss,
    DiscussBy,
    Flag,
    FlaggedBy,
    FlagNames,
    RemEffort,
    Root,
    Children,
    TotEstEffort,
    TotActEffort,
    TotRemEffort,
    SlotCount
  };
  // Field positions of the table last served; -1 where the table has no
  // such field (or stores it, for the calculated slots).
  struct Binding {
    QPointer<db::TTable> table;
    int fieldCount = -1;
    int slot[SlotCount];
    QString name[SlotCount];  // the calculated fields' names after the renames, upper-cased
    int id = -1, openDate = -1, closeDate = -1, nxtAction = -1, target = -1, targetDate = -1;
    int estEffort = -1, actEffort = -1, discussCmt = -1, flagCmt = -1;
  };
  struct Note {
    bool found = false;
    QString writer;
    QString recipients;
  };

  void bind(db::TTable& log);
  bool bound(const db::TTable& log) const;
  void unbind(const db::TTable& log);
  void decideNeeded(db::TTable& log, bool need[SlotCount]) const;
  std::optional<double> targetDate(db::TTable& log);
  std::optional<double> deliveryDate(const QString& value);
  Note findNote(qint64 id, qint64 commentId);
  void computeLinks(db::TTable& log, qint64 id, bool root, bool tree, const bool need[SlotCount]);
  // The parent and child links of a request, and the efforts of a request
  // (none when it does not exist), read once per scan.
  struct Links {
    std::vector<qint64> parents, children;
  };
  const Links& linksOf(qint64 id);
  std::optional<std::pair<double, double>> effortOf(qint64 id);
  void loadAllLinks();
  void loadAllEfforts();
  void clearScanCaches();
  bool openSide(std::unique_ptr<db::TTable>& t, const QString& database, const QString& name,
                const QString& indexFields, bool& failed);
  QString currentUser() const;

  LogCalcSetup setup_;
  Binding b_;
  std::shared_ptr<LogCalc*> alive_;

  std::unique_ptr<db::TTable> notes_;
  std::unique_ptr<db::TTable> target_;
  std::unique_ptr<db::TTable> relations_;
  std::unique_ptr<db::TTable> logLookup_;
  bool notesFailed_ = false;
  bool targetFailed_ = false;
  bool linksFailed_ = false;
  QString sideDatabase_;  // the database the notes and link tables were opened in

  QHash<QString, std::optional<double>> targetCache_;
  QHash<qint64, Links> linkCache_;
  QHash<qint64, std::optional<std::pair<double, double>>> effortCache_;
  bool allLinks_ = false;    // the link cache holds every link of the table
  bool allEfforts_ = false;  // the effort cache holds every request
  int linkReads_ = 0, effortReads_ = 0;
  int readsBeforeBulk_ = 256;
  int targetLookups_ = 0;

  QPointer<const db::TTable> scanTable_;
  double scanNow_ = 0;
  bool scanActive_ = false;
  QSet<QString> scanFields_;  // upper-cased
  bool printView_ = false;
  bool visibleOnly_ = false;
};

}  // namespace kesta::client
