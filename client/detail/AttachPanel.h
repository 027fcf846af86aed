#pragma once
// The Attachments page of the detail window: the files attached to the
// request shown, as links to files on a shared directory or as copies kept
// in the database (LogAtt). Lists them with the desktop's file icons, adds
// them (the attach dialog, or files dropped on the window), opens them with
// the desktop's application and deletes them. Every change is a change row
// of the request, written through the data module's side-table handlers.

#include <QPointer>
#include <QWidget>
#include <memory>

class QListWidget;
class QLineEdit;
class QPushButton;

namespace kesta::db {
class TTable;
}

namespace kesta::client {

class TProbForm;

// Opens the file with the desktop's application for it; a failure is shown
// as "Cannot Open Attachment". True when it started.
bool OpenWithAssociatedApp(QWidget* window, const QString& file);
// Whether opening a file of this name could run it (a program or a script):
// such files are opened only after the user agreed.
bool isRunnableFile(const QString& fileName);
// Writes a copied attachment's content to a directory of its own under the
// temporary directory, under the base name of the original file, readable
// and writable by the owner only and not executable. Returns the file, or
// throws with the reason.
QString writeAttachmentCopy(const QString& originalName, const QByteArray& content);

class TAttachPanel : public QWidget {
  Q_OBJECT
 public:
  TAttachPanel(TProbForm& form, QWidget* page);
  ~TAttachPanel() override;

  db::TTable& table() const { return *tabAttach_; }
  QListWidget* list() const { return list_; }

  // The list and the buttons for the request shown (re-read unless an
  // attachment is being edited).
  void RefreshAttachments();
  // Stores an attachment: a link (the path) or a copy (the file's bytes).
  // The request is put in edit state so that its next save counts the
  // change. False, with the reason shown, when nothing was stored.
  bool StoreAttachment(bool link, const QString& path);
  // "Attach": the dialog (Link preselected), then the store.
  void AddAttachmentClick();
  // Files dropped on the window: only the first is taken, with Copy
  // preselected.
  void DropFiles(const QStringList& paths);
  // "Open": the selected attachment with the desktop's application.
  void OleOpenClick();
  // "Delete": the selected attachment after asking.
  void OleDeleteClick();
  // Selects the attachment with the number (false when there is none).
  bool selectAttachment(int attachId);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  qint64 requestId() const;
  bool putRequestInEdit();
  void rangeFor(qint64 id);
  void showCurrent();

  TProbForm& form_;
  std::unique_ptr<db::TTable> tabAttach_;
  qint64 rangeId_ = -1;
  QListWidget* list_ = nullptr;
  QLineEdit* date_ = nullptr;
  QLineEdit* by_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* delete_ = nullptr;
};

}  // namespace kesta::client
