/*
 * Shows a modal compose window and sends its content by handing a MailContent to a MailSendJob.
 * The job is a local variable of Send, and its signals drive the status label and progress bar
 * while send() is still running. busy_ marks that time: the controls are disabled, closing is
 * refused, and job_ lets CancelSend reach the job. files_ is the master list of attachments, and
 * the visible list is rebuilt from it after each change. Closing by the user goes through
 * closeEvent, which asks before it drops an unsent mail.
 */
#include "client/mail/SMTPForm.h"

#include "client/mail/SelNamesForm.h"
#include "client/mail/ZephAddrBox.h"
#include "client/preferences/WindowPlacement.h"
#include "client/startup/AppState.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/os/Launcher.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace kesta::client {
namespace {

// One registry section holds both the CC and BCC flags and the saved window placement.
const QString kSection = QStringLiteral("MailForm");

// One asker shared by all mail windows, created on first use. While it is empty, Attach shows the
// real file dialog.
TSMTPForm::FileAsker& fileAsker() {
  static TSMTPForm::FileAsker asker;
  return asker;
}

// Without a registry each flag reads as false, so the CC and BCC rows start hidden.
bool registryFlag(const QString& key) {
  return app().registry ? app().registry->readBool(kSection, key, false) : false;
}

void setRegistryFlag(const QString& key, bool value) {
  if (app().registry) app().registry->writeBool(kSection, key, value);
}

// Splits a hint at the first bar: "Send Mail|Sends the mail" gives the tool tip "Send Mail" and
// the status tip "Sends the mail". A hint without a bar is used for both.
void setHint(QAction* a, const QString& hint) {
  const int bar = int(hint.indexOf(QLatin1Char('|')));
  a->setToolTip(bar < 0 ? hint : hint.left(bar));
  a->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

}  // namespace

void TSMTPForm::setFileAsker(FileAsker asker) { fileAsker() = std::move(asker); }

// buildWindow must run first, because the steps after it fill the controls it creates. The default
// size is set before restorePlacement so that it cannot overwrite what that call restores.
TSMTPForm::TSMTPForm(const QString& recipients, const QString& subject, const QString& body,
                     const QStringList& files, const MailSetup& setup, QWidget* parent)
    : QDialog(parent), setup_(setup) {
  setObjectName(QStringLiteral("SMTPForm"));
  setWindowTitle(QStringLiteral("Mail Message"));
  setAcceptDrops(true);
  buildWindow();
  to_->SetAddresses(recipients);
  subject_->setText(subject);
  body_->setPlainText(body);
  for (const QString& f : files) AddAttachment(f);
  // SetCCShown blocks the action's signals, so applying the stored flag does not write it back to
  // the registry.
  SetCCShown(registryFlag(QStringLiteral("CC")));
  SetBCCShown(registryFlag(QStringLiteral("BCC")));
  resize(560, 420);
  restorePlacement(*this, kSection);
}

TSMTPForm::~TSMTPForm() = default;

void TSMTPForm::buildWindow() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  auto* menus = new QMenuBar(this);
  v->setMenuBar(menus);
  tools_ = new QToolBar(this);
  tools_->setObjectName(QStringLiteral("ToolBar"));
  v->addWidget(tools_);

  // Creates a command, puts it in the menu and also adds it to the window itself. setBusy walks
  // the window's own actions, so a command made without this helper would stay enabled during a
  // send.
  auto action = [this](QMenu* menu, const QString& text, const QString& name, const QString& hint,
                       const QKeySequence& key, auto run) {
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    setHint(a, hint);
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, run);
    menu->addAction(a);
    addAction(a);
    return a;
  };
  QMenu* file = menus->addMenu(QStringLiteral("&File"));
  file->setToolTip(QStringLiteral("Send, Cancel, Attach files, or close Mail"));
  sendAction_ = action(file, QStringLiteral("&Send"), QStringLiteral("SendAction"),
                       QStringLiteral("Send Mail|Sends the mail"), {}, [this] { Send(); });
  cancelAction_ = action(file, QStringLiteral("&Cancel"), QStringLiteral("CancelAction"),
                         QStringLiteral("Cancel Mail|Cancels the mail send in progress"), {}, [this] { CancelSend(); });
  // Cancel is the reverse of the other commands: setBusy enables it only while a send runs.
  cancelAction_->setEnabled(false);
  QAction* attach = action(file, QStringLiteral("&Attach"), QStringLiteral("AttachAction"),
                           QStringLiteral("Attach File|Attaches a file to the mail"), {}, [this] { Attach(); });
  QAction* del = action(file, QStringLiteral("Deleted Attachment"), QStringLiteral("DeleteAttachment"),
                        QStringLiteral("Deletes the selected mail attachement"), QKeySequence(Qt::Key_Delete),
                        [this] { DeleteAttachment(); });
  del->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  file->addSeparator();
  action(file, QStringLiteral("&Close"), QStringLiteral("CloseAction"), QStringLiteral("Closes the mail window"),
         QKeySequence(QStringLiteral("Alt+F4")), [this] { close(); });

  QMenu* edit = menus->addMenu(QStringLiteral("&Edit"));
  edit->setToolTip(QStringLiteral("Cut, copy, or paste selection"));
  // The edit commands act on the control that has the focus; every text
  // control has these slots.
  auto onFocus = [](const char* slot) {
    // The slot is called by name at the time of the click, so the command follows the focus.
    // Keeping the bare pointer is fine because the callers pass string literals, which live as
    // long as the program.
    return [slot] {
      if (QWidget* w = QApplication::focusWidget()) QMetaObject::invokeMethod(w, slot);
    };
  };
  action(edit, QStringLiteral("&Undo"), QStringLiteral("UndoAction"), QStringLiteral("Undo"),
         QKeySequence(QStringLiteral("Ctrl+Z")), onFocus("undo"));
  edit->addSeparator();
  action(edit, QStringLiteral("Cu&t"), QStringLiteral("CutAction"),
         QStringLiteral("Cut|Cuts the selection and puts it on the Clipboard"), QKeySequence(QStringLiteral("Ctrl+X")),
         onFocus("cut"));
  action(edit, QStringLiteral("&Copy"), QStringLiteral("CopyAction"),
         QStringLiteral("Copy|Copies the selection and puts it on the Clipboard"),
         QKeySequence(QStringLiteral("Ctrl+C")), onFocus("copy"));
  action(edit, QStringLiteral("&Paste"), QStringLiteral("PasteAction"),
         QStringLiteral("Paste|Inserts the contents of the Clipboard"), QKeySequence(QStringLiteral("Ctrl+V")),
         onFocus("paste"));
  action(edit, QStringLiteral("Select A&ll"), QStringLiteral("SelectAllAction"), QStringLiteral("Select All"),
         QKeySequence(QStringLiteral("Ctrl+A")), onFocus("selectAll"));
  // With this context a shortcut fires only when a widget holding the action has the focus itself.
  // The text controls do not hold these actions, so they get Ctrl+C and the like as ordinary key
  // presses.
  for (QAction* a : edit->actions()) a->setShortcutContext(Qt::WidgetShortcut);

  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  view->setToolTip(QStringLiteral("View large buttons, Copy, and Blind Copy fields"));
  // The triggered handler is empty because the work hangs on toggled, which carries the new state.
  // The CC and BCC commands are built the same way.
  QAction* large = action(view, QStringLiteral("&Large Buttons"), QStringLiteral("LargeButtons"),
                          QStringLiteral("Large Buttons"), {}, [] {});
  large->setCheckable(true);
  connect(large, &QAction::toggled, this, [this](bool on) { setLargeButtons(*tools_, on); });
  view->addSeparator();
  ccAction_ = action(view, QStringLiteral("&CC"), QStringLiteral("CCAction"),
                     QStringLiteral("Shows or hides the CC field"), {}, [] {});
  ccAction_->setCheckable(true);
  // When the user toggles the command, the action already has its new state. SetCCShown then only
  // shows or hides the row, and the choice is stored for the next window.
  connect(ccAction_, &QAction::toggled, this, [this](bool on) {
    SetCCShown(on);
    setRegistryFlag(QStringLiteral("CC"), on);
  });
  bccAction_ = action(view, QStringLiteral("&BCC"), QStringLiteral("BCCAction"),
                      QStringLiteral("Shows or hides the BCC field"), {}, [] {});
  bccAction_->setCheckable(true);
  connect(bccAction_, &QAction::toggled, this, [this](bool on) {
    SetBCCShown(on);
    setRegistryFlag(QStringLiteral("BCC"), on);
  });
  tools_->addAction(sendAction_);
  tools_->addAction(cancelAction_);
  tools_->addAction(attach);

  auto* fields = new QWidget(this);
  auto* grid = new QGridLayout(fields);
  grid->setContentsMargins(6, 4, 6, 0);
  // Adds one address row: a button that opens the name picker and the box it fills. box refers to
  // a member pointer, so the click handler reads to_, cc_ or bcc_ itself even after this helper
  // has returned.
  auto row = [&](int r, const QString& caption, const QString& name, TZephAddrBox*& box) {
    auto* b = new QPushButton(caption, fields);
    b->setObjectName(name);
    // Push buttons in a QDialog are auto-default. Without this, Enter in the subject or an address
    // box could press one of them and open the picker.
    b->setAutoDefault(false);
    box = new TZephAddrBox(fields);
    grid->addWidget(b, r, 0);
    grid->addWidget(box, r, 1);
    connect(b, &QPushButton::clicked, this, [this, &box] { pickNames(*box); });
    // Everything in controls_ is disabled by setBusy during a send.
    controls_ << b << box;
    return b;
  };
  row(0, QStringLiteral("Send To&..."), QStringLiteral("SendToButton"), to_);
  to_->setObjectName(QStringLiteral("ToEdit"));
  QPushButton* ccButton = row(1, QStringLiteral("&CC..."), QStringLiteral("CCButton"), cc_);
  cc_->setObjectName(QStringLiteral("CCEdit"));
  QPushButton* bccButton = row(2, QStringLiteral("&BCC..."), QStringLiteral("BCCButton"), bcc_);
  bcc_->setObjectName(QStringLiteral("BCCEdit"));
  // These point at the caption buttons only; the boxes beside them are shown and hidden
  // separately.
  ccRow_ = ccButton;
  bccRow_ = bccButton;
  grid->addWidget(new QLabel(QStringLiteral("Subject:"), fields), 3, 0);
  subject_ = new QLineEdit(fields);
  subject_->setObjectName(QStringLiteral("SubjectEdit"));
  // QLineEdit also cuts text set by code, so a longer subject passed to the constructor is
  // shortened to 255 characters.
  subject_->setMaxLength(255);
  grid->addWidget(subject_, 3, 1);
  v->addWidget(fields);
  body_ = new QPlainTextEdit(this);
  body_->setObjectName(QStringLiteral("BodyMemo"));
  v->addWidget(body_, 1);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("AttachmentList"));
  list_->setViewMode(QListView::IconMode);
  list_->setFlow(QListView::LeftToRight);
  list_->setWrapping(true);
  list_->setResizeMode(QListView::Adjust);
  list_->setMaximumHeight(90);
  // The list takes no room until refreshList finds an attachment.
  list_->hide();
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // The item shows only the file name; the full path needed for opening is in its user data.
    const QString file = item->data(Qt::UserRole).toString();
    const os::LaunchResult r = os::launcher().openDocument(file);
    if (!r.ok) ui::trace(QStringLiteral("Mail"), QStringLiteral("Cannot open ") + file);
  });
  // Replaces the wider context set above. Together with adding the action to the list, it makes
  // Delete remove an attachment only when the list has the focus; in the subject or body the key
  // still deletes text.
  del->setShortcutContext(Qt::WidgetShortcut);
  list_->addAction(del);
  v->addWidget(list_);
  controls_ << subject_ << body_ << list_;

  auto* bar = new QStatusBar(this);
  bar->setObjectName(QStringLiteral("StatusBar"));
  bar->setSizeGripEnabled(false);
  status_ = new QLabel(bar);
  status_->setObjectName(QStringLiteral("StatusText"));
  progress_ = new QProgressBar(bar);
  progress_->setObjectName(QStringLiteral("ProgressBar"));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setMaximumWidth(120);
  progress_->hide();
  bar->addWidget(status_, 1);
  bar->addPermanentWidget(progress_);
  v->addWidget(bar);
}

QString TSMTPForm::statusText() const { return status_->text(); }

// Shows a status and traces it as well. Places that only empty the label call status_->clear() and
// leave no trace entry.
void TSMTPForm::setStatus(const QString& text) {
  status_->setText(text);
  ui::trace(QStringLiteral("Mail"), text);
}

// The bar's value is clamped, but its visibility follows the raw number: 0 or less hides the bar,
// and 130 shows it full at 100.
void TSMTPForm::setProgress(int percent) {
  progress_->setValue(std::clamp(percent, 0, 100));
  progress_->setVisible(percent > 0);
}

// Keeps the button, the box and the menu check mark in step. The signal blocker stops the toggled
// handler from running, which would call back here and store the flag.
void TSMTPForm::SetCCShown(bool shown) {
  ccRow_->setVisible(shown);
  cc_->setVisible(shown);
  if (ccAction_->isChecked() != shown) {
    const QSignalBlocker block(ccAction_);
    ccAction_->setChecked(shown);
  }
}

void TSMTPForm::SetBCCShown(bool shown) {
  bccRow_->setVisible(shown);
  bcc_->setVisible(shown);
  if (bccAction_->isChecked() != shown) {
    const QSignalBlocker block(bccAction_);
    bccAction_->setChecked(shown);
  }
}

// Opens the picker in mail mode without role entries. The box changes only if the user accepts the
// picker.
void TSMTPForm::pickNames(TZephAddrBox& box) {
  if (busy_) return;
  TSelNamesForm::Execute(box, TSelNamesForm::snMail, 820, this);
}

// Rebuilds the list from files_ in the same order, so row 0 shows files_[0] and so on.
// DeleteAttachment relies on this match, so files_ must not change without a call to this method.
void TSMTPForm::refreshList() {
  list_->clear();
  static const QFileIconProvider icons;
  for (const QString& f : files_) {
    const QFileInfo info(f);
    auto* item = new QListWidgetItem(icons.icon(info), info.fileName(), list_);
    item->setData(Qt::UserRole, f);
    item->setToolTip(f);
  }
  list_->setVisible(!files_.isEmpty());
}

// Stores an absolute path, so a later change of the working directory does not matter. An empty
// name is ignored, and a file added twice is listed twice. There is no busy check here; Attach and
// dropEvent make it before they call.
void TSMTPForm::AddAttachment(const QString& file) {
  if (file.isEmpty()) return;
  files_ << QFileInfo(file).absoluteFilePath();
  refreshList();
}

void TSMTPForm::DeleteAttachment() {
  if (busy_) return;
  const int row = list_->currentRow();
  // The current row is -1 when no item is current.
  if (row < 0 || row >= files_.size()) return;
  files_.removeAt(row);
  refreshList();
}

void TSMTPForm::Attach() {
  if (busy_) return;
  QStringList chosen;
  if (fileAsker()) {
    chosen = fileAsker()();
  } else {
    chosen = QFileDialog::getOpenFileNames(this, QStringLiteral("Select Attachment"), QString(),
                                           QStringLiteral("All Files (*)"));
  }
  // A cancelled dialog gives an empty list, and then nothing is added.
  for (const QString& f : chosen) AddAttachment(f);
}

// Calls must come in pairs, true then false, because Qt keeps override cursors on a stack and an
// unmatched one would stay on screen.
void TSMTPForm::setBusy(bool busy) {
  busy_ = busy;
  for (QWidget* w : controls_) w->setEnabled(!busy);
  for (QAction* a : actions()) a->setEnabled(!busy);
  // Must follow the loop, because cancelAction_ is among the window's actions and has just been
  // given the opposite state.
  cancelAction_->setEnabled(busy);
  if (busy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
}

// Returns only when the job has finished. A call made while an earlier one is still inside
// job.send returns false at once. After a failure the window stays open with its content, so the
// user can try again.
bool TSMTPForm::Send() {
  if (busy_) return false;
  MailContent c;
  // A hidden row does not count: addresses left in a CC or BCC box that is switched off are not
  // sent to.
  c.cc = ccAction_->isChecked() ? resolveAddressText(cc_->GetAddresses()) : QString();
  c.bcc = bccAction_->isChecked() ? resolveAddressText(bcc_->GetAddresses()) : QString();
  c.to = resolveAddressText(to_->GetAddresses());
  c.subject = subject_->text();
  c.body = body_->toPlainText();
  c.files = files_;
  c.inlineImages = inlineImages_;
  // Clears what an earlier attempt left behind; otherwise a retry after a cancel or an error would
  // keep its messages silent.
  cancelled_ = false;
  errorShown_ = false;
  MailSendJob job;
  // Lets CancelSend reach the job, which lives on this stack frame. The pointer must be reset
  // before the method returns.
  job_ = &job;
  connect(&job, &MailSendJob::opened, this, [this] { setStatus(QStringLiteral("Opening connection...")); });
  connect(&job, &MailSendJob::sending, this, [this] { setStatus(QStringLiteral("Sending message...")); });
  connect(&job, &MailSendJob::progress, this, &TSMTPForm::setProgress);
  connect(&job, &MailSendJob::sent, this, [this] {
    setStatus(QStringLiteral("Message sent"));
    setProgress(0);
  });
  connect(&job, &MailSendJob::cancelled, this, [this] {
    cancelled_ = true;
    setStatus(QStringLiteral("Operation has been canceled"));
  });
  connect(&job, &MailSendJob::closed, this, [this] {
    // After a cancel the label keeps the cancel text; otherwise closing the connection empties it.
    if (!cancelled_) status_->clear();
  });
  connect(&job, &MailSendJob::addressRejected, this, [this](const QString& address, const QString& reply) {
    status_->clear();
    // Set before the box opens, so an error signal for the same send does not bring up a second
    // box.
    errorShown_ = true;
    ui::messageBox(QStringLiteral("Mail Error"),
                   QStringLiteral("Cannot send mail to: ") + address + QStringLiteral("\r") + reply +
                       QStringLiteral("\r\r"),
                   ui::MsgIcon::Error, ui::OK);
  });
  connect(&job, &MailSendJob::error, this, [this](const QString& message) {
    // A cancelled send and a refused address have said what happened.
    if (cancelled_ || errorShown_) return;
    status_->clear();
    errorShown_ = true;
    ui::messageBox(QStringLiteral("Mail Error"), message, ui::MsgIcon::Error, ui::OK);
  });
  setBusy(true);
  const bool ok = job.send(c, setup_);
  job_ = nullptr;
  // Must come before accept(): closeEvent ignores a close while busy_ is set.
  setBusy(false);
  setProgress(0);
  if (ok) {
    // Set before accept(), so that a close event caused by it does not ask about discarding a mail
    // that has gone out.
    sent_ = true;
    ui::trace(QStringLiteral("Notify"), QStringLiteral("SMTP Mail Sent"));
    accept();
  }
  return ok;
}

// Does nothing when no send is running. The job reports the result through its cancelled signal,
// which sets cancelled_ and the status text.
void TSMTPForm::CancelSend() {
  if (job_) job_->cancel();
}

// QDialog::reject would end the dialog without asking, so the request is turned into a close event
// and closeEvent decides.
void TSMTPForm::reject() {
  // Escape and the window's close button come here: the same question.
  close();
}

// Refuses while a send runs, since Send still uses this window and its local job. An unsent mail
// is dropped only on Yes. The placement is saved only when the close goes through.
void TSMTPForm::closeEvent(QCloseEvent* e) {
  if (busy_) {
    e->ignore();
    return;
  }
  if (!sent_ && ui::messageBox(QStringLiteral("Discard Mail"), QStringLiteral("Do you want to discard this mail?\r\r"),
                               ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes) {
    e->ignore();
    return;
  }
  savePlacement(*this, kSection);
  e->accept();
  // Ends the modal loop for a discarded mail. The base class method is called on purpose: this
  // class's reject() would call close() and come back here. After accept() the result is already
  // set and must stay.
  if (result() != QDialog::Accepted) QDialog::reject();
}

// Takes any drag that carries URLs, including web addresses; dropEvent picks out the local file.
void TSMTPForm::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TSMTPForm::dropEvent(QDropEvent* e) {
  if (busy_) {
    QApplication::beep();
    return;
  }
  // The first file of each drop.
  for (const QUrl& url : e->mimeData()->urls())
    if (url.isLocalFile()) {
      // A drop of a web address, a.txt and b.txt skips the address, adds a.txt and stops.
      AddAttachment(url.toLocalFile());
      break;
    }
  e->acceptProposedAction();
}

// The result comes from sent_, which is set only after the job succeeded. The inline images must
// be set before exec(), because Send reads them when it builds the content.
bool TSMTPForm::Execute(const QString& recipients, const QString& subject, const QString& body,
                        const QStringList& files, const MailSetup& setup, const QList<ReportImage>& inlineImages,
                        QWidget* parent) {
  TSMTPForm form(recipients, subject, body, files, setup, parent);
  form.setInlineImages(inlineImages);
  form.exec();
  return form.sent();
}

}  // namespace kesta::client
