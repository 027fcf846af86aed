/*
 * Turns the user's reply to a refused lookup value into one integer code. ask() builds the form,
 * runs it modally and returns answer_, which starts as the value's own state and is set by
 * finishWith() when a deciding button is clicked. Escape and the window's close button go through
 * reject() and closeEvent(), which put that state back. useBadValueForm() ties the form to the
 * message service: a question arrives there as a message request, is converted to a
 * BadValueRequest, and the answer is converted back into a choice.
 */
#include "client/rules/BadValueForm.h"

#include "client/data/BadValueQuestion.h"

#include "platform/ui/Help.h"
#include "platform/msg/MessageService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kesta::client {

namespace {
std::function<void(TBadValueForm&)>& shownHook() {
  static std::function<void(TBadValueForm&)> hook;
  return hook;
}
}  // namespace

TBadValueForm::TBadValueForm(const BadValueRequest& request, QWidget* parent)
    : QDialog(parent), request_(request), answer_(request.state) {
  setObjectName(QStringLiteral("BadValueForm"));
  setWindowTitle(request.caption());
  setModal(true);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("Image1"));
  const QIcon i = style()->standardIcon(request.state == vsInactive ? QStyle::SP_MessageBoxWarning
                                                                    : QStyle::SP_MessageBoxCritical);
  icon->setPixmap(i.pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);

  message_ = new QLabel(ui::displayText(request.message()), this);
  message_->setObjectName(QStringLiteral("MessageLabel"));
  message_->setWordWrap(true);
  message_->setMinimumWidth(280);

  first_ = new QPushButton(request.state == vsInactive ? QStringLiteral("Make Active") : QStringLiteral("Quick Add"),
                           this);
  first_->setObjectName(QStringLiteral("QuickAddButton"));
  // Hidden rather than left out, so first_ stays valid for the connection and the button row
  // below. Cancel is then the default button, so Enter does not depend on a hidden one.
  first_->setVisible(request.mayEdit);
  setup_ = new QPushButton(QStringLiteral("Setup"), this);
  setup_->setObjectName(QStringLiteral("SetupButton"));
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("CancelButton"));
  help_ = new QPushButton(QStringLiteral("Help"), this);
  help_->setObjectName(QStringLiteral("HelpButton"));
  (request.mayEdit ? first_ : cancel_)->setDefault(true);

  connect(first_, &QPushButton::clicked, this,
          [this] { finishWith(request_.state == vsInactive ? lcMakeActive : lcQuickAdd); });
  connect(setup_, &QPushButton::clicked, this, [this] { finishWith(lcSetup); });
  connect(cancel_, &QPushButton::clicked, this, [this] { finishWith(request_.state); });
  connect(help_, &QPushButton::clicked, this, [this] { ui::openHelp(request_.helpContext); });

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(message_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {first_, setup_, cancel_, help_}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  // The height follows the wrapped message.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The answer is stored before done() ends the modal loop, because ask() reads it right after
// exec(). Cancel passes the request's own state and so ends as Rejected; Setup passes lcSetup and
// ends as Accepted.
void TBadValueForm::finishWith(int answer) {
  answer_ = answer;
  done(answer == request_.state ? QDialog::Rejected : QDialog::Accepted);
}

void TBadValueForm::reject() {
  answer_ = request_.state;
  QDialog::reject();
}

void TBadValueForm::closeEvent(QCloseEvent* e) {
  answer_ = request_.state;
  QDialog::closeEvent(e);
}

int TBadValueForm::ask(const BadValueRequest& request, QWidget* parent) {
  // The cast also fails when there is no application object, and the short circuit then keeps
  // screens() from being called.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || QGuiApplication::screens().isEmpty()) {
    ui::messageBox(request.caption(), request.message(), ui::MsgIcon::Error, ui::OK);
    return lcNotFound;
  }
  // exec() runs a nested event loop in which the parent may be destroyed and take the form with
  // it. The pointer is then null, the result counts as cancelled and the delete does nothing.
  QPointer<TBadValueForm> form = new TBadValueForm(request, parent);
  if (shownHook()) shownHook()(*form);
  form->exec();
  const int answer = form ? form->answer() : request.state;
  delete form;
  return answer;
}

void TBadValueForm::setShownHook(std::function<void(TBadValueForm&)> hook) { shownHook() = std::move(hook); }

void useBadValueForm(TLookups& lookups, QWidget* parent) {
  // The registered function can outlive the parent; the guarded pointer then gives null and the
  // form opens without a parent.
  QPointer<QWidget> owner = parent;
  ui::registerChoiceForm(QLatin1String(kBadValueForm), [owner](const ui::MessageRequest& message) {
    const BadValueRequest r = badValueRequestOf(message);
    return badValueChoiceOf(r, TBadValueForm::ask(r, owner.data()));
  });
  lookups.BadValueAsker = askBadValue;
}

}  // namespace kesta::client
