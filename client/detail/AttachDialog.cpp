/*
 * Asks for a file path and for link or copy, and hands both back through Run's reference
 * arguments. Run fills the widgets with setChoice, waits in exec and reads linkChosen and path
 * afterwards, so a cancelled dialog leaves the caller's values as they were. A changed path,
 * whether typed, browsed or set by code, passes through pathChanged, which keeps the OK button and
 * the window icon in step with it.
 */
#include "client/detail/AttachDialog.h"

#include "platform/msg/MessageService.h"
#include "platform/os/Paths.h"
#include "platform/ui/Help.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kesta::client {
namespace {

constexpr int kHelpContext = 172;

// A function-local static is built on first use, so it is ready even when setAnswerer is called
// during static initialization.
TAttachDialog::Answerer& answerer() {
  static TAttachDialog::Answerer a;
  return a;
}

}  // namespace

TAttachDialog::TAttachDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AttachDialog"));
  setWindowTitle(QStringLiteral("New Attachment"));
  auto* v = new QVBoxLayout(this);
  link_ = new QRadioButton(QStringLiteral("&Link to the file"), this);
  link_->setObjectName(QStringLiteral("LinkButton"));
  copy_ = new QRadioButton(QStringLiteral("Co&py the file"), this);
  copy_->setObjectName(QStringLiteral("CopyButton"));
  v->addWidget(link_);
  v->addWidget(copy_);
  auto* label = new QLabel(QStringLiteral("&Attach File:"), this);
  v->addWidget(label);
  auto* row = new QHBoxLayout();
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("FileEdit"));
  label->setBuddy(edit_);
  auto* browse = new QPushButton(QStringLiteral("&Browse"), this);
  browse->setObjectName(QStringLiteral("BrowseButton"));
  row->addWidget(edit_, 1);
  row->addWidget(browse);
  v->addLayout(row);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  ok_->setObjectName(QStringLiteral("OKButton"));
  QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  QPushButton* help = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
  help->setObjectName(QStringLiteral("HelpButton"));
  v->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TAttachDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TAttachDialog::reject);
  connect(help, &QPushButton::clicked, this, [] { ui::openHelp(kHelpContext); });
  connect(browse, &QPushButton::clicked, this, &TAttachDialog::browse);
  connect(edit_, &QLineEdit::textChanged, this, &TAttachDialog::pathChanged);
  // This runs pathChanged, which uses ok_, so it has to come after the buttons are made. OK starts
  // disabled.
  setChoice(true, QString());
}

void TAttachDialog::setChoice(bool link, const QString& path) {
  (link ? link_ : copy_)->setChecked(true);
  edit_->setText(path);
  // QLineEdit emits textChanged only when the text differs. Setting an empty path on an empty edit
  // would leave OK enabled without this direct call.
  pathChanged();
}

bool TAttachDialog::linkChosen() const { return link_->isChecked(); }
QString TAttachDialog::path() const { return edit_->text().trimmed(); }

void TAttachDialog::pathChanged() {
  ok_->setEnabled(!path().isEmpty());
  // The window shows the icon of the file named, when there is one.
  const QFileInfo info(path());
  setWindowIcon(info.isFile() ? QFileIconProvider().icon(info) : QIcon());
}

void TAttachDialog::browse() {
  const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Select Attachment"), path(),
                                                    QStringLiteral("All Files (*)"));
  // A cancelled file dialog returns an empty string; the path typed so far then stays.
  if (file.isEmpty()) return;
  edit_->setText(os::properCasePath(os::universalName(file)));
}

void TAttachDialog::accept() {
  // Code can call accept without going through the OK button, so the empty path is checked here
  // again.
  if (path().isEmpty()) return;
  if (linkChosen() && !os::isNetworkPath(path())) {
    ui::messageBox(QStringLiteral("Cannot Link to Private File"),
                   QStringLiteral("The file specified is not shared.\r\rYou must copy the file to a shared "
                                  "directory\rbefore creating a linked attachment."),
                   ui::MsgIcon::Error, ui::OK);
    return;
  }
  QDialog::accept();
}

bool TAttachDialog::Run(QWidget* parent, bool& link, QString& path) {
  // Asked before the dialog is built, so an answered run needs no window. What the answerer puts
  // in link and path skips the checks in accept.
  if (answerer()) return answerer()(link, path);
  TAttachDialog dialog(parent);
  dialog.setChoice(link, path);
  if (dialog.exec() != QDialog::Accepted) return false;
  link = dialog.linkChosen();
  path = dialog.path();
  return true;
}

// The previous answerer is returned so that the caller can put it back; installing an empty one
// brings the real dialog back.
TAttachDialog::Answerer TAttachDialog::setAnswerer(Answerer a) { return std::exchange(answerer(), std::move(a)); }

}  // namespace kesta::client
