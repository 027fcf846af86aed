/*
 * Edits the condition under which a field must be filled in: another field to check, and either a
 * value it must equal or the demand that it is not blank. The condition travels as two strings,
 * and an empty value beside a field name means "Is not Blank". setCondition() turns the strings
 * into control states, checkField() and matchValue() turn them back, and updateState() keeps OK
 * disabled while the condition is incomplete. ask() runs the form and writes to the caller's
 * strings only when the result is accepted.
 */
#include "client/rules/RequireForm.h"

#include "client/preferences/ModalRun.h"
#include "platform/ui/Help.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kesta::client {

namespace {
constexpr int kHelpRequire = 325;
// Positions in condition_, which must match the order in which the constructor adds its two items.
constexpr int kIsEqualTo = 0;
constexpr int kIsNotBlank = 1;

// Empty unless setAnswerHook() fills it. A set hook replaces the modal run in ask(), and the
// number it returns is taken as the dialog's result.
std::function<int(TRequireForm&)>& answerHook() {
  static std::function<int(TRequireForm&)> hook;
  return hook;
}
}  // namespace

TRequireForm::TRequireForm(const QString& itemText, const QStringList& checkFields, QWidget* parent)
    : QDialog(parent), itemText_(itemText) {
  setObjectName(QStringLiteral("RequireForm"));
  setWindowTitle(QStringLiteral("Requirement - ") + itemText);
  auto* layout = new QVBoxLayout(this);

  auto* heading = new QLabel(QStringLiteral("Require '") + itemText + QLatin1Char('\''), this);
  heading->setObjectName(QStringLiteral("Heading"));
  QFont big = heading->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  heading->setFont(big);
  QPalette navy = heading->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
  heading->setPalette(navy);
  layout->addWidget(heading);

  auto* description = new QLabel(QStringLiteral("Define the condition that determines when the user is required to "
                                                "fill in the ") +
                                     itemText + QStringLiteral(" field.") + QStringLiteral("\n\n") +
                                     QStringLiteral("To set this condition:"),
                                 this);
  description->setObjectName(QStringLiteral("Description"));
  description->setWordWrap(true);
  layout->addWidget(description);
  auto* steps = new QLabel(QStringLiteral("1. Select the field to check.") + QStringLiteral("\n") +
                               QStringLiteral("2. Select the match condition.") + QStringLiteral("\n") +
                               QStringLiteral("3. If checking for a value, enter the match value."),
                           this);
  steps->setObjectName(QStringLiteral("Steps"));
  layout->addWidget(steps);

  auto* form = new QFormLayout;
  master_ = new QComboBox(this);
  master_->setObjectName(QStringLiteral("MasterCombo"));
  master_->addItems(checkFields);
  master_->setMaxVisibleItems(20);
  // Adding items selects the first one; this undoes it, so that no field counts as chosen before
  // the user picks one.
  master_->setCurrentIndex(-1);
  auto* masterLabel = new QLabel(QStringLiteral("&1. Check Field:"), this);
  // The buddy makes Alt+1 move the focus to the combo, as the label itself cannot take it.
  masterLabel->setBuddy(master_);
  form->addRow(masterLabel, master_);

  condition_ = new QComboBox(this);
  condition_->setObjectName(QStringLiteral("ConditionCombo"));
  condition_->addItems({QStringLiteral("Is Equal To"), QStringLiteral("Is not Blank")});
  auto* conditionLabel = new QLabel(QStringLiteral("&2. Match Condition:"), this);
  conditionLabel->setBuddy(condition_);
  form->addRow(conditionLabel, condition_);

  value_ = new QLineEdit(this);
  value_->setObjectName(QStringLiteral("MatchVal"));
  valueLabel_ = new QLabel(QStringLiteral("&3. Match Value:"), this);
  valueLabel_->setBuddy(value_);
  form->addRow(valueLabel_, value_);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("OKBtn"));
  ok_->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  help->setObjectName(QStringLiteral("HelpBtn"));
  for (QPushButton* b : {ok_, cancel, help}) buttons->addWidget(b);
  layout->addLayout(buttons);

  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [] { ui::openHelp(kHelpRequire); });
  // Connected once all the controls exist, since updateState() touches the value edit, its label
  // and the OK button as well as both combos.
  connect(master_, &QComboBox::currentIndexChanged, this, [this] { updateState(); });
  connect(condition_, &QComboBox::currentIndexChanged, this, [this] { updateState(); });
  connect(value_, &QLineEdit::textChanged, this, [this] { updateState(); });
  setCondition(QString(), QString());
}

// "State" with "TX" shows as "Is Equal To" TX, "State" with an empty value as "Is not Blank", and
// an empty field name as a new condition with nothing chosen.
void TRequireForm::setCondition(const QString& checkField, const QString& value) {
  value_->setText(value);
  if (checkField.isEmpty()) {
    master_->setCurrentIndex(-1);
    condition_->setCurrentIndex(kIsEqualTo);
  } else {
    // The search ignores case. A name that is not in the list gives -1, which leaves no field
    // chosen and OK disabled until the user picks one.
    master_->setCurrentIndex(master_->findText(checkField, Qt::MatchFixedString));
    condition_->setCurrentIndex(value.isEmpty() ? kIsNotBlank : kIsEqualTo);
  }
  // The controls signal only real changes, so setting what they already show would leave the state
  // stale without this call.
  updateState();
}

QString TRequireForm::checkField() const { return master_->currentIndex() >= 0 ? master_->currentText() : QString(); }

// A text left in the edit does not count under "Is not Blank": with "TX" still there the result is
// empty, which setCondition() reads back as the same condition. Switching back to "Is Equal To"
// brings "TX" into use again.
QString TRequireForm::matchValue() const {
  return condition_->currentIndex() == kIsNotBlank ? QString() : value_->text();
}

void TRequireForm::updateState() {
  const bool equal = condition_->currentIndex() == kIsEqualTo;
  value_->setEnabled(equal);
  valueLabel_->setEnabled(equal);
  QPalette pal = value_->palette();
  // The colours come from the dialog's palette because the edit's own Base is overwritten here and
  // could not be restored from itself.
  pal.setColor(QPalette::Base, equal ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
  value_->setPalette(pal);
  // "Is Equal To" needs a value, because an empty one would read back as "Is not Blank".
  ok_->setEnabled(master_->currentIndex() >= 0 && (!equal || !value_->text().isEmpty()));
}

void TRequireForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  master_->setFocus(Qt::OtherFocusReason);
}

bool TRequireForm::ask(QWidget* parent, const QString& itemText, const QStringList& checkFields, QString& checkField,
                       QString& value) {
  // The form may be destroyed with its parent while it runs. The pointer is then null, and ask()
  // returns false with the caller's strings untouched.
  QPointer<TRequireForm> form = new TRequireForm(itemText, checkFields, parent);
  form->setCondition(checkField, value);
  const int result = answerHook() ? answerHook()(*form) : runModal(*form, QDialog::Rejected);
  bool ok = false;
  if (form) {
    // The field is checked again because a hook can return Accepted without the OK button ever
    // being enabled.
    ok = result == QDialog::Accepted && !form->checkField().isEmpty();
    if (ok) {
      checkField = form->checkField();
      value = form->matchValue();
    }
    delete form;
  }
  return ok;
}

void TRequireForm::setAnswerHook(std::function<int(TRequireForm&)> hook) { answerHook() = std::move(hook); }

}  // namespace kesta::client
