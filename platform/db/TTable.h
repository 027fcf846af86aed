#pragma once
// TTable: a dataset over one table of the engine. It owns the fields
// (the table's stored fields plus the calculated fields defined before
// open), a state (inactive, browse, edit, insert, set-key, calc-fields),
// the events the programs hook into, key search, ranges, bookmarks, and the
// data sources bound to it. Navigation is virtual so that a derived dataset
// can move through a list of its own.

#include "platform/db/DbError.h"
#include "platform/db/TField.h"
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/EngineError.h"
#include "platform/engine/Session.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace kesta::db {

enum class TDataSetState { Inactive, Browse, Edit, Insert, SetKey, CalcFields };
enum class TTableType { Default, Paradox, DBase };
enum class TDataAction { Fail, Abort, Retry };
using TBookmark = engine::Bookmark;
class TDataSource;

// The engine session of the process. Created on first use unless a program
// or test installs its own (not owned) with setSession.
engine::Session& session();
void setSession(engine::Session* s);

class TTable : public QObject {
  Q_OBJECT
 public:
  using Event = std::function<void(TTable&)>;
  using PostErrorEvent = std::function<void(TTable&, const engine::EngineError&, TDataAction&)>;

  explicit TTable(QObject* parent = nullptr);
  ~TTable() override;

  // Where the table is; set before open.
  QString DatabaseName;
  QString TableName;
  TTableType TableType = TTableType::Default;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool AutoCalcFields = true;
  // Calculated fields on demand: the calculation event is asked for one
  // field at a time (CalcFieldAsked names it) and computes what that field
  // needs; a field the event left unset is asked for again when it is read.
  // Off, one event computes every calculated field of the record.
  bool CalcFieldsOnDemand = false;
  // While the calculation event runs on demand: the field whose value is
  // asked for (nullptr otherwise).
  const TField* CalcFieldAsked() const { return calcAsked_; }
  QString IndexName() const { return indexName_; }
  void setIndexName(const QString& name);
  // Field names separated by ";" choose the index with those fields.
  QString IndexFieldNames() const { return indexFieldNames_; }
  void setIndexFieldNames(const QString& names);

  // Calculated fields are defined before open and kept across opens.
  void addCalculatedField(const QString& name, FieldType type, int size = 0);
  bool hasCalculatedField(const QString& name) const;
  // Drops a calculated field's definition (while closed); nothing when absent.
  void removeCalculatedField(const QString& name);
  // The table's stored definition, read without opening it.
  engine::TableDef storedDefinition();
  engine::Database& database();

  // Opening.
  virtual void Open();
  virtual void Close();
  bool Active() const { return state_ != TDataSetState::Inactive; }
  void setActive(bool on) { on ? Open() : Close(); }
  TDataSetState State() const { return state_; }

  // Fields.
  int FieldCount() const { return int(fields_.size()); }
  TField* Fields(int i) const { return fields_.at(size_t(i)).get(); }
  TField* FindField(const QString& name) const;
  // Throws DbError "Field 'name' not found" when missing.
  TField* FieldByName(const QString& name) const;
  QStringList FieldNames() const;

  // Events.
  Event BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  Event BeforeEdit, AfterEdit, BeforeInsert, AfterInsert, OnNewRecord;
  Event BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
  Event BeforeScroll, AfterScroll, OnCalcFields;
  PostErrorEvent OnPostError;

  // Navigation.
  virtual void First();
  virtual void Last();
  virtual void Next();
  virtual void Prior();
  virtual int MoveBy(int distance);
  virtual bool Eof() const;
  virtual bool Bof() const;
  virtual int RecNo();
  virtual void setRecNo(int n);
  virtual int RecordCount();
  virtual bool IsEmpty();
  virtual void Refresh();
  virtual TBookmark GetBookmark();
  virtual void GotoBookmark(const TBookmark& b);
  virtual bool BookmarkValid(const TBookmark& b);

  // Editing.
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Posts a modified record, cancels an unmodified one.
  void CheckBrowseMode();
  bool Modified() const;

  // Keys on the fields of the current index.
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<engine::Value>& values);
  void FindNearest(const std::vector<engine::Value>& values);

  // Ranges on the leading fields of the current index.
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<engine::Value>& low, const std::vector<engine::Value>& high);

  // Data sources.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }

  // The engine cursor (null while closed).
  engine::Cursor* cursor() const { return cursor_.get(); }
  std::vector<engine::LockHolder> usersOfTable();
  // True (and AfterScroll-style refresh is left to the caller) when another
  // user changed the table since the last check.
  bool checkTableChanged();

  // Used by fields.
  engine::Value fieldValue(const TField& f);
  void setFieldValue(TField& f, const engine::Value& v);

 protected:
  // Tells a derived navigation's moves to fields, events and bound controls.
  void recordMoved();
  void invalidateCalc() { calcValid_ = false; }
  void requireActive() const;
  void requireCursorRecord() const;
  // Fires a before/after event; an Abort thrown by the handler propagates.
  static void fire(const Event& e, TTable& t) {
    if (e) e(t);
  }

 private:
  friend class TDataSource;
  struct CalcDef {
    QString name;
    FieldType type;
    int size;
  };
  void createFields();
  void startNewRecord(bool atEnd);
  void ensureCalc(const TField& asked);
  void setState(TDataSetState s);
  void dataEvent(TField* field);
  void stateEvent();
  void scroll(const std::function<void()>& move);
  void applyIndex();
  void attach(TDataSource* s);
  void detach(TDataSource* s);

  std::unique_ptr<engine::Cursor> cursor_;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<CalcDef> calcDefs_;
  std::vector<engine::Value> calcValues_;
  std::vector<char> calcDone_;  // per calculated field: computed for the current record
  const TField* calcAsked_ = nullptr;
  bool inCalc_ = false;
  int storedCount_ = 0;
  bool calcValid_ = false;
  TDataSetState state_ = TDataSetState::Inactive;
  TDataSetState stateBeforeKey_ = TDataSetState::Browse;
  QString indexName_;
  QString indexFieldNames_;
  std::vector<TDataSource*> sources_;
  int disableCount_ = 0;
  bool pendingDataEvent_ = false;
};

// The field names of a ";"-separated list.
QStringList splitFieldNames(const QString& names);

}  // namespace kesta::db
