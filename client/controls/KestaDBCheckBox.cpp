/*
 * Binds a check box to a field through a link that shows the field, writes it and reports whether
 * it can be changed. A click changes the box first and then passes through userChanged() and
 * updateRecord() to writeField(), while toggleByLabel() takes the same path without a click. Text
 * fields are compared with semicolon-separated value lists, and logical fields use their boolean
 * directly.
 */
#include "client/controls/KestaDBCheckBox.h"

namespace kesta::client {

namespace {

QString firstValue(const QString& values) { return values.section(QLatin1Char(';'), 0, 0); }

// Compares whole entries without regard to case: with "1;Yes", the text "yes" matches and "Ye"
// does not.
bool inValues(const QString& values, const QString& text) {
  for (const QString& v : values.split(QLatin1Char(';')))
    if (v.compare(text, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

TKestaDBCheckBox::TKestaDBCheckBox(QWidget* parent) : QCheckBox(parent), TKestaDataControl(this) {
  ui::TFieldLink::Adapter a;
  a.show = [this](const db::TField* f) { showField(f); };
  a.write = [this](db::TField& f) { writeField(f); };
  // QCheckBox has no read-only mode, so the flag is kept here and tested before each state change
  // by the user.
  a.setReadOnly = [this](bool on) { fieldReadOnly_ = on; };
  makeLink(std::move(a));
  connect(this, &QAbstractButton::clicked, this, [this] {
    // The box already shows the new state; the field follows at once.
    if (link()->userChanged()) link()->updateRecord();
  });
}

QString TKestaDBCheckBox::controlText() const {
  const db::TField* f = field();
  return f ? f->AsString() : QString();
}

void TKestaDBCheckBox::setValueChecked(const QString& values) {
  valueChecked_ = values;
  // The same field text may mean a different state under the new list, so the box is shown again.
  link()->refresh();
}

void TKestaDBCheckBox::setValueUnchecked(const QString& values) {
  valueUnchecked_ = values;
  link()->refresh();
}

// A null field counts as unchecked, whatever the value list contains.
bool TKestaDBCheckBox::fieldChecked(const db::TField& field) const {
  if (field.IsNull()) return false;
  if (field.DataType() == engine::FieldType::Logical) return field.AsBoolean();
  return inValues(valueChecked_, field.AsString());
}

// setChecked() does not emit clicked, so showing a record does not write it back.
void TKestaDBCheckBox::showField(const db::TField* field) { setChecked(field && fieldChecked(*field)); }

void TKestaDBCheckBox::writeField(db::TField& field) {
  if (field.DataType() == engine::FieldType::Logical)
    field.setAsBoolean(isChecked());
  else
    field.setAsString(firstValue(isChecked() ? valueChecked_ : valueUnchecked_));
}

void TKestaDBCheckBox::nextCheckState() {
  // A box whose field cannot be changed keeps its state.
  if (fieldReadOnly_) return;
  QCheckBox::nextCheckState();
}

void TKestaDBCheckBox::toggleByLabel() {
  // The record must enter edit state before the box flips; if that fails, the box keeps its state.
  if (fieldReadOnly_ || !link()->edit()) return;
  setChecked(!isChecked());
  if (link()->userChanged()) link()->updateRecord();
}

}  // namespace kesta::client
