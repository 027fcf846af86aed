/*
 * Shows a modal list of people, and optionally role entries, and collects the chosen captions in
 * an address box. The dialog edits its own copy of the caller's box: the constructor copies it in
 * and accept copies it back, so any other way out leaves the caller's box alone. fill tags each
 * row with a kind, and updateAdd and AddName use that kind to decide whether the row may be added.
 * The button, a double click and Enter in the list all end in AddName.
 */
#include "client/mail/SelNamesForm.h"

#include "client/data/DisplayLabel.h"
#include "client/data/Names.h"
#include "client/mail/ZephAddrBox.h"
#include "platform/base/QtError.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/ui/Help.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kesta::client {
namespace {

// Item data: 0 a role entry, 1 a person with an address, 2 a person without.
constexpr int KindRole = Qt::UserRole + 1;
// WithoutAddress is set only in mail mode. Without snMail each person is stored as WithAddress and
// can be added.
enum Kind { RoleEntry = 0, WithAddress = 1, WithoutAddress = 2 };

// Looks up the caption of a role field in label=field entries, ignoring case: with
// "Author=_AUTHOR" the field "_AUTHOR" gives "Author". An entry with nothing before the equals
// sign is skipped, and a field that is not found gets a generated label.
QString roleLabel(const QStringList& roleList, const QString& field) {
  for (const QString& e : roleList) {
    const int eq = int(e.indexOf(QLatin1Char('=')));
    if (eq > 0 && e.mid(eq + 1).compare(field, Qt::CaseInsensitive) == 0) return e.left(eq);
  }
  return makeDisplayLabel(field);
}

}  // namespace

// Keeps a reference to the caller's box, which must therefore outlive the dialog.
TSelNamesForm::TSelNamesForm(TZephAddrBox& box, unsigned options, int helpContext, QWidget* parent)
    : QDialog(parent), target_(box), options_(options) {
  setObjectName(QStringLiteral("SelNamesForm"));
  setWindowTitle(QStringLiteral("Select Names"));
  auto* v = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("NameList"));
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Keeps the order in which fill adds rows: roles first, then people as the table delivers them.
  list_->setSortingEnabled(false);
  // Routes the list's key presses through eventFilter, which turns Enter into "Add Name".
  list_->installEventFilter(this);
  if (options_ & snMail)
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Mail Address"), QStringLiteral("Person")});
  else
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Person")});
  v->addWidget(list_, 1);

  auto* row = new QHBoxLayout();
  add_ = new QPushButton(QStringLiteral("Add Name"), this);
  add_->setObjectName(QStringLiteral("AddButton"));
  add_->setAutoDefault(false);
  box_ = new TZephAddrBox(this);
  box_->setObjectName(QStringLiteral("AddrBox"));
  // Must come before fill(), since the copy also brings the role list from which fill takes the
  // role captions.
  box_->CopyFrom(box);
  row->addWidget(add_);
  row->addWidget(box_, 1);
  v->addLayout(row);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("OKButton"));
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("CancelButton"));
  QPushButton* help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
  v->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TSelNamesForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TSelNamesForm::reject);
  connect(help, &QPushButton::clicked, this, [helpContext] { ui::openHelp(helpContext); });
  connect(add_, &QPushButton::clicked, this, &TSelNamesForm::AddName);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { AddName(); });
  connect(list_, &QTreeWidget::currentItemChanged, this, &TSelNamesForm::updateAdd);

  fill();
  if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
  // Called directly because an empty list never reports a change of the current item, and the
  // button would stay enabled.
  updateAdd();
  resize(480, 360);
  list_->setFocus();
}

// Role entries do not depend on the database, so they are there even if the People table cannot be
// opened. If reading fails partway, the rows added so far stay and the error is shown.
void TSelNamesForm::fill() {
  const QStyle* style = QApplication::style();
  if (options_ & snRoles) {
    for (const char* field : {"_AUTHOR", "_CO_OWNER", "_OWNER", "_CLOSED_BY"}) {
      auto* item = new QTreeWidgetItem(list_);
      // Builds the same "[$label]" form that the address box displays for a role, so the box can
      // turn a label from its role list back into the field name: "[$Author]" is stored as
      // "[_author]".
      item->setText(0, QStringLiteral("[$") + roleLabel(box_->roleList(), QString::fromLatin1(field)) +
                           QLatin1Char(']'));
      item->setIcon(0, style->standardIcon(QStyle::SP_DirHomeIcon));
      item->setData(0, KindRole, RoleEntry);
    }
  }
  try {
    db::TTable people;
    people.DatabaseName = QStringLiteral("Lookups");
    people.TableName = tableName(QStringLiteral("People"));
    people.ReadOnly = true;
    people.Open();
    // Any of these four fields may come back null, so each use below checks first.
    const db::TField* inactive = people.FindField(fieldName(QStringLiteral("_INACTIVE")));
    const db::TField* email = people.FindField(fieldName(QStringLiteral("_Email")));
    const db::TField* first = people.FindField(fieldName(QStringLiteral("_First_Name")));
    const db::TField* last = people.FindField(fieldName(QStringLiteral("_Last_Name")));
    for (people.First(); !people.Eof(); people.Next()) {
      // A null flag counts as active; only a value other than 0 hides the person.
      if (inactive && !inactive->IsNull() && inactive->AsInteger() != 0) continue;
      const QString name = people.Fields(0)->AsString();
      // Trimming removes the joining space when one part is missing: "Ann" with no last name gives
      // "Ann", not "Ann ".
      const QString full =
          ((first ? first->AsString() : QString()) + QLatin1Char(' ') + (last ? last->AsString() : QString()))
              .trimmed();
      auto* item = new QTreeWidgetItem(list_);
      item->setText(0, name);
      if (options_ & snMail) {
        // An address of nothing but spaces counts as none after trimming, and the person cannot be
        // added.
        const QString address = email ? email->AsString().trimmed() : QString();
        item->setText(1, address);
        item->setText(2, full);
        const bool has = !address.isEmpty();
        item->setData(0, KindRole, has ? WithAddress : WithoutAddress);
        item->setIcon(0, style->standardIcon(has ? QStyle::SP_DialogYesButton : QStyle::SP_DialogNoButton));
      } else {
        item->setText(1, full);
        item->setData(0, KindRole, WithAddress);
        item->setIcon(0, style->standardIcon(QStyle::SP_DialogYesButton));
      }
    }
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Mail"), errorText(e));
    ui::messageBox(QStringLiteral("Select Names"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
}

// Compares the first column without regard to case and takes the first match from the top. A role
// must be given with its brackets, as in "[$Author]". When nothing matches, the current item
// stays.
bool TSelNamesForm::selectName(const QString& caption) {
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    if (list_->topLevelItem(i)->text(0).compare(caption, Qt::CaseInsensitive) == 0) {
      list_->setCurrentItem(list_->topLevelItem(i));
      return true;
    }
  return false;
}

// Disables the button when there is no current item or the person has no address.
void TSelNamesForm::updateAdd() {
  const QTreeWidgetItem* item = list_->currentItem();
  add_->setEnabled(item && item->data(0, KindRole).toInt() != WithoutAddress);
}

// Repeats the address check because a double click and Enter get here without the button, even
// when it is disabled.
void TSelNamesForm::AddName() {
  const QTreeWidgetItem* item = list_->currentItem();
  if (!item) return;
  if ((options_ & snMail) && item->data(0, KindRole).toInt() == WithoutAddress) {
    ui::messageBox(QStringLiteral("Cannot Add User"),
                   QStringLiteral("The user does not have an email address and cannot be added."), ui::MsgIcon::Error,
                   ui::OK);
    return;
  }
  // The caption goes in as one protected token, so a name with a space in it stays whole.
  box_->AddToken(item->text(0));
  // Puts the focus back on the list so that the arrow keys and Enter can go on picking.
  list_->setFocus();
}

// This is the only place that writes to the caller's box.
void TSelNamesForm::accept() {
  target_.CopyFrom(*box_);
  QDialog::accept();
}

bool TSelNamesForm::Execute(TZephAddrBox& box, unsigned options, int helpContext, QWidget* parent) {
  TSelNamesForm form(box, options, helpContext, parent);
  return form.exec() == QDialog::Accepted;
}

bool TSelNamesForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == list_ && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      AddName();
      // Swallows the key; otherwise it would go on to the dialog, whose default button could close
      // it.
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

// The column widths are shares of the list's width, so they are worked out again on each resize.
void TSelNamesForm::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  sizeColumns();
}

// Gives the first column 45 percent and the rest to the second, which takes up the rounding: a
// width of 333 gives 149 and 184. In mail mode the third column is also given the rest, so it
// starts at the right edge of the view and is reached by scrolling.
void TSelNamesForm::sizeColumns() {
  int width = list_->viewport()->width();
  if (width <= 0) return;
  const int first = width * 45 / 100;
  const int rest = width - first;
  list_->setColumnWidth(0, first);
  if (list_->columnCount() == 3) {
    list_->setColumnWidth(1, rest);
    list_->setColumnWidth(2, rest);
  } else {
    list_->setColumnWidth(1, rest);
  }
}

}  // namespace kesta::client
