/*
 * Decides which notification rules match a saved record and mails the record's report to their
 * recipients. Run is the entry: it reloads the rules when their stamp has changed, builds the
 * opt-outs from the People records, and lets TZephNotifyList match rules and settle recipients,
 * with sendNotification rendering and sending one mail per rule. What goes wrong is collected and
 * shown once, by Run or by the surrounding TNotifyReportScope. SaveNotificationPage is the writing
 * side; the new stamp it leaves makes the clients reload.
 */
#include "client/data/Notify.h"

#include "client/data/FilterTable.h"
#include "client/data/MailCompose.h"
#include "client/data/Names.h"
#include "client/data/PrintDetail.h"
#include "client/data/ReportMail.h"
#include "client/data/WriteSupport.h"
#include "platform/mail/MailMessage.h"
#include "platform/mail/MailSettings.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/os/Clock.h"
#include "shared/TIniMemo.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace kesta::client {
namespace {

const QString Section = QString::fromLatin1(kNotifySection);

QString ruleSection(int k) { return Section + QString::number(k); }

bool containsNoCase(const QStringList& list, const QString& s) { return list.contains(s, Qt::CaseInsensitive); }

QString errorText(const std::exception& e) {
  if (const auto* q = dynamic_cast<const QtError*>(&e)) return q->message();
  return QString::fromUtf8(e.what());
}

QString fieldText(db::TTable& t, const QString& name) {
  db::TField* f = t.FindField(fieldName(name));
  return f ? f->AsString() : QString();
}

QString memoText(TIniMemo& memo) { return memo.lines().join(QStringLiteral("\r\n")); }

// What went wrong while sending the notifications of one save (run false) or
// of a run of saves: "Mail Disabled" once when the transport is off, "Mail
// Not Sent" once with the reasons.
void showSendProblems(int failed, const QStringList& reasons, bool disabled, bool run) {
  if (disabled)
    ui::messageBox(QStringLiteral("Mail Disabled"),
                   QStringLiteral("Mail is disabled.\r\rYou must change your options\rto enable Mail before you can "
                                  "send mail.\r\r"),
                   ui::MsgIcon::Error, ui::OK);
  if (failed <= 0 && reasons.isEmpty()) return;
  QString text = QStringLiteral("Unable to send mail.\r\r");
  if (run)
    text += (failed == 1 ? QStringLiteral("1 notification could not be sent.")
                         : QStringLiteral("%1 notifications could not be sent.").arg(failed)) +
            QStringLiteral("\r\r");
  text += reasons.join(QStringLiteral("\r\r"));
  text += run ? QStringLiteral("\r\rThe work requests themselves were saved.")
              : QStringLiteral("\r\rThe work request itself was saved.");
  ui::messageBox(QStringLiteral("Mail Not Sent"), text, ui::MsgIcon::Error, ui::OK);
}

// The notification transport is switched off in the mail settings.
class MailDisabled : public MailError {
 public:
  // A type of its own lets Run count a switched-off transport as neither sent nor failed.
  MailDisabled() : MailError(QStringLiteral("Mail is disabled.")) {}
};

}  // namespace

// The ID is the present moment as a day serial. It is also the key under which a person's opt-out
// of the rule is stored, so changing a rule's ID drops the choices made for it.
QString newNotifyId() { return os::daySerialText(os::toDaySerial(os::now())); }

// "ann; Bob, ANN" gives ann and Bob: the first spelling stays, repeats in another case go, and the
// order is kept. Blanks separate too, so a token cannot contain one.
QStringList splitRecipientTokens(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
  QStringList tokens;
  for (const QString& t : text.split(separators, Qt::SkipEmptyParts))
    if (!containsNoCase(tokens, t)) tokens.append(t);
  return tokens;
}

// ---- one rule ------------------------------------------------------------------------------

TZephNotify::TZephNotify() : ID(newNotifyId()) {}

void TZephNotify::setMailTo(const QString& text) {
  mailToList_ = splitRecipientTokens(text);
  mailTo_ = mailToList_.join(QStringLiteral("; "));
}

void TZephNotify::Save(TIniMemo& ini, const QString& section) const {
  // Erasing first removes keys of an earlier rule under this number; the condition is saved
  // afterwards because it is given the same section.
  ini.eraseSection(section);
  ini.writeStrings(section, {{QStringLiteral("ID"), ID},
                             // The apostrophe keeps trailing blanks of the subject.
                             {QStringLiteral("Subject"), Subject + QLatin1Char('\'')},
                             {QStringLiteral("Body"), Body},
                             {QStringLiteral("MailTo"), MailTo()},
                             {QStringLiteral("AddTitle"), AddTitle ? QStringLiteral("1") : QStringLiteral("0")}});
  Condition.Save(ini, section);
}

void TZephNotify::Load(TIniMemo& ini, const QString& section) {
  ID = ini.readString(section, QStringLiteral("ID"));
  if (ID.isEmpty()) ID = newNotifyId();
  Subject = ini.readString(section, QStringLiteral("Subject"));
  // Takes off the one apostrophe that Save added; a subject that ends in one of its own keeps it.
  if (Subject.endsWith(QLatin1Char('\''))) Subject.chop(1);
  Body = ini.readString(section, QStringLiteral("Body"));
  setMailTo(ini.readString(section, QStringLiteral("MailTo")));
  AddTitle = ini.readBool(section, QStringLiteral("AddTitle"), true);
  // The bound table is remembered across Clear and Load and bound again, so a rule loaded into a
  // bound set stays ready to evaluate.
  db::TTable* table = Condition.BoundTable();
  Condition.Clear();
  Condition.Load(ini, section);
  if (table) Condition.Bind(table);
}

void TZephNotify::Erase(TIniMemo& ini, const QString& section) const {
  Condition.Erase(ini, section);
  ini.eraseSection(section);
}

// Stores refusals alone: true under the rule's ID means not receiving, and a missing key means
// receiving. It does not take back an earlier refusal, so SaveUserChoices erases the section
// first.
void TZephNotify::WriteChoice(TIniMemo& personal) const {
  if (!Receive) personal.writeBool(Section, ID, true);
}

void TZephNotify::ReadChoice(TIniMemo& personal) { Receive = !OptedOut(personal); }

bool TZephNotify::OptedOut(TIniMemo& personal) const { return personal.readBool(Section, ID, false); }

// Copies what defines the rule, ID included. OptOut and Recipients, which are worked out at run
// time, stay as they are, and so does the table this rule is bound to.
void TZephNotify::Assign(const TZephNotify& other) {
  if (&other == this) return;
  ID = other.ID;
  Receive = other.Receive;
  Subject = other.Subject;
  Body = other.Body;
  setMailTo(other.MailTo());
  AddTitle = other.AddTitle;
  db::TTable* table = Condition.BoundTable();
  Condition.Assign(other.Condition);
  if (table) Condition.Bind(table);
}

// ---- the rule set --------------------------------------------------------------------------

TZephNotifications::TZephNotifications() = default;
TZephNotifications::~TZephNotifications() = default;

// The set owns the rule. The pointer stays good when other rules are added or moved, as the vector
// holds unique_ptrs, and ends with the rule's Delete or with Clear, which LoadAll and Assign call
// too.
TZephNotify* TZephNotifications::Add() {
  auto rule = std::make_unique<TZephNotify>();
  // Two rules made within one clock tick still get keys of their own.
  double serial = rule->ID.toDouble();
  const auto taken = [this](const QString& id) {
    return std::any_of(rules_.begin(), rules_.end(), [&](const auto& r) { return r->ID == id; });
  };
  // Each step adds 0.000000001 day, about 0.09 milliseconds, until no other rule has the text. The
  // new rule is not in rules_ yet, so it does not meet itself.
  while (taken(rule->ID)) {
    serial += 0.000000001;
    rule->ID = os::daySerialText(serial);
  }
  if (table_) rule->Condition.Bind(table_);
  rules_.push_back(std::move(rule));
  return rules_.back().get();
}

void TZephNotifications::Delete(int i) {
  if (i >= 0 && i < Count()) rules_.erase(rules_.begin() + i);
}

void TZephNotifications::Move(int from, int to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
  // "to" is the place after the removal: moving 0 to 2 in A B C D first leaves B C D and then
  // gives B C A D.
  auto rule = std::move(rules_[size_t(from)]);
  rules_.erase(rules_.begin() + from);
  rules_.insert(rules_.begin() + to, std::move(rule));
}

void TZephNotifications::Clear() { rules_.clear(); }

void TZephNotifications::Assign(const TZephNotifications& other) {
  if (&other == this) return;
  Clear();
  for (int i = 0; i < other.Count(); ++i) Add()->Assign(*other.Items(i));
  Enabled = other.Enabled;
  Active = other.Active;
}

void TZephNotifications::setTable(db::TTable* table) {
  table_ = table;
  for (const auto& r : rules_) r->Condition.Bind(table);
}

// The result keeps the rules' order, which decides who serves a shared address in CheckAndSend.
// The pointers still belong to the set. Without a table nothing matches.
std::vector<TZephNotify*> TZephNotifications::MatchRules() const {
  std::vector<TZephNotify*> matched;
  for (const auto& r : rules_) {
    ui::trace(QStringLiteral("Check Notify"), r->Subject);
    if (!table_) continue;
    r->Condition.Bind(table_);
    if (r->Condition.Evaluate()) {
      ui::trace(QStringLiteral("Notify Match"), r->Subject);
      matched.push_back(r.get());
    }
  }
  return matched;
}

void TZephNotifications::LoadAll(TIniMemo& system) {
  Clear();
  if (system.isFileMode()) system.refresh();
  const int count = system.readInteger(Section, QStringLiteral("Count"), 0);
  for (int k = 1; k <= count; ++k) {
    TZephNotify* rule = Add();
    rule->Load(system, ruleSection(k));
  }
  Active = system.readBool(Section, QStringLiteral("Active"), true);
  Enabled = system.readBool(Section, QStringLiteral("Enabled"), false);
}

void TZephNotifications::EraseSaved(TIniMemo& system) const {
  if (system.isFileMode()) system.refresh();
  // Goes by the saved count and not by Count(): when 5 rules are saved and 3 remain, sections 4
  // and 5 would otherwise stay behind.
  const int old = system.readInteger(Section, QStringLiteral("Count"), 0);
  for (int k = 1; k <= old; ++k) {
    system.eraseSection(TFilterList::filtersSection(ruleSection(k)));
    system.eraseSection(TFilterList::detailSection(ruleSection(k)));
    system.eraseSection(ruleSection(k));
  }
  system.writeString(Section, QStringLiteral("Count"), QString());
}

// Does not touch the stamp; running clients take up the new rules after the caller has written
// one.
void TZephNotifications::SaveAll(TIniMemo& system) const {
  EraseSaved(system);
  if (Count() > 0) system.writeInteger(Section, QStringLiteral("Count"), Count());
  for (int k = 1; k <= Count(); ++k) Items(k - 1)->Save(system, ruleSection(k));
  system.writeBool(Section, QStringLiteral("Enabled"), Enabled);
}

bool TZephNotifications::ReadActive(TIniMemo& personal) {
  return personal.readBool(Section, QStringLiteral("Active"), true);
}

void TZephNotifications::LoadUserChoices(TIniMemo& personal) {
  for (const auto& r : rules_) r->ReadChoice(personal);
  Active = ReadActive(personal);
}

void TZephNotifications::SaveUserChoices(TIniMemo& personal) const {
  // Switching off writes just this one flag and keeps the single refusals for when the person
  // switches on again. Otherwise the erase below also removes an old false, since a missing key
  // reads as active.
  if (!Active) {
    personal.writeBool(Section, QStringLiteral("Active"), false);
    return;
  }
  personal.eraseSection(Section);
  for (const auto& r : rules_) r->WriteChoice(personal);
}

// Names are expected in lower case because CheckAndSend compares the lower-cased token; an empty
// name clears the lists for all people.
void TZephNotifications::ClearOptOuts(const QString& lowerName) {
  for (const auto& r : rules_) {
    if (lowerName.isEmpty()) r->OptOut.clear();
    else r->OptOut.removeAll(lowerName);
  }
}

void TZephNotifications::AddOptOuts(const QString& lowerName, TIniMemo& personal) {
  const bool active = ReadActive(personal);
  for (const auto& r : rules_)
    if (!active || r->OptedOut(personal)) r->OptOut.append(lowerName);
}

int TZephNotifications::ReceivingCount() const {
  return int(std::count_if(rules_.begin(), rules_.end(), [](const auto& r) { return r->Receive; }));
}

double TZephNotifications::ReadStamp(TIniMemo& system) {
  system.refresh();
  return system.readFloat(Section, QStringLiteral("Updated"), 0.0);
}

void TZephNotifications::WriteStamp(TIniMemo& system, double stamp) {
  system.writeFloat(Section, QStringLiteral("Updated"), stamp);
}

// 0.000001 day is about 0.09 seconds. reload looks for a different stamp, not a later one, so this
// step is enough to set it off.
void TZephNotifications::BumpStamp(TIniMemo& system) { WriteStamp(system, ReadStamp(system) + 0.000001); }

// ---- the check of one record ---------------------------------------------------------------

void TZephNotifyList::CheckAndSend() {
  matched_.clear();
  if (!CommonNotify) return;
  CommonNotify->setTable(Table);
  matched_ = CommonNotify->MatchRules();
  if (matched_.empty()) return;
  served_.clear();
  // The user who saved never gets a notification of that save.
  QString token = UserName, address = UserName;
  if (OnAddAddress) OnAddAddress(token, address);
  else address.clear();
  // Claiming the saver's address beforehand makes the duplicate test below leave it out of every
  // rule; a saver without an address claims nothing.
  if (!address.isEmpty()) served_.append(address.toLower());
  // served_ is shared by the rules, so an address gets at most one mail per save, from the first
  // matching rule. With rule 1 to Ann and Bob and rule 2 to Bob and Cy, rule 2 mails Cy alone. The
  // recipients of all rules are settled before the first mail goes out.
  for (TZephNotify* rule : matched_) {
    rule->Recipients.clear();
    for (const QString& t : rule->MailToList()) {
      token = t;
      address = t;
      if (OnAddAddress) OnAddAddress(token, address);
      // Tested after OnAddAddress, which may have replaced a field token by the name in the
      // record. A refusal skips the token before its address is claimed, so a later rule can still
      // reach that person.
      if (rule->OptOut.contains(token.toLower())) continue;
      address = address.toLower();
      if (containsNoCase(served_, address)) continue;
      served_.append(address);
      if (!address.isEmpty()) rule->Recipients.append(address);
    }
  }
  for (TZephNotify* rule : matched_) {
    if (rule->Recipients.isEmpty())
      ui::trace(QStringLiteral("Notify"), QStringLiteral("Skipped - no recipients"));
    else if (SendMail)
      SendMail(*rule);
  }
}

// ---- the process-wide check ----------------------------------------------------------------

TNotificationCheck::TNotificationCheck() = default;
TNotificationCheck::~TNotificationCheck() = default;

// Built on the first call and kept until the program ends, so rules and opt-outs carry over from
// one save to the next.
TNotificationCheck& notificationCheck() {
  static TNotificationCheck check;
  return check;
}

void TNotificationCheck::readPeople(const NotifyContext& context) {
  // Rebuilt from scratch and keyed by the lower-cased name. The first field is the name; the
  // others are optional, and a missing or null one counts as empty or 0, which for the inactive
  // mark means active.
  people_.clear();
  auto t = openTableOf(context.lookupsAlias, tableName(QStringLiteral("People")));
  db::TField* name = t->Fields(0);
  db::TField* email = t->FindField(fieldName(QStringLiteral("_Email")));
  db::TField* settings = t->FindField(fieldName(QStringLiteral("_Settings")));
  db::TField* profile = t->FindField(fieldName(QStringLiteral("_Profile_Type")));
  db::TField* inactive = t->FindField(fieldName(QStringLiteral("_Inactive")));
  for (t->First(); !t->Eof(); t->Next()) {
    NotifyPerson p;
    p.name = name->AsString();
    if (p.name.isEmpty()) continue;
    p.email = email ? email->AsString().trimmed() : QString();
    p.settings = settings ? settings->AsString() : QString();
    p.profileType = profile && !profile->IsNull() ? int(profile->AsInteger()) : 0;
    p.inactive = inactive && !inactive->IsNull() && inactive->AsInteger() != 0;
    people_.insert(p.name.toLower(), p);
  }
}

// Returns true when this call has read the People table, which tells Run that people_ is fresh.
// With an unchanged stamp, rules and opt-outs already built stay as they are, which is why a save
// of personal choices alone has to write a stamp too.
bool TNotificationCheck::reload(const NotifyContext& context) {
  TIniMemo& system = *context.systemSettings;
  const double stamp = TZephNotifications::ReadStamp(system);
  if (!loaded_ || stamp != rules_.Stamp) {
    ui::trace(QStringLiteral("Load Notification"), QStringLiteral("Notification Changed"));
    rules_.LoadAll(system);
    rules_.ClearOptOuts();
    optOutsBuilt_ = false;
    rules_.Stamp = stamp;
    loaded_ = true;
  }
  // The people's choices are read only where notifications are sent.
  if (!rules_.Enabled || optOutsBuilt_) return false;
  readPeople(context);
  QStringList names = people_.keys();
  std::sort(names.begin(), names.end());
  for (const QString& lower : names) {
    const NotifyPerson& p = people_[lower];
    if (p.inactive) continue;
    rules_.ClearOptOuts(lower);
    // A person who never saved their choices receives every rule.
    if (!(p.profileType & kNotifySettingsBit)) continue;
    TIniMemo personal;
    personal.setText(p.settings);
    rules_.AddOptOuts(lower, personal);
  }
  // Set last, so a failure while reading the people leaves it false and the next Run builds the
  // opt-outs again.
  optOutsBuilt_ = true;
  return true;
}

// Returns the number of notifications handed over. Errors in loading, matching or sending are
// caught and reported here, as the work request itself is already saved.
int TNotificationCheck::Run(db::TTable& log, const NotifyContext& context) {
  ui::trace(QStringLiteral("Check Notifications"), context.windowTitle);
  if (!context.systemSettings) return 0;
  QStringList failures;
  int sent = 0;
  int failed = 0;
  bool disabledShown = false;
  try {
    const bool reloaded = reload(context);
    if (!rules_.Enabled) return 0;
    bool peopleFresh = reloaded;
    const auto person = [&](const QString& name) -> const NotifyPerson* {
      // Addresses may change without a new stamp, so people_ is read anew once per run, at the
      // first lookup that needs it. Reading it again later would break the pointers that person
      // has handed out.
      if (!peopleFresh) {
        readPeople(context);
        peopleFresh = true;
      }
      auto it = people_.constFind(name.toLower());
      return it == people_.constEnd() ? nullptr : &*it;
    };
    list_.CommonNotify = &rules_;
    list_.Table = &log;
    list_.UserName = context.userName;
    list_.OnAddAddress = [&](QString& token, QString& address) {
      address = token;
      if (!token.contains(QLatin1Char('@'))) {
        // [_Owner] stands for the content of that field: mid(1, 6) of its 8 characters gives
        // _Owner, tried as it is and then under its renamed form. The token is replaced as well,
        // so the opt-out test sees the person.
        if (token.startsWith(QStringLiteral("[_")) && token.indexOf(QLatin1Char(']')) == token.size() - 1) {
          const QString name = token.mid(1, token.size() - 2);
          db::TField* f = log.FindField(name);
          if (!f) f = log.FindField(fieldName(name));
          if (f) {
            token = f->AsString();
            address = token;
          }
        }
      }
      if (!address.contains(QLatin1Char('@'))) {
        const NotifyPerson* p = address.isEmpty() ? nullptr : person(address);
        address = p ? p->email : QString();
      }
    };
    list_.SendMail = [&](TZephNotify& rule) {
      ui::trace(QStringLiteral("Notify"), QStringLiteral("Call Send Notification"));
      try {
        // A copy, because the name is overwritten with the full name and people_ has to stay as
        // read. Without a record the email stays empty, and resolveSender has the settings' sender
        // address to go by.
        NotifyPerson sender;
        if (const NotifyPerson* p = person(context.userName)) sender = *p;
        sender.name = context.fullName;
        sendNotification(log, rule.Recipients, notificationSubject(rule, log), context, sender);
        ++sent;
      } catch (const MailDisabled&) {
        ui::trace(QStringLiteral("Notify"), QStringLiteral("Mail Disabled"));
        disabledShown = true;
      } catch (const std::exception& e) {
        const QString text = errorText(e);
        ui::trace(QStringLiteral("Notify"), QStringLiteral("Not sent: ") + rule.Subject + QStringLiteral(": ") + text);
        ++failed;
        if (!failures.contains(text)) failures.append(text);
      }
    };
    list_.CheckAndSend();
  } catch (const std::exception& e) {
    const QString text = errorText(e);
    ui::trace(QStringLiteral("Notify"), text);
    ++failed;
    failures.append(QStringLiteral("The notification rules could not be checked.\r") + text);
  }
  // The callbacks refer to locals of this call and Table to the caller's table, but list_ and
  // rules_ live on, so all of them are let go here, after a failure too.
  list_.OnAddAddress = nullptr;
  list_.SendMail = nullptr;
  list_.Table = nullptr;
  rules_.setTable(nullptr);
  if (TNotifyReportScope* scope = TNotifyReportScope::current())
    scope->add(sent, failed, failures, disabledShown);
  else
    showSendProblems(failed, failures, disabledShown, false);
  return sent;
}

// ---- the report of a run -------------------------------------------------------------------

namespace {
// Top of a stack of open scopes, linked through outer_. It is a plain pointer, so scopes have to
// close in reverse order and stay on one thread.
TNotifyReportScope* innermostScope = nullptr;
}  // namespace

TNotifyReportScope::TNotifyReportScope() : outer_(innermostScope) { innermostScope = this; }

TNotifyReportScope::~TNotifyReportScope() {
  // An inner scope adds its totals to the outer one, so nested runs end in one report by the
  // outermost scope and not in several.
  innermostScope = outer_;
  if (outer_) {
    outer_->add(sent_, failed_, reasons_, disabled_);
    return;
  }
  try {
    Report();
  } catch (...) {
    // A message that cannot be shown must not end the program from a
    // destructor; every failure has been traced.
  }
}

TNotifyReportScope* TNotifyReportScope::current() { return innermostScope; }

void TNotifyReportScope::add(int sent, int failed, const QStringList& reasons, bool disabled) {
  sent_ += sent;
  failed_ += failed;
  for (const QString& r : reasons)
    if (!reasons_.contains(r)) reasons_.append(r);
  disabled_ = disabled_ || disabled;
}

void TNotifyReportScope::Report() {
  // The totals are taken over and cleared before anything is shown, so a second Report, such as
  // the destructor's, does not repeat them.
  const int failed = failed_;
  const QStringList reasons = reasons_;
  const bool disabled = disabled_;
  failed_ = 0;
  reasons_.clear();
  disabled_ = false;
  if (failed > 0)
    ui::trace(QStringLiteral("Notify"), QStringLiteral("%1 of %2 notifications not sent").arg(failed).arg(failed + sent_));
  sent_ = 0;
  showSendProblems(failed, reasons, disabled, true);
}

// ---- sending -------------------------------------------------------------------------------

QString notificationSubject(const TZephNotify& rule, db::TTable& log) {
  if (!rule.AddTitle) return rule.Subject;
  // No blank is put between subject and number, so the rule's text brings its own: "Closed: " with
  // 42 and Pump gives "Closed: 42  Pump".
  return rule.Subject + fieldText(log, QStringLiteral("_ID")) + QStringLiteral("  ") +
         fieldText(log, QStringLiteral("_Title"));
}

void sendNotification(db::TTable& log, const QStringList& recipients, const QString& subject,
                      const NotifyContext& context, const NotifyPerson& sender) {
  if (!context.systemSettings) throw MailError(QStringLiteral("The mail settings are not loaded."));
  TIniMemo personal;
  personal.setText(sender.settings);
  MailInfoType settings;
  settings.read(*context.systemSettings, &personal);
  if (settings.notifyType != MailInfoType::Mapi && settings.notifyType != MailInfoType::Smtp)
    throw MailDisabled();
  // Refused before anything is rendered when there is no address to send from.
  resolveSender(sender.email, settings.senderAddress, sender.name);

  TPrintDetail report;
  report.TemplateFile = context.templateFile;
  report.MainTable = &log;
  report.Lookups = context.lookups;
  report.PrintAll = false;
  report.TableResolver = context.tableResolver;
  report.Render();
  ui::trace(QStringLiteral("Notify"), QStringLiteral("Send Notification"));

  ReportMailInput in;
  in.notification = true;
  in.workRequests = true;
  in.tableName = QStringLiteral("Log");
  in.keyText = fieldText(log, QStringLiteral("_ID"));
  in.templateFile = context.templateFile;
  in.templateDir =
      context.templateDir.isEmpty() ? QFileInfo(context.templateFile).absolutePath() : context.templateDir;
  in.format = report.Format();
  in.lines = report.Lines;
  in.images = context.images;
  in.attach = context.attach;
  // The subject is complete already (title appended or not).
  in.notifySubject = subject;
  in.addTitle = false;
  in.recipients = recipients.join(QStringLiteral("\n"));
  const ReportMail mail = prepareReportMail(in);
  // Hands the prepared mail to discardReportMail on every way out, also when sendMailNow throws.
  // The mail's files are needed until the send has returned, so this must not happen earlier.
  struct Discard {
    const ReportMail& mail;
    ~Discard() { discardReportMail(mail); }
  } discard{mail};

  const MailContent content = mailContentOf(mail);
  MailSetup setup;
  setup.mailType = settings.mailType;
  setup.notifyType = settings.notifyType;
  setup.smtpServer = settings.smtpServer;
  setup.smtpEncoding = settings.smtpEncoding;
  setup.smtpTimeout = settings.smtpTimeout;
  setup.senderAddress = settings.senderAddress;
  setup.userEmail = sender.email;
  setup.fullName = sender.name;
  setup.credentialsFile = context.credentialsFile;
  sendMailNow(content, setup, true);
  ui::trace(QStringLiteral("Notify"), settings.notifyType == MailInfoType::Smtp ? QStringLiteral("SMTP Mail Sent")
                                                                                 : QStringLiteral("Mapi Mail Sent"));
}

void keepOriginalValues(db::TTable& log) {
  auto* ft = dynamic_cast<TFilterTable*>(&log);
  // The flag also guards against a second call, which would wrap the handlers around themselves
  // once more.
  if (!ft || ft->UseOrigValues()) return;
  ft->setUseOrigValues(true);
  db::TTable::Event edit = ft->AfterEdit;
  ft->AfterEdit = [ft, edit](db::TTable& t) {
    // The values are stored before the earlier handler runs, so what that handler changes does not
    // count as original.
    ft->StoreOrigValues();
    if (edit) edit(t);
  };
  db::TTable::Event insert = ft->AfterInsert;
  ft->AfterInsert = [ft, insert](db::TTable& t) {
    ft->ClearOrigValues();
    if (insert) insert(t);
  };
}

QStringList unknownRecipients(const QStringList& tokens, const QStringList& validUsers) {
  // Field tokens and mail addresses are let through unchecked; just names are compared with the
  // valid users, without regard to case.
  QStringList unknown;
  for (const QString& t : tokens)
    if (!t.startsWith(QStringLiteral("[_")) && !t.contains(QLatin1Char('@')) && !containsNoCase(validUsers, t))
      unknown.append(t.toLower());
  return unknown;
}

QString unknownRecipientsText(const QStringList& unknown) {
  return QStringLiteral("The following names are not valid users:\r\r") + unknown.join(QStringLiteral(", ")) +
         QStringLiteral("\r\r") + QStringLiteral("These users cannot be included.\r\r");
}

// ---- the options page ----------------------------------------------------------------------

bool SaveNotificationPage(const NotifyPageSave& save, const TZephNotifications& edited) {
  const QString caption = QStringLiteral("Notification Settings");
  if (!save.systemSettings) return false;
  // Rules go first, then the person's choices, and the stamp last, so a client that sees the new
  // stamp finds both in place.
  TIniMemo& system = *save.systemSettings;
  try {
    // A user who changed personal choices alone skips the rules and the conflict test with them.
    if (save.mayEditRules && save.rulesChanged) {
      // The last writer must not silently undo another administrator's save.
      if (TZephNotifications::ReadStamp(system) != save.loadedStamp) {
        ui::messageBox(QStringLiteral("Notification Rules Changed"),
                       QStringLiteral("Another administrator saved the notification rules after you opened them.\r\r"
                                      "Your changes were not saved. Open the options again to see the rules as "
                                      "they are now."),
                       ui::MsgIcon::Warning, ui::OK);
        return false;
      }
      edited.SaveAll(system);
    }

    // The user's own choices go into their People record.
    auto people = openTableOf(save.lookupsAlias, tableName(QStringLiteral("People")));
    bool found = people->FindKey({engine::Value(save.userName.toStdString())});
    if (!found) {
      for (people->First(); !people->Eof(); people->Next())
        if (people->Fields(0)->AsString().compare(save.userName, Qt::CaseInsensitive) == 0) {
          found = true;
          break;
        }
    }
    if (!found) {
      ui::messageBox(caption,
                     QStringLiteral("There is no People record for %1, so the notification choices were not saved.")
                         .arg(save.userName),
                     ui::MsgIcon::Error, ui::OK);
      return false;
    }
    db::TField* settings = people->FieldByName(fieldName(QStringLiteral("_Settings")));
    db::TField* profile = people->FieldByName(fieldName(QStringLiteral("_Profile_Type")));
    people->Edit();
    try {
      TIniMemo memo;
      memo.setText(settings->AsString());
      edited.SaveUserChoices(memo);
      settings->setAsString(memoText(memo));
      // Set whenever the page is saved: the choices count even when every
      // rule is unchecked.
      const qint64 type = profile->IsNull() ? 0 : profile->AsInteger();
      profile->setAsInteger(type | kNotifySettingsBit);
      people->Post();
    } catch (...) {
      cancelQuietly(*people);
      throw;
    }

    // Every client, this one too, rebuilds its rules and opt-outs.
    const double now = os::toDaySerial(os::now());
    // The stamp has to differ from the last one even when this clock runs behind: stored 45000.5
    // and now 45000.4 gives 45000.500001.
    TZephNotifications::WriteStamp(system, std::max(now, TZephNotifications::ReadStamp(system) + 0.000001));
    notificationCheck().Invalidate();
  } catch (const std::exception& e) {
    ui::messageBox(caption, QStringLiteral("The notification settings could not be saved.\r\r") + errorText(e),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  return true;
}

}  // namespace kesta::client
