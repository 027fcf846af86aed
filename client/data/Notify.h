#pragma once
// Notification rules: when a saved work request matches a rule's condition,
// the people the rule names get a mail rendered from the notification
// template. The rules are shared by every user and kept in the system
// settings file (section "Notify" and one section "Notify<k>" per rule);
// each person can switch single rules, or all of them, off in the settings
// memo of their own People record.
//
//   TZephNotify          one rule
//   TZephNotifications   the ordered rule set with its load, save and stamp
//   TZephNotifyList      the check of one saved record: which rules match,
//                        who gets which message
//   TNotificationCheck   the process-wide check run after every save: it
//                        reloads the rules and opt-outs when another client
//                        changed them, resolves addresses through the People
//                        table and sends the mails
//
// A notification that cannot be sent is traced and reported to the saving
// user once per save; the save itself has already succeeded and stands.

#include "client/data/FilterList.h"
#include "platform/db/TTable.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace kesta {
class TIniMemo;
}

namespace kesta::client {

class TLookups;
class TZephNotifications;

// The sections and keys of the rules.
inline const char* const kNotifySection = "Notify";
// Bit of People "_Profile_Type": the person saved their notification choices.
inline constexpr int kNotifySettingsBit = 0x8000;

// A new rule key: the current date and time as a day count in text.
QString newNotifyId();
// The tokens of a recipient text: runs of blanks, commas and semicolons
// separate them; duplicates (without regard to case) are dropped.
QStringList splitRecipientTokens(const QString& text);

class TZephNotify {
 public:
  TZephNotify();
  TZephNotify(const TZephNotify&) = delete;
  TZephNotify& operator=(const TZephNotify&) = delete;

  QString ID;
  QString Subject;
  bool AddTitle = true;
  // Kept with the rule; no message uses it.
  QString Body;
  TFilterList Condition;
  // The current user receives this rule's mails.
  bool Receive = true;
  // Lower-case names of the people who do not receive this rule.
  QStringList OptOut;
  // The addresses of the message being sent.
  QStringList Recipients;

  // The recipient tokens in stored form (joined by "; ") and as a list.
  const QString& MailTo() const { return mailTo_; }
  const QStringList& MailToList() const { return mailToList_; }
  void setMailTo(const QString& text);

  // The rule in section `section` ("Notify<k>") and its condition under
  // the same prefix.
  void Save(TIniMemo& ini, const QString& section) const;
  void Load(TIniMemo& ini, const QString& section);
  void Erase(TIniMemo& ini, const QString& section) const;

  // A person's choice in their settings memo: key ID = 1 in section
  // "Notify" when they do not want the rule.
  void WriteChoice(TIniMemo& personal) const;
  void ReadChoice(TIniMemo& personal);
  bool OptedOut(TIniMemo& personal) const;

  // Copies ID, Receive, Subject, Body, MailTo, AddTitle and Condition (not
  // the opt-outs nor the recipients).
  void Assign(const TZephNotify& other);

 private:
  QString mailTo_;
  QStringList mailToList_;
};

class TZephNotifications {
 public:
  TZephNotifications();
  ~TZephNotifications();
  TZephNotifications(const TZephNotifications&) = delete;
  TZephNotifications& operator=(const TZephNotifications&) = delete;

  int Count() const { return int(rules_.size()); }
  TZephNotify* Items(int i) const { return rules_.at(size_t(i)).get(); }
  // A new rule appended at the end (its ID differs from every other's).
  TZephNotify* Add();
  void Delete(int i);
  void Move(int from, int to);
  void Clear();
  // Replaces the rules by copies of another set's (empty opt-outs) and
  // takes its Enabled and Active.
  void Assign(const TZephNotifications& other);

  // The work-request table the conditions are evaluated on.
  db::TTable* Table() const { return table_; }
  void setTable(db::TTable* table);

  // The current user receives notifications at all.
  bool Active = true;
  // This installation sends notifications at all.
  bool Enabled = false;
  // The stamp the rules and opt-outs were last loaded for.
  double Stamp = 0;

  // The rules, in order, whose condition matches the current record of
  // Table (traced "Check Notify" and "Notify Match").
  std::vector<TZephNotify*> MatchRules() const;

  // The rule set in the system settings file. SaveAll writes the rules and
  // Enabled; it never depends on the current user's Active.
  void LoadAll(TIniMemo& system);
  void SaveAll(TIniMemo& system) const;
  void EraseSaved(TIniMemo& system) const;

  // The current user's choices in their settings memo.
  static bool ReadActive(TIniMemo& personal);
  void LoadUserChoices(TIniMemo& personal);
  // Active off: writes Active=0 and keeps the per-rule keys. On: the
  // section is written afresh with a key for every rule not received.
  void SaveUserChoices(TIniMemo& personal) const;

  // Removes a lower-case name from every rule's opt-outs; with no name,
  // clears them all.
  void ClearOptOuts(const QString& lowerName = QString());
  // The opt-outs of one person from their settings memo.
  void AddOptOuts(const QString& lowerName, TIniMemo& personal);
  int ReceivingCount() const;

  // The stamp "Updated" of section "Notify": read afresh from the file (0
  // when missing or unreadable), written, and moved on by a millionth.
  static double ReadStamp(TIniMemo& system);
  static void WriteStamp(TIniMemo& system, double stamp);
  static void BumpStamp(TIniMemo& system);

 private:
  std::vector<std::unique_ptr<TZephNotify>> rules_;
  db::TTable* table_ = nullptr;
};

class TZephNotifyList {
 public:
  // Resolves a recipient token: both arguments start as the token; the
  // handler may change the token (a field reference becomes the user name
  // in that field) and sets the address ("" when there is none).
  std::function<void(QString& token, QString& address)> OnAddAddress;
  // Sends one matched rule's message to its Recipients.
  std::function<void(TZephNotify& rule)> SendMail;
  TZephNotifications* CommonNotify = nullptr;
  // The table whose current record is checked and who saved it.
  db::TTable* Table = nullptr;
  QString UserName;

  // Matches the rules, works out each matched rule's recipients (the saving
  // user never, opted-out people never, each address once, for the first
  // rule that names it) and raises SendMail for every rule with recipients.
  void CheckAndSend();
  const std::vector<TZephNotify*>& Matched() const { return matched_; }

 private:
  std::vector<TZephNotify*> matched_;
  QStringList served_;
};

// What the process-wide check needs of the program it runs in.
struct NotifyContext {
  TIniMemo* systemSettings = nullptr;  // the system settings file
  QString lookupsAlias = QStringLiteral("Lookups");
  QString userName;  // who saved
  QString fullName;  // the sender's display name
  // The notification template's full path, and the template directory (the
  // only place images may come from; empty: the template's own directory).
  QString templateFile;
  QString templateDir;
  // The template settings of notifications: the images the template shows
  // travel with the mail (inline when the report is the message), and the
  // report travels as an attachment beside a one-blank body.
  bool images = true;
  bool attach = false;
  TLookups* lookups = nullptr;
  std::function<db::TTable*(const QString& name)> tableResolver;
  // The SMTP log-in file of the user (empty: the default place).
  QString credentialsFile;
  // For the trace: "Work Request 17".
  QString windowTitle;
};

// One person of the People table, as the check needs them.
struct NotifyPerson {
  QString name;
  QString email;
  QString settings;
  int profileType = 0;
  bool inactive = false;
};

class TNotificationCheck {
 public:
  TNotificationCheck();
  ~TNotificationCheck();

  TZephNotifications& CommonNotifications() { return rules_; }
  TZephNotifyList& ZephNotifyList() { return list_; }

  // The check after a successful save of the current record of `log`.
  // Returns the number of messages sent; failures have been traced and
  // reported in one message.
  int Run(db::TTable& log, const NotifyContext& context);
  // The next check reloads the rules and everybody's opt-outs.
  void Invalidate() { loaded_ = optOutsBuilt_ = false; }

 private:
  // Reloads the rules when the stamp moved, and everybody's opt-outs where
  // notifications are on; true when the People table was read afresh.
  bool reload(const NotifyContext& context);
  void readPeople(const NotifyContext& context);

  TZephNotifications rules_;
  TZephNotifyList list_;
  bool loaded_ = false;
  bool optOutsBuilt_ = false;
  QHash<QString, NotifyPerson> people_;  // by lower-case name
};

// The process-wide check (the start-up window's "CommonNotifications" and
// "ZephNotifyList").
TNotificationCheck& notificationCheck();

// A run that saves many requests (a replace) reports the notifications that
// could not be sent once for the whole run, not once per request: while a
// scope is alive the checks of this process trace every failure as it
// happens and leave the message to the scope, which shows one "Mail Not
// Sent" naming how many notifications failed (and "Mail Disabled" once when
// the transport is off) when Report() is called or the scope ends. Scopes
// nest: an inner one ending hands what it still holds to the outer one.
class TNotifyReportScope {
 public:
  TNotifyReportScope();
  ~TNotifyReportScope();
  TNotifyReportScope(const TNotifyReportScope&) = delete;
  TNotifyReportScope& operator=(const TNotifyReportScope&) = delete;

  // The scope gathering the checks' failures now (the innermost one), or
  // nullptr.
  static TNotifyReportScope* current();

  // What a check gathered: messages sent, notifications not sent and the
  // distinct reasons, whether the transport was off.
  void add(int sent, int failed, const QStringList& reasons, bool disabled);

  int sent() const { return sent_; }
  int failed() const { return failed_; }
  // Shows what was gathered (once; nothing when every notification went)
  // and starts afresh.
  void Report();

 private:
  TNotifyReportScope* outer_ = nullptr;
  int sent_ = 0;
  int failed_ = 0;
  QStringList reasons_;
  bool disabled_ = false;
};

// Renders the current record of `log` with the notification template and
// sends it to `recipients` with `subject` by the notification transport of
// the mail settings (the system's, or the user's private ones), from the
// user's own address or the sender address of all users, as the report mail
// does: the report written to a file of its own, with the template's images
// or without its image tags, as the message itself or as an attachment.
// Throws std::exception with the text for the user when it cannot be sent.
void sendNotification(db::TTable& log, const QStringList& recipients, const QString& subject,
                      const NotifyContext& context, const NotifyPerson& sender);

// The subject of a rule's message: its Subject followed directly by the
// record's ID, two blanks and its title when AddTitle is set.
QString notificationSubject(const TZephNotify& rule, db::TTable& log);

// Keeps the values a work request had when its edit began (none for a new
// one) on a filtering table, so that a rule's "changed" condition sees what
// the save changed. Other tables: nothing.
void keepOriginalValues(db::TTable& log);

// The recipient tokens of a rule that name nobody: not a field reference
// ("[_..."), not a mail address and not one of the valid user names
// (compared without regard to case); lower-cased.
QStringList unknownRecipients(const QStringList& tokens, const QStringList& validUsers);
// The warning about them: "The following names are not valid users: ...".
QString unknownRecipientsText(const QStringList& unknown);

// The notification page of the options dialog, saved without a window.
struct NotifyPageSave {
  TIniMemo* systemSettings = nullptr;
  QString lookupsAlias = QStringLiteral("Lookups");
  // Whose choices are saved.
  QString userName;
  // The edit-rules right: without it only the user's own choices are
  // written, never the shared rules nor Enabled.
  bool mayEditRules = false;
  // The rules or Enabled were changed on the page.
  bool rulesChanged = false;
  // The stamp read when the page loaded the rules.
  double loadedStamp = 0;
};

// Saves the page: the shared rules and Enabled (when allowed and changed;
// refused with a message when another client saved the rules since they
// were loaded), the user's choices into their People record (with the
// notification-settings bit set), and a new stamp so that every client
// reloads. The process's own check reloads at its next run. False when
// nothing could be saved; the user has been told why.
bool SaveNotificationPage(const NotifyPageSave& save, const TZephNotifications& edited);

}  // namespace kesta::client
