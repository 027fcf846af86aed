#pragma once
// TNotifyForm ("Notification Properties"): edits one notification rule: its
// subject, whether the request's title is appended, the recipients and the
// condition. OK checks every recipient token: a name that is neither a user,
// a field reference nor a mail address is refused with a warning and the
// window stays open.

#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kesta::db {
class TTable;
}

namespace kesta::client {

class TZephAddrBox;
class TZephCondition;
class TZephNotify;
class TZephNotifications;

class TNotifyForm : public QDialog {
  Q_OBJECT
 public:
  // The handler of "Send To&...": the recipient box to fill (the name
  // picker). Unset: the button is disabled.
  using SendToHandler = std::function<void(TZephAddrBox& recipients)>;

  // rule: the rule shown (nullptr: a new rule); table: the work-request
  // table whose fields the condition uses; validUsers: the names of the
  // active people; roles: the role entries offered, each "label=field"
  // ("Owner=_OWNER"); a bare field name ("_OWNER") takes the table's
  // display label of that field.
  TNotifyForm(const TZephNotify* rule, db::TTable& table, bool editable, SendToHandler sendTo,
              const QStringList& validUsers, const QStringList& roles, QWidget* parent = nullptr);
  ~TNotifyForm() override;

  // Shows the window for a rule of `owner` (nullptr: a new one, appended to
  // `owner` on OK). The rule after OK, nullptr after Cancel.
  static TZephNotify* Execute(TZephNotifications& owner, TZephNotify* rule, db::TTable& table, bool editable,
                              SendToHandler sendTo, const QStringList& validUsers, const QStringList& roles,
                              QWidget* parent = nullptr);

  // OK: checks the recipients and copies the window into `rule` (a new one
  // is added to `owner` first). False, after the warning, when a recipient
  // is unknown.
  bool Accept(TZephNotifications& owner, TZephNotify*& rule);
  bool OkEnabled() const;
  // The "Send To&..." handler of the rule list: "Select Names" with the role
  // entries and the people who have a mail address, on the recipient box.
  static void SelectNames(TZephAddrBox& recipients);
  // Asked by OK (when enabled) before the window closes; false keeps it open.
  std::function<bool()> onAccept;
  // The role entries as the recipient box uses them ("label=field").
  const QStringList& Roles() const { return roles_; }
  TZephAddrBox* recipientBox() const { return recipients_; }

 private:
  void updateCaption();
  void updateEnabling();
  void addCondition();

  db::TTable& table_;
  bool editable_;
  QStringList validUsers_;
  QStringList roles_;
  QLineEdit* subject_;
  QCheckBox* addTitle_;
  QPushButton* sendTo_;
  TZephAddrBox* recipients_;
  QListWidget* available_;
  TZephCondition* condition_;
  QPushButton* add_;
  QPushButton* modify_;
  QPushButton* remove_;
  QPushButton* clear_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* help_;
  // What the window opened with, to tell a change.
  QString startSubject_, startRecipients_;
  bool startAddTitle_ = true;
  bool conditionChanged_ = false;
};

}  // namespace kesta::client
