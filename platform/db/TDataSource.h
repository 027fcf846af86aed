#pragma once
// A data source joins bound controls to a dataset: it tells them of record
// changes, field changes and state changes, unless it is disabled.

#include <QObject>

namespace kesta::db {

class TTable;
class TField;

class TDataSource : public QObject {
  Q_OBJECT
 public:
  explicit TDataSource(QObject* parent = nullptr);
  ~TDataSource() override;

  TTable* DataSet() const { return dataSet_; }
  void setDataSet(TTable* table);
  bool Enabled() const { return enabled_; }
  void setEnabled(bool on);

 signals:
  // field is null when the whole record changed (scroll, post, cancel, refresh).
  void dataChange(kesta::db::TField* field);
  void stateChange();
  // Sent before a post: bound controls write their pending edits.
  void updateData();

 private:
  friend class TTable;
  void notifyData(TField* field);
  void notifyState();
  void notifyUpdateData();
  void detach() { dataSet_ = nullptr; }

  TTable* dataSet_ = nullptr;
  bool enabled_ = true;
};

}  // namespace kesta::db
