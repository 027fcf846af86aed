/*
 * Carries text both ways between one widget and one dataset field. Signals of the data source lead
 * to show(), the widget's own change signals lead to userChanged(), which opens the edit, and
 * updateData or a loss of focus leads to write(). Three flags keep these paths apart: showing_
 * marks text set by the program, entering_ covers the moment the edit opens, and modified_ marks
 * text not yet in the field. The kind of widget is found by casts, so a new kind needs a branch in
 * the constructor, in show() and in write().
 */
#include "client/detail/FieldLink.h"

#include "platform/db/TDataSource.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/MessageService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace kesta::client::detail {

FieldLink::FieldLink(db::TDataSource& source, QWidget* control, const QString& fieldName)
    : QObject(control), source_(source), control_(control), fieldName_(fieldName) {
  // A null field is taken as a change of the whole record. With textOf set, a change of another
  // field counts too, because the text may depend on it.
  connect(&source_, &db::TDataSource::dataChange, this, [this](db::TField* f) {
    if (!f || f->FieldName().compare(fieldName_, Qt::CaseInsensitive) == 0 || textOf) show();
  });
  // Once the dataset is back in Browse or closed, text not yet written is given up and the control
  // shows the field again.
  connect(&source_, &db::TDataSource::stateChange, this, [this] {
    db::TTable* t = source_.DataSet();
    if (!t || t->State() == db::TDataSetState::Browse || t->State() == db::TDataSetState::Inactive) {
      modified_ = false;
      show();
    }
  });
  connect(&source_, &db::TDataSource::updateData, this, [this] { write(); });
  if (auto* e = qobject_cast<QLineEdit*>(control)) {
    connect(e, &QLineEdit::textEdited, this, &FieldLink::userChanged);
  } else if (auto* c = qobject_cast<QComboBox*>(control)) {
    if (c->lineEdit()) connect(c->lineEdit(), &QLineEdit::textEdited, this, &FieldLink::userChanged);
    connect(c, &QComboBox::activated, this, [this] { userChanged(); });
    // In an editable combo box the inner line edit has the focus, so its FocusOut must be watched
    // as well.
    if (c->lineEdit()) c->lineEdit()->installEventFilter(this);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(control)) {
    // Unlike textEdited, textChanged also fires when show() sets the text; without the test,
    // showing a record would start an edit.
    connect(m, &QPlainTextEdit::textChanged, this, [this] {
      if (!showing_) userChanged();
    });
  } else if (auto* b = qobject_cast<QCheckBox*>(control)) {
    connect(b, &QCheckBox::clicked, this, [this] { userChanged(); });
  }
  control->installEventFilter(this);
}

// Null when the dataset is missing or closed or lacks the field; show() then displays empty text
// and write() does nothing.
db::TField* FieldLink::field() const {
  db::TTable* t = source_.DataSet();
  return t && t->Active() ? t->FindField(fieldName_) : nullptr;
}

void FieldLink::show() {
  // The control whose typing started the edit keeps what was typed.
  if (!control_ || entering_) return;
  db::TField* f = field();
  QString text;
  if (f) text = textOf ? textOf(*f) : (f->DataType() == db::FieldType::Memo ? f->AsString() : f->DisplayText());
  showing_ = true;
  if (auto* e = qobject_cast<QLineEdit*>(control_)) {
    if (e->text() != text) e->setText(text);
    e->setCursorPosition(0);
  } else if (auto* c = qobject_cast<QComboBox*>(control_)) {
    if (c->currentText() != text) c->setEditText(text);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(control_)) {
    if (m->toPlainText() != text) m->setPlainText(text);
  } else if (auto* b = qobject_cast<QCheckBox*>(control_)) {
    // With offValue "N", a field holding "Y" or "1" checks the box, while "N", "0" and null leave
    // it unchecked.
    b->setChecked(f && !f->IsNull() && f->AsString() != offValue && f->AsString() != QStringLiteral("0"));
  } else if (auto* l = qobject_cast<QLabel*>(control_)) {
    l->setText(text);
  }
  showing_ = false;
}

void FieldLink::userChanged() {
  db::TTable* t = source_.DataSet();
  if (!t || !t->Active()) return;
  if (t->State() == db::TDataSetState::Browse) {
    bool refused = t->ReadOnly || (beforeEdit && !beforeEdit());
    if (!refused) {
      // Edit() can make the data source signal while it runs, and show() would then put the old
      // value over the character just typed. The flag is cleared on both ways out, since a refusal
      // needs show() to work again.
      entering_ = true;
      try {
        t->Edit();
        entering_ = false;
      } catch (const std::exception& e) {
        entering_ = false;
        refused = true;
        ui::messageBox(QStringLiteral("Edit Work Request"), QString::fromLocal8Bit(e.what()), ui::MsgIcon::Error,
                       ui::OK);
      }
    }
    // The state is tested once more because Edit() may return without having opened an edit. The
    // typed text is then replaced by the field's value.
    if (refused || t->State() == db::TDataSetState::Browse) {
      modified_ = false;
      show();
      return;
    }
  }
  modified_ = true;
  if (onUserChange) onUserChange();
}

// True means that nothing stands in the way of a post, not that something was written: an
// unmodified control, a missing field or a dataset outside Edit and Insert also gives true.
bool FieldLink::write() {
  if (!modified_ || !control_) return true;
  db::TField* f = field();
  db::TTable* t = source_.DataSet();
  if (!f || !t || (t->State() != db::TDataSetState::Edit && t->State() != db::TDataSetState::Insert)) return true;
  QString text;
  if (auto* e = qobject_cast<QLineEdit*>(control_)) text = e->text();
  else if (auto* c = qobject_cast<QComboBox*>(control_)) text = c->currentText();
  else if (auto* m = qobject_cast<QPlainTextEdit*>(control_)) text = m->toPlainText();
  else if (auto* b = qobject_cast<QCheckBox*>(control_)) text = b->isChecked() ? onValue : offValue;
  try {
    // Blank text sets a field that is neither String nor Memo to null instead of being converted;
    // a String field keeps two typed blanks as they are.
    if (text.trimmed().isEmpty() && f->DataType() != db::FieldType::Memo && f->DataType() != db::FieldType::String)
      f->Clear();
    else
      f->setAsString(text);
  } catch (const std::exception& e) {
    // modified_ stays set after a refusal, so the next loss of focus or updateData tries the same
    // text again.
    ui::messageBox(QStringLiteral("Invalid Value"), QString::fromLocal8Bit(e.what()), ui::MsgIcon::Error, ui::OK);
    return false;
  }
  modified_ = false;
  return true;
}

bool FieldLink::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && modified_) {
    if (!write()) {
      // The text the field cannot take stays for the user to mend.
      if (control_) QMetaObject::invokeMethod(control_, "setFocus", Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kesta::client::detail
