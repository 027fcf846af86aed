/*
 * Keeps a list widget in step with the attachment rows of one request and changes those rows on
 * the user's command. rangeFor narrows the table to the request, RefreshAttachments copies the
 * rows into list items that carry only the attachment number, and the other methods find the row
 * again by request and number. Adding and deleting first put the request in edit state, then
 * change the table, then refresh the list. The table has one cursor that these methods share, so a
 * method that needs a row must seek it itself. The panel lends its table to the form's editor and
 * takes it back when destroyed.
 */
#include "client/detail/AttachPanel.h"

#include "client/data/Names.h"
#include "client/data/RequestSave.h"
#include "client/data/WorkData.h"
#include "client/detail/AttachDialog.h"
#include "client/detail/ProbForm.h"
#include "client/startup/OpenTable.h"
#include "platform/base/QtError.h"
#include "platform/db/TTable.h"
#include "platform/engine/EngineError.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Launcher.h"
#include "platform/os/Paths.h"
#include "platform/os/System.h"
#include "platform/ui/Help.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <optional>

namespace kesta::client {
namespace {

constexpr int kMaxDroppedPath = 255;
// The attachment number is stored in each list item under this role. It is the only tie between an
// item and its table row, so the list's text and order can change without harm.
constexpr int kAttachIdRole = Qt::UserRole + 1;

QString field(const char* name) { return fieldName(QString::fromLatin1(name)); }

QString baseNameOf(const QString& name) {
  QString base = QFileInfo(os::fromSettingsName(name)).fileName();
  // These names cannot serve as a file inside a directory: a stored name ending in "/.." would
  // give "..", which becomes "attachment" instead.
  if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) base = QStringLiteral("attachment");
  return base;
}

// Runs a step with the wait cursor and the button held down.
struct Busy {
  QPushButton* button;
  // The destructor undoes both steps on every way out, early returns and exceptions included. Qt
  // stacks override cursors, so each set needs exactly one restore and nested use works. A null
  // button is allowed.
  explicit Busy(QPushButton* b) : button(b) {
    if (button) button->setDown(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~Busy() {
    QApplication::restoreOverrideCursor();
    if (button) button->setDown(false);
  }
};

}  // namespace

bool OpenWithAssociatedApp(QWidget* window, const QString& file) {
  Q_UNUSED(window);
  // The launcher's code only picks the wording of the message; for the caller every failure is the
  // same false.
  const os::LaunchResult r = os::launcher().openDocument(file);
  if (r.ok) return true;
  const bool noApp = r.code == 31 || r.code == 2 || r.code == 14;
  ui::messageBox(QStringLiteral("Cannot Open Attachment"),
                 (noApp ? QStringLiteral("There is no associated application for the file:\r\r")
                        : QStringLiteral("Cannot open the application for the file:\r\r")) +
                     file,
                 ui::MsgIcon::Error, ui::OK);
  return false;
}

bool isRunnableFile(const QString& fileName) {
  static const QStringList runnable = {
      QStringLiteral("sh"),   QStringLiteral("bash"), QStringLiteral("zsh"),      QStringLiteral("csh"),
      QStringLiteral("ksh"),  QStringLiteral("fish"), QStringLiteral("py"),       QStringLiteral("pyc"),
      QStringLiteral("pl"),   QStringLiteral("rb"),   QStringLiteral("php"),      QStringLiteral("js"),
      QStringLiteral("jar"),  QStringLiteral("run"),  QStringLiteral("bin"),      QStringLiteral("appimage"),
      QStringLiteral("desktop"), QStringLiteral("exe"), QStringLiteral("com"),    QStringLiteral("bat"),
      QStringLiteral("cmd"),  QStringLiteral("msi"),  QStringLiteral("vbs"),      QStringLiteral("ps1"),
      QStringLiteral("scr"),  QStringLiteral("lnk"),  QStringLiteral("deb"),      QStringLiteral("rpm"),
      QStringLiteral("command"), QStringLiteral("elf"), QStringLiteral("x86_64")};
  // suffix() is the part after the last dot, compared in lower case: "Setup.EXE" gives "exe" and
  // matches, "run.sh.txt" gives "txt" and does not.
  const QFileInfo info(fileName);
  if (runnable.contains(info.suffix().toLower())) return true;
  // A linked file marked executable runs when opened.
  return info.isFile() && info.isExecutable();
}

QString writeAttachmentCopy(const QString& originalName, const QByteArray& content) {
  // Qt replaces the six X's with random characters, so two copies with the same base name do not
  // overwrite each other.
  QTemporaryDir dir(QDir(os::temporaryDirectory()).filePath(QStringLiteral("kesta-attachment-XXXXXX")));
  if (!dir.isValid()) throw QtError(QStringLiteral("No directory for the copy could be made: ") + dir.errorString());
  // The directory stays for the application that opens the copy.
  dir.setAutoRemove(false);
  // The directory is closed to other users before any content is written into it.
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString path = QDir(dir.path()).filePath(baseNameOf(originalName));
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) throw QtError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + out.errorString());
  // The result need not be tested here: QSaveFile remembers a failed write, and commit then
  // returns false. Until commit succeeds, no file appears under the final name.
  out.write(content);
  if (!out.commit()) throw QtError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + out.errorString());
  // This must follow commit, since the file exists under this path only from then on.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  return path;
}

// ---- the page ---------------------------------------------------------------------------------

TAttachPanel::TAttachPanel(TProbForm& form, QWidget* page) : QWidget(page), form_(form) {
  setObjectName(QStringLiteral("AttachBox"));
  tabAttach_ = std::make_unique<db::TTable>();
  tabAttach_->setObjectName(QStringLiteral("TabAttach"));
  tabAttach_->DatabaseName = QStringLiteral("Log");
  tabAttach_->TableName = tableName(QStringLiteral("LogAtt"));
  form.workData().attachSideTable(*tabAttach_);
  // The editor gets a borrowed pointer; the panel stays the owner, and its destructor clears the
  // pointer.
  form.editor().attachments = tabAttach_.get();

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("ListView"));
  list_->setViewMode(QListView::ListMode);
  list_->setIconSize(QSize(32, 32));
  // The filter lets the Delete key in the list act like the Delete button.
  list_->installEventFilter(this);
  v->addWidget(list_, 1);
  auto* row = new QHBoxLayout();
  date_ = new QLineEdit(this);
  date_->setObjectName(QStringLiteral("AttachDate"));
  date_->setReadOnly(true);
  date_->setToolTip(QStringLiteral("Attached Date"));
  by_ = new QLineEdit(this);
  by_->setObjectName(QStringLiteral("Att_Updated_by"));
  by_->setReadOnly(true);
  by_->setToolTip(QStringLiteral("Attached By"));
  auto button = [this](const char* name, const QString& text, const QString& hint) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    return b;
  };
  open_ = button("OleOpen", QStringLiteral("Open"), QStringLiteral("Open Attachment"));
  add_ = button("OleAdd", QStringLiteral("Attach"), QStringLiteral("Attach Document"));
  delete_ = button("OleDelete", QStringLiteral("Delete"), QStringLiteral("Delete Attachment"));
  QPushButton* help = button("AttachHelp", QStringLiteral("Help"), QStringLiteral("Help"));
  row->addWidget(date_);
  row->addWidget(by_);
  row->addStretch(1);
  row->addWidget(open_);
  row->addWidget(add_);
  row->addWidget(delete_);
  row->addWidget(help);
  v->addLayout(row);

  connect(open_, &QPushButton::clicked, this, &TAttachPanel::OleOpenClick);
  connect(add_, &QPushButton::clicked, this, &TAttachPanel::AddAttachmentClick);
  connect(delete_, &QPushButton::clicked, this, &TAttachPanel::OleDeleteClick);
  connect(help, &QPushButton::clicked, this, [] { ui::openHelp(172); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OleOpenClick(); });
  // This fires on each change of the current row, by mouse, keyboard or code, unless the list's
  // signals are blocked as in RefreshAttachments.
  connect(list_, &QListWidget::currentRowChanged, this, [this] { showCurrent(); });

  // Files dragged from the desktop onto the window are attached.
  form.setAcceptDrops(true);
  form.installEventFilter(this);
}

TAttachPanel::~TAttachPanel() {
  // The pointer is cleared only if it is still this panel's table, so one that has since been put
  // in its place is left alone.
  if (form_.editor().attachments == tabAttach_.get()) form_.editor().attachments = nullptr;
}

qint64 TAttachPanel::requestId() const { return form_.shownId(); }

void TAttachPanel::rangeFor(qint64 id) {
  // A table that cannot be opened is not reported from here; callers have to test Active()
  // afterwards.
  if (!tabAttach_->Active() && !openTable(*tabAttach_)) return;
  if (id == rangeId_) {
    // The same request: its rows are read again only when the table was
    // written since (here or on another workstation).
    if (tabAttach_->checkTableChanged()) tabAttach_->Refresh();
    return;
  }
  // The range holds one value of the first key field and an open span of the second: request 42
  // runs from (42, empty) to (42, 999999999), which takes in its attachment numbers up to that
  // limit.
  tabAttach_->SetRange({engine::Value(static_cast<long long>(id)), engine::Value()},
                       {engine::Value(static_cast<long long>(id)), engine::Value(999999999)});
  // Set only after SetRange has returned. If it throws, the old id stays and the next call sets
  // the range again.
  rangeId_ = id;
  tabAttach_->checkTableChanged();  // what was just read counts as seen
}

void TAttachPanel::RefreshAttachments() {
  const qint64 id = requestId();
  // mayEditRecords is a callback that may be unset; without it the user counts as not allowed to
  // edit.
  const bool mayEdit = form_.editor().user.mayEditRecords && form_.editor().user.mayEditRecords();
  // Clearing and filling the list would otherwise call showCurrent, whose FindKey moves the same
  // table cursor that the loop below steps through.
  list_->blockSignals(true);
  // The selection is remembered by number, not by row, because rows may have come or gone. 0
  // stands for no selection; StoreAttachment numbers from 1.
  const int keep = list_->currentItem() ? list_->currentItem()->data(kAttachIdRole).toInt() : 0;
  list_->clear();
  try {
    const auto s = tabAttach_->Active() ? tabAttach_->State() : db::TDataSetState::Inactive;
    if (s != db::TDataSetState::Edit && s != db::TDataSetState::Insert) rangeFor(id);
    if (tabAttach_->Active()) {
      std::optional<QFileIconProvider> icons;  // made for the first row only
      for (tabAttach_->First(); !tabAttach_->Eof(); tabAttach_->Next()) {
        const QString name = tabAttach_->FieldByName(field("_Name"))->AsString();
        const bool copied = tabAttach_->FieldByName(field("_Type"))->AsInteger() != 0;
        auto* item = new QListWidgetItem(baseNameOf(name) + QLatin1Char(' ') +
                                         (copied ? QStringLiteral("Copied from: ") : QStringLiteral("Linked to: ")) +
                                         name);
        const QFileInfo info(name);
        if (info.exists()) {
          if (!icons) icons.emplace();
          item->setIcon(icons->icon(info));
        }
        item->setToolTip(item->text());
        item->setData(kAttachIdRole, tabAttach_->FieldByName(field("_Attach_ID"))->AsInteger());
        list_->addItem(item);
      }
    }
  } catch (const std::exception& e) {
    // A read error is only traced, so the code below still runs: signals are unblocked and the
    // buttons match the rows added before the failure.
    ui::trace(QStringLiteral("Attachments"), errorText(e));
  }
  // With items 3, 7 and 9 and 7 remembered, row becomes 1. If 7 has been deleted nothing matches
  // and the first item is selected.
  int row = 0;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(kAttachIdRole).toInt() == keep) row = i;
  if (list_->count() > 0) list_->setCurrentRow(row);
  list_->blockSignals(false);
  // Called by hand because the signal that normally does it was blocked while the row was set.
  showCurrent();
  const bool any = list_->count() > 0;
  // Attaching needs a request that already has an id, since the id is part of each attachment row;
  // opening and deleting need at least one item.
  add_->setEnabled(mayEdit && id > 0);
  open_->setEnabled(mayEdit && any);
  delete_->setEnabled(mayEdit && any);
  list_->setAutoFillBackground(true);
  QPalette p = list_->palette();
  // The list takes the button colour when nothing can be attached, so that it looks disabled while
  // its items can still be selected.
  p.setColor(QPalette::Base, add_->isEnabled() ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
  list_->setPalette(p);
}

bool TAttachPanel::selectAttachment(int attachId) {
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(kAttachIdRole).toInt() == attachId) {
      list_->setCurrentRow(i);
      return true;
    }
  return false;
}

void TAttachPanel::showCurrent() {
  // Both fields are emptied first, so they stay blank when nothing is selected or the row is no
  // longer there.
  date_->clear();
  by_->clear();
  QListWidgetItem* item = list_->currentItem();
  if (!item || !tabAttach_->Active()) return;
  try {
    // The key uses rangeId_, the request whose rows are in the list, rather than asking the form
    // again. The seek also moves the table's cursor.
    if (!tabAttach_->FindKey({engine::Value(static_cast<long long>(rangeId_)),
                              engine::Value(static_cast<long long>(item->data(kAttachIdRole).toInt()))}))
      return;
    date_->setText(tabAttach_->FieldByName(field("_Attach_Date"))->DisplayText());
    by_->setText(tabAttach_->FieldByName(field("_Updated_By"))->AsString());
    list_->setToolTip(item->text());
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Attachments"), errorText(e));
  }
}

bool TAttachPanel::putRequestInEdit() {
  if (form_.editor().IsEditing()) return true;
  form_.EditButtonClick();
  // The edit button's handler gives no result here, so the editor's state is asked to learn
  // whether editing really began.
  return form_.editor().IsEditing();
}

bool TAttachPanel::StoreAttachment(bool link, const QString& givenPath) {
  const qint64 id = requestId();
  if (id <= 0) return false;
  const QString path = os::properCasePath(os::universalName(givenPath));
  QByteArray content;
  // The file is read whole before the request is put in edit state, so an unreadable file changes
  // nothing. A link stores only the path and is not opened.
  if (!link) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
      ui::messageBox(QStringLiteral("Cannot Attach"), QStringLiteral("The file cannot be read:\r\r") + path +
                                                          QStringLiteral("\r\r") + in.errorString(),
                     ui::MsgIcon::Error, ui::OK);
      return false;
    }
    content = in.readAll();
  }
  if (!putRequestInEdit()) return false;
  try {
    rangeFor(id);
    if (!tabAttach_->Active()) return false;
    // The next number after the highest; another workstation that took it
    // first makes the post fail on the key, and the next one is tried.
    for (int attempt = 0;; ++attempt) {
      // Read again on each try, so that a number just taken by another workstation is seen before
      // the next one is worked out.
      tabAttach_->Refresh();
      tabAttach_->Last();
      // Last() stands on the highest number, as the rows are in key order: after 7 comes 8. A
      // request without attachments has no row to read and starts at 1.
      const int number = tabAttach_->Eof() && tabAttach_->Bof() && tabAttach_->IsEmpty()
                             ? 1
                             : tabAttach_->FieldByName(field("_Attach_ID"))->AsInteger() + 1;
      tabAttach_->Append();
      tabAttach_->FieldByName(field("_ID"))->setAsInteger(id);
      tabAttach_->FieldByName(field("_Attach_ID"))->setAsInteger(number);
      tabAttach_->FieldByName(field("_Name"))->setAsString(path);
      // 0 marks a link and 1 a copy; the readers in this class treat any value other than 0 as a
      // copy.
      tabAttach_->FieldByName(field("_Type"))->setAsInteger(link ? 0 : 1);
      if (!link)
        tabAttach_->FieldByName(field("_Object"))
            ->setValue(engine::Value::bytes(std::string_view(content.constData(), size_t(content.size()))));
      tabAttach_->FieldByName(field("_Attach_Date"))->setAsDateTime(os::toDaySerial(os::now()));
      // userName is an optional callback too; without it the name is stored empty.
      const auto& userName = form_.editor().user.userName;
      tabAttach_->FieldByName(field("_Updated_By"))->setAsString(userName ? userName() : QString());
      try {
        tabAttach_->Post();
        break;
      } catch (const engine::EngineError& e) {
        tabAttach_->Cancel();
        // Only a key violation is tried again. attempt counts from 0, so the 21st failed post, at
        // attempt 20, is passed on like any other error. The new row was cancelled just before, so
        // the next round can append afresh.
        if (e.code() != engine::code::KeyViolation || attempt >= 20) throw;
      }
    }
  } catch (const std::exception& e) {
    // An error between Append and Post, such as in setting a field, leaves the row in insert
    // state. It is cancelled here, and a second error is dropped so that the message shows the
    // first.
    try {
      if (tabAttach_->State() == db::TDataSetState::Insert) tabAttach_->Cancel();
    } catch (...) {
    }
    ui::messageBox(QStringLiteral("Cannot Attach"), errorText(e), ui::MsgIcon::Error, ui::OK);
    RefreshAttachments();
    return false;
  }
  RefreshAttachments();
  // The new attachment has the highest number and therefore stands last in the list.
  if (list_->count() > 0) list_->setCurrentRow(list_->count() - 1);
  return true;
}

void TAttachPanel::AddAttachmentClick() {
  Busy busy(add_);
  if (requestId() <= 0) return;
  bool link = true;
  QString path;
  // The dialog itself does not accept an empty path, but an installed answerer can return one.
  if (!TAttachDialog::Run(&form_, link, path) || path.trimmed().isEmpty()) return;
  StoreAttachment(link, path.trimmed());
}

void TAttachPanel::DropFiles(const QStringList& paths) {
  // An unsaved request has no id to store attachments under. Unlike the Attach button, which
  // RefreshAttachments disables in that case, a drop can still arrive, so the user is told why.
  if (requestId() <= 0) {
    ui::messageBox(QStringLiteral("Cannot Attach"),
                   QStringLiteral("You cannot attach files until the Work Request is saved."), ui::MsgIcon::Error,
                   ui::OK);
    return;
  }
  if (paths.isEmpty()) return;
  bool link = false;
  QString path = paths.first().left(kMaxDroppedPath);
  if (TAttachDialog::Run(&form_, link, path) && !path.trimmed().isEmpty()) {
    if (auto* pages = form_.findChild<QTabWidget*>(QStringLiteral("PageControl"))) {
      // indexOf gives -1 when the panel's parent is not a page of this tab control; the current
      // page then stays.
      const int index = pages->indexOf(parentWidget());
      if (index >= 0) pages->setCurrentIndex(index);
    }
    StoreAttachment(link, path.trimmed());
  }
  // Runs after a cancelled dialog as well, so the list is brought up to date either way.
  RefreshAttachments();
}

void TAttachPanel::OleOpenClick() {
  Busy busy(open_);
  QListWidgetItem* item = list_->currentItem();
  if (!item || !tabAttach_->Active()) return;
  try {
    // The row is looked up anew, since it may have gone after the list was filled; then nothing is
    // opened.
    if (!tabAttach_->FindKey({engine::Value(static_cast<long long>(rangeId_)),
                              engine::Value(static_cast<long long>(item->data(kAttachIdRole).toInt()))}))
      return;
    const QString name = tabAttach_->FieldByName(field("_Name"))->AsString();
    if (name.isEmpty()) return;
    QString file;
    if (tabAttach_->FieldByName(field("_Type"))->AsInteger() != 0) {
      // textView returns a view that owns no bytes, so the value is kept in a named variable until
      // QByteArray has copied them.
      const engine::Value v = tabAttach_->FieldByName(field("_Object"))->Value();
      const std::string_view bytes = v.textView();
      // Each opening writes a new file, so changes made to it in the application do not reach the
      // database.
      file = writeAttachmentCopy(name, QByteArray(bytes.data(), qsizetype(bytes.size())));
    } else {
      // A link is only a path, and its file can vanish at any time without the table knowing.
      if (!QFileInfo(name).isFile()) {
        ui::messageBox(QStringLiteral("Cannot Open Attachment"),
                       QStringLiteral("The file cannot be found.\rIt may have been deleted or removed.\r\rFile: ") +
                           name,
                       ui::MsgIcon::Error, ui::OK);
        return;
      }
      file = name;
    }
    // The question is asked only for a runnable file. A copy was written without execute
    // permission, so for it the suffix decides; for a link the file's own permission counts too.
    if (isRunnableFile(file) &&
        ui::messageBox(QStringLiteral("Open Attachment"),
                       QStringLiteral("The file is a program or a script; opening it may run it:\r\r") + file +
                           QStringLiteral("\r\rOpen it anyway?"),
                       ui::MsgIcon::Warning, ui::Yes | ui::No) != ui::Yes)
      return;
    OpenWithAssociatedApp(&form_, file);
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Open Attachment"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
}

void TAttachPanel::OleDeleteClick() {
  QListWidgetItem* item = list_->currentItem();
  if (!item || !tabAttach_->Active()) return;
  // The number is taken out first: a list refresh while the request goes into edit state would
  // destroy the item.
  const int attachId = item->data(kAttachIdRole).toInt();
  if (!putRequestInEdit()) return;
  try {
    if (!tabAttach_->FindKey({engine::Value(static_cast<long long>(rangeId_)),
                              engine::Value(static_cast<long long>(attachId))})) {
      // The row has already gone, so there is nothing to ask or delete; the refresh drops it from
      // the list.
      RefreshAttachments();
      return;
    }
    const QString base = baseNameOf(tabAttach_->FieldByName(field("_Name"))->AsString());
    if (ui::messageBox(QStringLiteral("Confirm Delete Attachment"),
                       QStringLiteral("Delete Attachment: ") + base + QLatin1Char('?'), ui::MsgIcon::Question,
                       ui::Yes | ui::No) != ui::Yes)
      return;
    tabAttach_->Delete();
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Delete Attachment"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  // Runs after a failed delete as well, so the list shows what the table really holds. After a
  // successful one the remembered number is gone and the first item is selected.
  RefreshAttachments();
}

bool TAttachPanel::eventFilter(QObject* watched, QEvent* e) {
  // With the button disabled the key is not taken, so the shortcut cannot go round the rule set in
  // RefreshAttachments.
  if (watched == list_ && e->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete && delete_->isEnabled()) {
    OleDeleteClick();
    return true;
  }
  if (watched == &form_ && (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove)) {
    // In Qt the drag enter and drag move events derive from QDropEvent, so one cast serves both.
    auto* d = static_cast<QDropEvent*>(e);
    if (d->mimeData()->hasUrls()) {
      d->acceptProposedAction();
      return true;
    }
  }
  if (watched == &form_ && e->type() == QEvent::Drop) {
    auto* d = static_cast<QDropEvent*>(e);
    QStringList paths;
    // The drag is accepted for any URL, but only local files are kept: a web link dropped together
    // with /tmp/a.txt leaves just the file. If none is left, DropFiles gets an empty list and
    // opens no dialog.
    for (const QUrl& url : d->mimeData()->urls())
      if (url.isLocalFile()) paths << url.toLocalFile();
    d->acceptProposedAction();
    DropFiles(paths);
    // Returning true ends the event here, so the form itself does not handle the drop a second
    // time.
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace kesta::client
