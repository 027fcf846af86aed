#include "platform/ui/FieldLink.h"

#include "platform/db/DbError.h"
#include "platform/engine/EngineError.h"
#include "platform/msg/MessageService.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace kesta::ui {

namespace {

bool editState(db::TDataSetState s) { return s == db::TDataSetState::Edit || s == db::TDataSetState::Insert; }

}  // namespace

TFieldLink::TFieldLink(QWidget* widget, Adapter adapter) : QObject(widget), widget_(widget), adapter_(std::move(adapter)) {
  widget_->installEventFilter(this);
  applyReadOnly();
}

TFieldLink::~TFieldLink() = default;

void TFieldLink::setDataSource(db::TDataSource* source) {
  if (source_ == source) return;
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  if (source_) {
    connect(source_, &db::TDataSource::dataChange, this, &TFieldLink::onDataChange);
    connect(source_, &db::TDataSource::stateChange, this, &TFieldLink::onStateChange);
    connect(source_, &db::TDataSource::updateData, this, &TFieldLink::onUpdateData);
    connect(source_, &QObject::destroyed, this, [this] {
      source_ = nullptr;
      refresh();
    });
  }
  refresh();
}

void TFieldLink::setDataField(const QString& name) {
  if (fieldName_ == name) return;
  fieldName_ = name;
  refresh();
}

db::TTable* TFieldLink::dataSet() const { return source_ ? source_->DataSet() : nullptr; }

db::TField* TFieldLink::field() const {
  db::TTable* t = dataSet();
  if (!t || !t->Active() || fieldName_.isEmpty()) return nullptr;
  return t->FindField(fieldName_);
}

void TFieldLink::setReadOnly(bool on) {
  readOnly_ = on;
  applyReadOnly();
}

bool TFieldLink::canModify() const {
  if (readOnly_) return false;
  db::TField* f = field();
  if (!f || f->Calculated() || f->ReadOnly) return false;
  return !f->DataSet().ReadOnly;
}

bool TFieldLink::editing() const {
  db::TTable* t = dataSet();
  return t && t->Active() && editState(t->State());
}

void TFieldLink::applyReadOnly() {
  if (adapter_.setReadOnly) adapter_.setReadOnly(bound() ? !canModify() : readOnly_);
}

void TFieldLink::reportFailure(const QString& text) {
  messageBox(conversionErrorCaption(), text, MsgIcon::Error, OK);
}

bool TFieldLink::edit() {
  if (!canModify()) return false;
  db::TTable* t = dataSet();
  if (editState(t->State())) return true;
  if (source_ && !source_->Enabled()) return false;
  enteringEdit_ = true;
  try {
    t->Edit();
  } catch (const db::Abort&) {
    enteringEdit_ = false;
    return false;
  } catch (const engine::EngineError& e) {
    enteringEdit_ = false;
    messageBox(QStringLiteral("Cannot Edit"), QString::fromStdString(e.message()), MsgIcon::Error, OK);
    return false;
  } catch (const db::DbError& e) {
    enteringEdit_ = false;
    messageBox(QStringLiteral("Cannot Edit"), e.message(), MsgIcon::Error, OK);
    return false;
  }
  enteringEdit_ = false;
  return editState(t->State());
}

bool TFieldLink::userChanged() {
  if (showing_ || !bound()) return true;
  if (!edit()) {
    refresh();
    return false;
  }
  modified_ = true;
  return true;
}

bool TFieldLink::updateRecord() {
  if (!modified_) return true;
  db::TField* f = field();
  if (!f || !editing()) {
    // The dataset left edit state (a cancel or a move the link did not see):
    // there is no record to write into.
    modified_ = false;
    return true;
  }
  writing_ = true;
  try {
    if (adapter_.write) adapter_.write(*f);
  } catch (const db::DbError& e) {
    writing_ = false;
    reportFailure(e.message());
    return false;
  } catch (const engine::EngineError& e) {
    writing_ = false;
    reportFailure(QString::fromStdString(e.message()));
    return false;
  }
  writing_ = false;
  modified_ = false;
  // The field may hold the value in another form than typed ("1.50" -> "1.5").
  refresh();
  return true;
}

void TFieldLink::reset() {
  modified_ = false;
  refresh();
}

void TFieldLink::refresh() {
  modified_ = false;
  showing_ = true;
  // An unbound widget keeps its own content; one that was just unbound is
  // cleared once.
  if (adapter_.show && (bound() || wasBound_)) adapter_.show(field());
  wasBound_ = bound();
  showing_ = false;
  applyReadOnly();
  emit shown();
}

void TFieldLink::onDataChange(db::TField* changed) {
  // The record shown anew by Edit() while the user's first change is being
  // taken: the widget already holds that change.
  if (enteringEdit_) return;
  if (changed && changed != field()) return;
  if (changed && writing_) return;
  refresh();
}

void TFieldLink::onStateChange() {
  if (!editing()) modified_ = false;
  applyReadOnly();
  emit stateChanged();
}

void TFieldLink::onUpdateData() {
  // Called inside the dataset's Post: a value the field cannot take stops the
  // post silently (the box has told the user) and the record stays in edit.
  if (!updateRecord()) throw db::Abort();
}

bool TFieldLink::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_) {
    if (event->type() == QEvent::FocusOut && modified_) {
      if (!updateRecord()) {
        // Back to the widget so that the user can mend the value.
        QPointer<QWidget> w = widget_;
        QTimer::singleShot(0, this, [w] {
          if (w && w->isVisible()) w->setFocus(Qt::OtherFocusReason);
        });
      }
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
               modified_) {
      reset();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kesta::ui
