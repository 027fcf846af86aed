#pragma once
// The mail window ("Mail Message") of SMTP mail: To, CC and BCC address
// boxes with "Select Names", the subject, the body, the attachments (added
// with Attach or dropped on the window), and a status bar with the send's
// progress. Send resolves typed names to the People addresses and sends
// through the user's SMTP server; Cancel stops a running send. Closing a mail
// that was not sent asks "Discard Mail".

#include "client/data/MailCompose.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolBar;
class QWidget;

namespace kesta::client {

class TZephAddrBox;

class TSMTPForm : public QDialog {
  Q_OBJECT
 public:
  TSMTPForm(const QString& recipients, const QString& subject, const QString& body, const QStringList& files,
            const MailSetup& setup, QWidget* parent = nullptr);
  ~TSMTPForm() override;

  // Opens the window modally; true when the mail was sent.
  static bool Execute(const QString& recipients, const QString& subject, const QString& body,
                      const QStringList& files, const MailSetup& setup, const QList<ReportImage>& inlineImages = {},
                      QWidget* parent = nullptr);

  // Images of a report that may travel inline (the report is the first file).
  void setInlineImages(const QList<ReportImage>& images) { inlineImages_ = images; }

  // The commands.
  bool Send();
  void CancelSend();
  void Attach();
  void AddAttachment(const QString& file);
  void DeleteAttachment();
  void SetCCShown(bool shown);
  void SetBCCShown(bool shown);

  bool sent() const { return sent_; }
  bool busy() const { return busy_; }
  QStringList attachments() const { return files_; }
  TZephAddrBox* toBox() const { return to_; }
  TZephAddrBox* ccBox() const { return cc_; }
  TZephAddrBox* bccBox() const { return bcc_; }
  QLineEdit* subjectEdit() const { return subject_; }
  QPlainTextEdit* bodyEdit() const { return body_; }
  QListWidget* attachmentList() const { return list_; }
  QString statusText() const;
  QProgressBar* progressBar() const { return progress_; }

  // The attach dialog's answer in tests: the chosen files (empty: cancel).
  using FileAsker = std::function<QStringList()>;
  static void setFileAsker(FileAsker asker);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void buildWindow();
  void setBusy(bool busy);
  void setStatus(const QString& text);
  void setProgress(int percent);
  void pickNames(TZephAddrBox& box);
  void refreshList();

  MailSetup setup_;
  QList<ReportImage> inlineImages_;
  QStringList files_;
  bool sent_ = false;
  bool busy_ = false;
  bool cancelled_ = false;
  bool errorShown_ = false;
  MailSendJob* job_ = nullptr;

  QToolBar* tools_ = nullptr;
  TZephAddrBox* to_ = nullptr;
  TZephAddrBox* cc_ = nullptr;
  TZephAddrBox* bcc_ = nullptr;
  QWidget* ccRow_ = nullptr;
  QWidget* bccRow_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QPlainTextEdit* body_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QAction* sendAction_ = nullptr;
  QAction* cancelAction_ = nullptr;
  QAction* ccAction_ = nullptr;
  QAction* bccAction_ = nullptr;
  QList<QWidget*> controls_;
};

}  // namespace kesta::client
