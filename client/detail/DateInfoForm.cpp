/*
 * Shows the dates of a request in a dialog opened from the days-open field and writes back the
 * ones changed. The constructor decides per field whether it may be edited, and accept() relies on
 * that read-only state: it checks the editable dates, compares close with open, and only then puts
 * the request in edit and sets the fields. typedDate() reads the text for these steps, with 0
 * standing for text it cannot read.
 */
#include "client/detail/DateInfoForm.h"

#include "client/data/FilterTable.h"
#include "client/data/Names.h"
#include "client/data/RequestSave.h"
#include "client/detail/ProbForm.h"
#include "client/startup/AppState.h"
#include "client/startup/Permission.h"
#include "platform/base/QtError.h"
#include "platform/db/TField.h"
#include "platform/msg/MessageService.h"
#include "platform/os/Clock.h"
#include "platform/ui/Help.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

namespace kesta::client {
namespace {

// The names serve both as fields, through fieldName(), and as object names that edit() searches
// for. That search is case-sensitive, so "_Close_date" has to be spelled the same here and in
// accept().
const char* const kFields[] = {"_Days_Open", "_Create_Date", "_Open_Date", "_Close_date", "_Updated"};

// A date and time typed by the user as a day serial; 0 when it does not
// read as one (it must begin with a digit).
double typedDate(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty() || !t.at(0).isDigit()) return 0;
  const QLocale loc;
  // The locale's short date with time is tried first, then its short date alone, which counts as
  // midnight, then ISO. A text such as 2024-03-05 that the locale does not read is thus still
  // taken, as that day at 00:00.
  QDateTime dt = loc.toDateTime(t, QLocale::ShortFormat);
  if (!dt.isValid()) {
    const QDate d = loc.toDate(t, QLocale::ShortFormat);
    if (d.isValid()) dt = QDateTime(d, QTime(0, 0));
  }
  if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
  return dt.isValid() ? os::toDaySerial(dt) : 0;
}

class DaysOpenFilter : public QObject {
 public:
  DaysOpenFilter(TProbForm& form, QObject* parent) : QObject(parent), form_(form) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    const bool click = e->type() == QEvent::MouseButtonRelease;
    const bool key = e->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return ||
                                                       static_cast<QKeyEvent*>(e)->key() == Qt::Key_Enter ||
                                                       static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space);
    if ((click || key) && form_.shownId() > 0) {
      TDateInfoForm::ShowDateInfo(form_);
      // A key that opened the dialog is used up here. A mouse release is passed on, so the field
      // still gets its own event.
      return key;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  TProbForm& form_;
};

}  // namespace

TDateInfoForm::TDateInfoForm(TProbForm& form, bool mayEditTables) : QDialog(&form), form_(form) {
  setObjectName(QStringLiteral("DateInfoForm"));
  setWindowTitle(QStringLiteral("Date Information"));
  auto* layout = new QFormLayout(this);
  for (const char* name : kFields) {
    const QString f = fieldName(QString::fromLatin1(name));
    db::TField* field = form.log().FindField(f);
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setText(field ? field->DisplayText() : QString());
    // A close date can be changed but not added here: its edit is writable only when the request
    // already has one.
    bool editable = mayEditTables && field && (qstrcmp(name, "_Create_Date") == 0 || qstrcmp(name, "_Open_Date") == 0 ||
                                               (qstrcmp(name, "_Close_date") == 0 && !field->IsNull()));
    e->setReadOnly(!editable);
    if (!editable) e->setStyleSheet(QStringLiteral("QLineEdit { background: palette(button); }"));
    layout->addRow((field && !field->DisplayLabel.isEmpty() ? field->DisplayLabel : QString::fromLatin1(name)) + QLatin1Char(':'), e);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  layout->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TDateInfoForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TDateInfoForm::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { ui::openHelp(159); });
}

QLineEdit* TDateInfoForm::edit(const QString& field) const { return findChild<QLineEdit*>(field); }

void TDateInfoForm::accept() {
  QLineEdit* open = edit(QStringLiteral("_Open_Date"));
  QLineEdit* close = edit(QStringLiteral("_Close_date"));
  QLineEdit* create = edit(QStringLiteral("_Create_Date"));
  for (QLineEdit* e : {create, open, close}) {
    // A blank close date passes this check, while a blank creation or open date counts as invalid
    // when it is editable.
    if (e->isReadOnly() || (e == close && e->text().trimmed().isEmpty())) continue;
    if (typedDate(e->text()) == 0) {
      ui::messageBox(QStringLiteral("Invalid DateTime"), QStringLiteral("Invalid DateTime."), ui::MsgIcon::Error, ui::OK);
      e->setFocus();
      return;
    }
  }
  const double openAt = typedDate(open->text());
  const double closeAt = typedDate(close->text());
  // A side that is empty or unreadable is 0 and skips the comparison. Equal times are accepted.
  if (closeAt != 0 && openAt != 0 && closeAt < openAt) {
    ui::messageBox(QStringLiteral("Invalid DateTime"),
                   QStringLiteral("Invalid DateTime.\rThe Close date cannot be before the open date."),
                   ui::MsgIcon::Error, ui::OK);
    close->setFocus();
    return;
  }
  // The changed dates go into the request, which is edited for them.
  QList<std::pair<db::TField*, double>> changes;
  for (QLineEdit* e : {create, open, close}) {
    if (e->isReadOnly()) continue;
    db::TField* f = form_.log().FindField(fieldName(e->objectName()));
    // Texts are compared, not values: an untouched edit still holds the display text, and writing
    // it back could lose precision that the display format leaves out.
    if (f && f->DisplayText() != e->text()) changes.append({f, typedDate(e->text())});
  }
  if (!changes.isEmpty()) {
    if (!form_.editor().IsEditing()) form_.EditButtonClick();
    if (!form_.editor().IsEditing()) return;
    try {
      for (auto& [f, serial] : changes) f->setAsDateTime(serial);
    } catch (const std::exception& e) {
      ui::messageBox(QStringLiteral("Invalid DateTime"), errorText(e), ui::MsgIcon::Error, ui::OK);
      return;
    }
  }
  QDialog::accept();
}

int TDateInfoForm::ShowDateInfo(TProbForm& form) {
  const bool mayEditTables = app().permission && app().permission->has(right::EditTables);
  TDateInfoForm d(form, mayEditTables);
  d.adjustSize();
  if (QWidget* days = form.findChild<QWidget*>(QStringLiteral("Log_Days_Open"))) {
    // The window's right edge is lined up with the field's: with the corner at x 480 and a window
    // 300 wide, it starts at x 180.
    const QPoint corner = days->mapToGlobal(QPoint(days->width(), days->height()));
    d.move(corner.x() - d.width(), corner.y());
  }
  const int r = d.exec();
  form.RefreshDisplay();
  return r;
}

void TDateInfoForm::connectDaysOpen(TProbForm& form) {
  // The filter is owned by the field and goes with it. Call this once per window: each call adds a
  // filter, and since a click is passed on, every one of them would open the dialog.
  if (QWidget* days = form.findChild<QWidget*>(QStringLiteral("Log_Days_Open"))) days->installEventFilter(new DaysOpenFilter(form, days));
}

}  // namespace kesta::client
