/*
 * Builds and runs the dialog that edits one notification rule. The constructor lays out the
 * controls, loads the rule into them, remembers the starting values and only then connects the
 * change signals, so loading does not count as an edit. Later edits lead to updateEnabling, which
 * opens OK only for an editable, complete and changed rule. OK asks onAccept, which Execute binds
 * to Accept: there the recipients are checked and the controls copied into the rule. A refusal
 * leaves the dialog open with the rule untouched.
 */
#include "client/notify/NotifyForm.h"

#include "client/controls/ZephCondition.h"
#include "client/data/DisplayLabel.h"
#include "client/data/Notify.h"
#include "client/listwindow/FilterDefForm.h"
#include "client/mail/SelNamesForm.h"
#include "client/mail/ZephAddrBox.h"
#include "platform/db/TTable.h"
#include "platform/msg/MessageService.h"
#include "platform/ui/Help.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kesta::client {
namespace {

constexpr int kHelpNotifyForm = 794;
constexpr int kHelpSelectNames = 798;

// A field without a label of its own (none, or its bare name) is shown by
// the label its name makes.
QString labelOf(const db::TField& f) {
  return f.DisplayLabel.isEmpty() || f.DisplayLabel == f.FieldName() ? makeDisplayLabel(f.FieldName())
                                                                      : f.DisplayLabel;
}

// "label=field" for every role; a bare field name gets the table's label.
QStringList roleEntries(const QStringList& roles, const db::TTable& table) {
  QStringList out;
  for (const QString& r : roles) {
    // An entry that brings its own label passes through as it is, so a caller can override the
    // table's label.
    if (r.contains(QLatin1Char('='))) {
      out << r;
      continue;
    }
    const db::TField* f = table.FindField(r);
    // A field labelled "Owner" in the table turns "_OWNER" into "Owner=_OWNER". If the table has
    // no such field, the label is made from the name, so the role is still offered.
    out << (f ? labelOf(*f) : makeDisplayLabel(r)) + QLatin1Char('=') + r;
  }
  return out;
}

}  // namespace

// Static, so that its address can be passed as a SendToHandler without a dialog at hand. The
// parent window is taken from the box itself.
void TNotifyForm::SelectNames(TZephAddrBox& recipients) {
  TSelNamesForm::Execute(recipients, TSelNamesForm::snRoles | TSelNamesForm::snMail, kHelpSelectNames,
                         recipients.window());
}

// The rule is only read here; Accept does the writing. The table is kept by reference and its
// address goes to the condition control, so it must outlive the dialog. Without a rule the dialog
// starts empty, with the title box ticked.
TNotifyForm::TNotifyForm(const TZephNotify* rule, db::TTable& table, bool editable, SendToHandler sendTo,
                         const QStringList& validUsers, const QStringList& roles, QWidget* parent)
    : QDialog(parent), table_(table), editable_(editable), validUsers_(validUsers), roles_(roleEntries(roles, table)) {
  setObjectName(QStringLiteral("NotifyForm"));
  auto* outer = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  auto* subjectLabel = new QLabel(QStringLiteral("Mail &Subject:"), this);
  subject_ = new QLineEdit(this);
  subject_->setObjectName(QStringLiteral("SubjectEdit"));
  subjectLabel->setBuddy(subject_);
  addTitle_ = new QCheckBox(QStringLiteral("&Append Title to Subject"), this);
  addTitle_->setObjectName(QStringLiteral("AddTitleCheck"));
  sendTo_ = new QPushButton(QStringLiteral("Send To&..."), this);
  sendTo_->setObjectName(QStringLiteral("SendToButton"));
  // Buttons in a QDialog are auto-default unless told otherwise, and a focused one would then take
  // the Enter key. Switching this off here and in the button helper below leaves Enter to OK.
  sendTo_->setAutoDefault(false);
  recipients_ = new TZephAddrBox(this);
  recipients_->setObjectName(QStringLiteral("RecipientBox"));
  // Must come before SetAddresses: the box needs the roles to turn stored field references into
  // their display form.
  recipients_->setRoleList(roles_);
  top->addWidget(subjectLabel, 0, 0);
  top->addWidget(subject_, 0, 1);
  top->addWidget(addTitle_, 1, 1);
  top->addWidget(sendTo_, 2, 0);
  top->addWidget(recipients_, 2, 1);
  outer->addLayout(top);

  auto* middle = new QGridLayout;
  auto* availableLabel = new QLabel(QStringLiteral("A&vailable Columns"), this);
  available_ = new QListWidget(this);
  available_->setObjectName(QStringLiteral("AvailableColumns"));
  availableLabel->setBuddy(available_);
  auto* conditionLabel = new QLabel(QStringLiteral("Notify &Condition"), this);
  condition_ = new TZephCondition(this);
  condition_->setObjectName(QStringLiteral("ZephCondition"));
  condition_->NotifyMode = true;
  condition_->Editable = editable;
  condition_->DataSet = &table;
  condition_->CaptionSuffix = QStringLiteral("Notify");
  condition_->ConditionDialog = [this](ConditionDialogRequest& r) {
    return TFilterDefForm::RunForOutline(r, table_, lookupValuesOf, this);
  };
  conditionLabel->setBuddy(condition_);
  auto* buttons = new QVBoxLayout;
  const auto button = [this, buttons](const QString& text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  add_ = button(QStringLiteral("A&dd Condition"), "AddConditionButton");
  modify_ = button(QStringLiteral("&Modify"), "ModifyButton");
  remove_ = button(QStringLiteral("&Remove"), "RemoveButton");
  clear_ = button(QStringLiteral("C&lear"), "ClearButton");
  buttons->addStretch();
  middle->addWidget(availableLabel, 0, 0);
  middle->addWidget(conditionLabel, 0, 2);
  middle->addWidget(available_, 1, 0);
  middle->addLayout(buttons, 1, 1);
  middle->addWidget(condition_, 1, 2);
  outer->addLayout(middle, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("OKButton"));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("CancelButton"));
  help_ = new QPushButton(QStringLiteral("Help"), this);
  help_->setObjectName(QStringLiteral("HelpButton"));
  bottom->addWidget(ok_);
  bottom->addWidget(cancel_);
  bottom->addWidget(help_);
  outer->addLayout(bottom);

  // The table's fields, sorted by their labels.
  QList<QPair<QString, QString>> fields;
  for (int i = 0; i < table.FieldCount(); ++i) {
    const db::TField* f = table.Fields(i);
    fields.append({labelOf(*f), f->FieldName()});
  }
  std::sort(fields.begin(), fields.end(),
            [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
  for (const auto& [label, name] : fields) {
    auto* item = new QListWidgetItem(label, available_);
    // The row shows the label but carries the field name. addCondition reads the name from here,
    // since a label cannot be turned back into a field and two fields may share one.
    item->setData(Qt::UserRole, name);
  }

  if (rule) {
    subject_->setText(rule->Subject);
    addTitle_->setChecked(rule->AddTitle);
    recipients_->SetAddresses(rule->MailTo());
    condition_->LoadFrom(rule->Condition);
  } else {
    addTitle_->setChecked(true);
  }
  // Taken from the controls and not from the rule, so that a recipient text which the box merely
  // writes differently after loading does not look like an edit.
  startSubject_ = subject_->text();
  startRecipients_ = recipients_->GetAddresses();
  startAddTitle_ = addTitle_->isChecked();

  subject_->setReadOnly(!editable);
  recipients_->setReadOnly(!editable);
  addTitle_->setEnabled(editable);
  sendTo_->setEnabled(editable && sendTo);

  connect(subject_, &QLineEdit::textChanged, this, [this] {
    updateCaption();
    updateEnabling();
  });
  connect(recipients_, &TZephAddrBox::addressesChanged, this, [this] { updateEnabling(); });
  connect(addTitle_, &QCheckBox::toggled, this, [this] { updateEnabling(); });
  // The condition has no starting copy to compare with. Once it has changed the flag stays set,
  // even if the user undoes the edit by hand.
  connect(condition_, &TZephCondition::changed, this, [this] {
    conditionChanged_ = true;
    updateEnabling();
  });
  connect(condition_, &QTreeWidget::currentItemChanged, this, [this] { updateEnabling(); });
  // The lambda holds its own copy of the handler, because the parameter is gone once the
  // constructor returns.
  connect(sendTo_, &QPushButton::clicked, this, [this, sendTo] {
    if (sendTo) sendTo(*recipients_);
  });
  connect(add_, &QPushButton::clicked, this, [this] { addCondition(); });
  connect(available_, &QListWidget::itemActivated, this, [this] { addCondition(); });
  connect(modify_, &QPushButton::clicked, this, [this] { condition_->EditSelected(); });
  connect(remove_, &QPushButton::clicked, this, [this] { condition_->DeleteSelected(); });
  connect(clear_, &QPushButton::clicked, this, [this] {
    TFilterList none;
    condition_->LoadFrom(none);
    // Set by hand, so that clearing counts as an edit whether or not LoadFrom emits the changed
    // signal.
    conditionChanged_ = true;
    updateEnabling();
  });
  connect(ok_, &QPushButton::clicked, this, [this] {
    // The state is tested again at the click, then onAccept may refuse. With no onAccept set, the
    // dialog simply closes as accepted.
    if (!OkEnabled()) return;
    if (onAccept && !onAccept()) return;
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(help_, &QPushButton::clicked, this, [] { ui::openHelp(kHelpNotifyForm); });
  updateCaption();
  updateEnabling();
}

TNotifyForm::~TNotifyForm() = default;

void TNotifyForm::updateCaption() {
  const QString s = subject_->text();
  setWindowTitle(QStringLiteral("Notification Properties") + QStringLiteral(" - ") +
                 (s.isEmpty() ? QStringLiteral("New") : s));
}

// A new rule with a subject and a recipient but no condition keeps OK off; so does a complete rule
// that nobody touched.
bool TNotifyForm::OkEnabled() const {
  const bool changed = conditionChanged_ || subject_->text() != startSubject_ ||
                       recipients_->GetAddresses() != startRecipients_ || addTitle_->isChecked() != startAddTitle_;
  return editable_ && condition_->Conditions().Count() > 0 && !subject_->text().isEmpty() &&
         !recipients_->GetAddresses().isEmpty() && changed;
}

void TNotifyForm::updateEnabling() {
  ok_->setEnabled(OkEnabled());
  const bool selected = condition_->SelectedIndex() >= 0;
  add_->setEnabled(editable_);
  // Modify needs only a selection, even in a read-only dialog: the condition control got the same
  // editable flag and can limit the editing itself.
  modify_->setEnabled(selected);
  remove_->setEnabled(editable_ && selected);
  clear_->setEnabled(editable_ && condition_->Conditions().Count() > 0);
}

void TNotifyForm::addCondition() {
  // Activating a column in the list also leads here, past the disabled Add button, so the right to
  // edit is tested again.
  if (!editable_) return;
  QListWidgetItem* item = available_->currentItem();
  if (!item) return;
  condition_->EditCondition(nullptr, item->data(Qt::UserRole).toString(), -1);
}

// The check comes before any write. A new rule is added to the owner only after it passes, so a
// refused OK leaves no half-filled rule behind. As rule is a reference, the caller sees the
// pointer of the added one.
bool TNotifyForm::Accept(TZephNotifications& owner, TZephNotify*& rule) {
  const QString stored = recipients_->GetAddresses();
  const QStringList tokens = splitRecipientTokens(stored);
  const QStringList unknown = unknownRecipients(tokens, validUsers_);
  if (!unknown.isEmpty()) {
    ui::messageBox(QStringLiteral("Unknown Recipients"), unknownRecipientsText(unknown), ui::MsgIcon::Warning, ui::OK);
    recipients_->setFocus();
    return false;
  }
  if (!rule) rule = owner.Add();
  rule->Subject = subject_->text();
  rule->setMailTo(stored);
  rule->AddTitle = addTitle_->isChecked();
  condition_->SaveTo(rule->Condition);
  return true;
}

TZephNotify* TNotifyForm::Execute(TZephNotifications& owner, TZephNotify* rule, db::TTable& table, bool editable,
                                  SendToHandler sendTo, const QStringList& validUsers, const QStringList& roles,
                                  QWidget* parent) {
  TNotifyForm form(rule, table, editable, std::move(sendTo), validUsers, roles, parent);
  // OK closes only after the recipients passed their check.
  form.onAccept = [&] { return form.Accept(owner, rule); };
  // The handler above holds rule by reference, so after OK it names the rule that Accept may have
  // added. Cancel gives nullptr for an existing rule too: callers read that as no change, not as
  // no rule.
  if (form.exec() != QDialog::Accepted) return nullptr;
  return rule;
}

}  // namespace kesta::client
