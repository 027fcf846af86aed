#pragma once
// TAttentionForm: writes the note behind a discuss or a flag marker. A
// discussion note explains why the request is to be discussed; a flag note
// is addressed to named users (picked from the active People), who then see
// the request flagged. OK posts the note (a change row of the request) and
// points the request at it; the request is left in edit for its save.
// Cancel leaves the markers as they were.
//
// The marker panels of the detail window's status bar (flag, overdue,
// discuss) are kept here too.

#include "client/mail/ZephAddrBox.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kesta::db {
class TTable;
}

namespace kesta::client {

class TProbForm;


class TAttentionForm : public QDialog {
  Q_OBJECT
 public:
  enum class Mode { Discuss, Flag };
  TAttentionForm(TProbForm& form, Mode mode);
  ~TAttentionForm() override;

  QPlainTextEdit* memo() const { return memo_; }
  TZephAddrBox* addressBox() const { return to_; }
  bool existing() const { return existing_; }
  // After OK in flag mode: whether the logged-in user is a recipient.
  bool currentUserIsRecipient() const { return currentUserResult_; }
  QPushButton* okButton() const { return ok_; }

  void accept() override;

  // The modal commands of the detail window; the result is the dialog's.
  static int ShowDiscussDialog(TProbForm& form);
  static int ShowFlagDialog(TProbForm& form, bool& currentUserIsRecipient);

  // The user IDs of the active People rows.
  static QStringList activeUsers();

  // Called after a flag note was written, with its recipients: the place
  // where the flag's mail to them is sent. Nothing is sent while unset.
  using FlagMailHook = std::function<void(TProbForm& form, const QStringList& recipients)>;
  static FlagMailHook setFlagMailHook(FlagMailHook hook);

 private:
  void recipientsChanged();
  void updateOk();
  bool postNote(const QString& text, const QStringList& recipients);

  TProbForm& form_;
  Mode mode_;
  std::unique_ptr<db::TTable> notes_;
  QPlainTextEdit* memo_ = nullptr;
  TZephAddrBox* to_ = nullptr;
  QPushButton* ok_ = nullptr;
  QStringList active_;
  bool existing_ = false;
  qint64 commentId_ = 0;
  QString writer_;
  bool currentUserResult_ = false;
  bool inRecipients_ = false;
};

// The status-bar panels ("FlagPanel", "OverduePanel", "DiscussPanel") of
// the window, made when missing, showing the request's markers: the flag
// when the logged-in user is a recipient of the request's flag note, the
// discuss marker when its discussion note exists, overdue from the
// calculation.
void refreshMarkerPanels(TProbForm& form);

// Re-derives the request's discuss and flag references from its notes
// (newest first: the first discussion note, the first flag note with
// recipients) and sets the ones that differ, posting at once when the
// request was not being edited. True when something was set.
bool RepairMarkers(TProbForm& form);

}  // namespace kesta::client
