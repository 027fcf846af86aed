#pragma once
// TFieldLink binds one widget to one field of a data source: it shows the
// field's value in the widget, puts the dataset into edit state when the user
// changes the widget, and writes the widget's value back to the field before
// a post, when the widget loses the focus, and on request. A value the field
// cannot take (text in a number field, a date that is not a date) is reported
// through the message service; the user's text stays in the widget and the
// post is stopped, so nothing typed is lost.
//
// The link knows nothing about the kind of widget: an adapter tells it how to
// show a field in the widget, how to write the widget's value into a field
// and how to make the widget read-only. The widget calls userChanged() when
// the user changed it (typing, pasting, clicking), never when the link itself
// showed a value.

#include "platform/db/TDataSource.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace kesta::ui {

class TFieldLink : public QObject {
  Q_OBJECT
 public:
  struct Adapter {
    // Shows the field (nullptr: no field, the widget shows nothing).
    std::function<void(const db::TField*)> show;
    // Writes the widget's value into the field; may throw db::DbError.
    std::function<void(db::TField&)> write;
    // Makes the widget read-only or editable (the effective state).
    std::function<void(bool)> setReadOnly;
  };

  // The link is a child of the widget; it watches the widget's focus and the
  // Escape key (which takes back the user's unsaved change of this widget).
  TFieldLink(QWidget* widget, Adapter adapter);
  ~TFieldLink() override;

  QWidget* widget() const { return widget_; }

  db::TDataSource* dataSource() const { return source_; }
  void setDataSource(db::TDataSource* source);
  const QString& dataField() const { return fieldName_; }
  void setDataField(const QString& name);
  // The bound field: nullptr while the dataset is closed, missing or the
  // field name is not one of its fields.
  db::TField* field() const;
  db::TTable* dataSet() const;

  // A link with neither a data source nor a field name leaves the widget to
  // itself: it is then a plain editable widget (read-only only by its own
  // flag) whose changes go nowhere.
  bool bound() const { return source_ || !fieldName_.isEmpty(); }

  // The control's own read-only flag (as the window or the field rules set
  // it). The widget is read-only also while the field cannot be modified.
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool on);
  // True when the user may change the field through this widget now: a field
  // is bound, the dataset is open and can be modified, the field is neither
  // calculated nor read-only, and the control is not read-only.
  bool canModify() const;
  bool editing() const;

  // The widget holds a change of the user's that is not yet in the field.
  bool modified() const { return modified_; }

  // The widget tells of a change by the user. Puts the dataset into edit
  // state first when needed. Returns false (and shows the field again) when
  // the change is not allowed: the control or the dataset is read-only, or
  // the dataset refused to enter edit state (the refusal is reported).
  bool userChanged();
  // Puts the dataset into edit state (edit when browsing); false when it
  // cannot be modified or refused (reported through the message service).
  bool edit();

  // Writes a pending change into the field. Returns false after reporting a
  // value the field cannot take; the widget keeps the user's text.
  bool updateRecord();
  // Drops a pending change and shows the field's value again.
  void reset();
  // Shows the field's current value (clears a pending change).
  void refresh();

  // The caption of the box that reports a value the field cannot take.
  static QString conversionErrorCaption() { return QStringLiteral("Invalid Value"); }

 signals:
  // After the widget shows a new value from the dataset (record moved,
  // field changed, dataset opened or closed).
  void shown();
  // After the dataset's state changed (browse, edit, insert, inactive).
  void stateChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onDataChange(db::TField* changed);
  void onStateChange();
  void onUpdateData();
  void applyReadOnly();
  void reportFailure(const QString& text);

  QWidget* widget_;
  Adapter adapter_;
  QPointer<db::TDataSource> source_;
  QString fieldName_;
  bool readOnly_ = false;
  bool modified_ = false;
  bool showing_ = false;       // the link is writing into the widget
  bool enteringEdit_ = false;  // the link is putting the dataset into edit state
  bool writing_ = false;       // the link is writing into the field
  bool wasBound_ = false;      // bound at the last refresh
};

}  // namespace kesta::ui
