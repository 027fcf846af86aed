/*
 * Forwards a table's events to bound controls as Qt signals. Table and source point at each other,
 * so changing the dataset or destroying the source detaches it from the table first.
 */
#include "platform/db/TDataSource.h"

#include "platform/db/TTable.h"

namespace kesta::db {

TDataSource::TDataSource(QObject* parent) : QObject(parent) {}

TDataSource::~TDataSource() {
  if (dataSet_) dataSet_->detach(this);
}

void TDataSource::setDataSet(TTable* table) {
  if (dataSet_ == table) return;
  if (dataSet_) dataSet_->detach(this);
  dataSet_ = table;
  if (dataSet_) dataSet_->attach(this);
  emit stateChange();
  emit dataChange(nullptr);
}

void TDataSource::setEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // Events that arrive while disabled are dropped, so enabling sends both signals once to bring
  // the controls up to date.
  if (on) {
    emit stateChange();
    emit dataChange(nullptr);
  }
}

void TDataSource::notifyData(TField* field) {
  if (enabled_) emit dataChange(field);
}

void TDataSource::notifyState() {
  if (enabled_) emit stateChange();
}

void TDataSource::notifyUpdateData() {
  if (enabled_) emit updateData();
}

}  // namespace kesta::db
