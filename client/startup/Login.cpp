/*
 * Logs a user in, sets up the process state for that user and keeps the connection records in the
 * SysInfo and Login tables. The login logic is prepared first, may then try an automatic login,
 * and otherwise takes user ID and password until it succeeds, is cancelled or has failed four
 * times. All three ways in, automatic, by password and into an empty database, meet in the free
 * setUpUser, which fills the application state and records the connection. The rest serves other
 * parts of the client with user names, connected users and logout.
 */
#include "client/startup/Login.h"

#include "client/startup/AppState.h"
#include "client/data/ChangeLog.h"
#include "client/startup/CheckUpgrade.h"
#include "client/startup/LoginSecrets.h"
#include "client/startup/MyAppUtils.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "platform/base/QtError.h"
#include "platform/os/Clock.h"
#include "platform/os/System.h"
#include "platform/os/Terminator.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "shared/DbHelpers.h"

#include <QHash>

namespace kesta::client {
namespace {

const QString kLogin = QStringLiteral("Login");
const QString kAdmin = QStringLiteral("Admin");

// The administrator is recognised by user ID alone, ignoring case and surrounding blanks; the
// permission group plays no part.
bool isAdmin(const QString& userId) { return userId.trimmed().compare(kAdmin, Qt::CaseInsensitive) == 0; }

UserRegistry& registry() {
  // Makes a registry on demand when start-up has not set one in the application state.
  if (!app().registry) app().registry = std::make_unique<UserRegistry>();
  return *app().registry;
}

QString peopleTableName() { return app().table(QStringLiteral("People")); }

// A column the table lacks reads as empty text, so a People table of an older layout can still be
// read.
QString text(db::TTable& t, const QString& name) {
  db::TField* f = t.FindField(app().field(name));
  return f ? f->AsString() : QString();
}

void databaseError() {
  ui::messageBox(QStringLiteral("Database Error"), QStringLiteral("Cannot read user information"),
                 ui::MsgIcon::Error, ui::OK);
}

// Empty until setPeopleUpgrade fills it; setUpUser then falls back on refuseUpgrade.
PeopleUpgradeFunction& peopleUpgradeSlot() {
  static PeopleUpgradeFunction f;
  return f;
}

QHash<QString, QString>& nameCache() {
  static QHash<QString, QString> cache;
  return cache;
}

engine::Value key(const QString& s) { return engine::Value(s.toStdString()); }

WorkstationUserFunction& workstationUserSlot() {
  static WorkstationUserFunction f;
  return f;
}

}  // namespace

WorkstationUserFunction setWorkstationUser(WorkstationUserFunction f) {
  WorkstationUserFunction previous = std::move(workstationUserSlot());
  workstationUserSlot() = std::move(f);
  return previous;
}

QString workstationUser() {
  // A function that has been set takes the place of the system's network user name. The result is
  // upper case in both cases.
  return (workstationUserSlot() ? workstationUserSlot()() : os::networkUserName()).toUpper();
}

PeopleUpgradeFunction setPeopleUpgrade(PeopleUpgradeFunction f) {
  PeopleUpgradeFunction previous = std::move(peopleUpgradeSlot());
  peopleUpgradeSlot() = std::move(f);
  return previous;
}

// The answer when no upgrade function is set. It picks the message by level and always returns
// UpgradeCancelled, on which the caller ends the program.
int refuseUpgrade(int userLevel) {
  ui::messageBox(QStringLiteral("Upgrade Database"),
                 userLevel < kUpgradeLevel
                     ? QStringLiteral("The database must be upgraded before it can be used.\r\r"
                                      "Only an administrator can upgrade the database. "
                                      "Ask your database administrator to log in and upgrade it, "
                                      "then start the program again.")
                     : QStringLiteral("The database must be upgraded before it can be used.\r\r"
                                      "Log in with the Kesta client to upgrade it."),
                 ui::MsgIcon::Error, ui::OK);
  return UpgradeCancelled;
}

// ---------------------------------------------------------------------------

TLoginLogic::TLoginLogic(bool automaticAllowed)
    : automaticAllowed_(automaticAllowed), people_(std::make_unique<db::TTable>()) {
  people_->DatabaseName = app().lookupsAlias;
}

TLoginLogic::~TLoginLogic() = default;

bool TLoginLogic::openPeople() {
  if (!people_->Active()) {
    people_->TableName = peopleTableName();
    if (!openTable(*people_)) return false;
    // The check for missing user settings runs only when the table is newly opened. After an
    // upgrade the table must therefore be closed and opened again to get a new answer.
    peopleNeedsUpgrade_ = upgradeNeeds(nullptr, nullptr, people_.get()).userSettings;
  }
  // Applied on each call, also when the table was open already.
  restrictActive(*people_, 0);
  return true;
}

bool TLoginLogic::prepare() {
  try {
    if (!openPeople()) return false;
  } catch (const std::exception&) {
    return false;  // the open-table helper has reported it
  }
  try {
    netUser_ = QString::fromStdString(db::session().netUserName()).toUpper();
    // With a single record in People the ID starts as ADMIN. Any other count, also the -1 of a
    // failed count, takes the ID last stored in the registry.
    userIdText = peopleRecordCount() == 1 ? QStringLiteral("ADMIN")
                                          : registry().readString(kLogin, QStringLiteral("LoginID"));
    automaticLogin = registry().readBool(kLogin, QStringLiteral("AutomaticLogin"), false);
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Login"), errorText(e));
    databaseError();
    return false;
  }
  return true;
}

// finish stores nothing for ADMIN, so the choice of automatic login has no use there.
bool TLoginLogic::automaticCheckEnabled() const { return !isAdmin(userIdText); }

// Besides searching, this writes the trimmed upper-case ID back to userIdText: " anna " becomes
// "ANNA". On success people_ stays on the record found, and replaceDigest and the reading of the
// user's settings rely on that position.
std::optional<PeopleRow> TLoginLogic::findActive(const QString& userId) {
  userIdText = userId.trimmed().toUpper();
  if (userIdText.isEmpty()) return std::nullopt;
  // The first key part may be stored as 0 or left blank, and a blank does not match 0 in a key
  // search, so both forms are tried.
  if (people_->FindKey({engine::Value(0), key(userIdText)}) || people_->FindKey({engine::Value(), key(userIdText)}))
    return readRow();
  return std::nullopt;
}

PeopleRow TLoginLogic::readRow() {
  db::TTable& t = *people_;
  PeopleRow r;
  r.userId = t.Fields(0)->AsString();
  r.firstName = text(t, QStringLiteral("_First_Name"));
  r.lastName = text(t, QStringLiteral("_Last_Name"));
  r.netLogin = text(t, QStringLiteral("_Net_Login")).trimmed();
  r.password = text(t, QStringLiteral("_Password"));
  r.perm = text(t, QStringLiteral("_Perm"));
  r.defaultProject = text(t, QStringLiteral("_Default_Project"));
  r.profile = text(t, QStringLiteral("_Profile"));
  // Without this column profileType keeps its default.
  if (db::TField* f = t.FindField(QStringLiteral("_Profile_Type"))) r.profileType = f->AsInteger();
  return r;
}

bool TLoginLogic::tryAutomatic() {
  // Needs the caller's permission, a known network user and the stored choice. Returning false
  // just means that the user has to log in by hand.
  if (!automaticAllowed_ || netUser_.isEmpty() || !automaticLogin) return false;
  try {
    const std::optional<PeopleRow> row = findActive(userIdText);
    if (!row) return false;
    if (isAdmin(row->userId) && peopleRecordCount() > 1) return false;
    // Only the workstation user named in the record may log in without a
    // password; a record that names none never logs in automatically.
    if (row->netLogin.isEmpty()) return false;
    if (row->netLogin.compare(workstationUser(), Qt::CaseInsensitive) != 0) {
      ui::errorForm(QStringLiteral("Cannot Autologin"),
                    QStringLiteral("Cannot autologin user.\r\r") + row->userId +
                        QStringLiteral(" can only autologin from a PC with a network name: ") + row->netLogin +
                        QStringLiteral("."),
                    633);
      return false;
    }
    if (!setUpUser(*row)) return false;
    // Must be set before finish, which reads it to tell a login from a failure.
    loggedIn_ = true;
    finish();
    return true;
  } catch (const os::ProgramHalted&) {
    // setUpUser halts the program when a needed upgrade is cancelled, and that must not be
    // reported as a database error.
    throw;
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Login"), errorText(e));
    databaseError();
    return false;
  }
}

// Resets the state of an earlier attempt before the dialog is shown. The user ID and the choice of
// automatic login stay, so the dialog opens with the values from prepare.
void TLoginLogic::prepareForShow() {
  passwordText.clear();
  caption_ = QStringLiteral("Zephlon Kesta Login");
  failed_ = 0;
  loggedIn_ = false;
  finished_ = false;
  cancelled_ = false;
}

// Call this only after the password has matched, with people_ still on that user's record and
// passwordText not yet cleared, because the new hash is made from the typed password.
void TLoginLogic::replaceDigest(const PeopleRow& row) {
  // The older digest is accepted this once; from now on the hash is stored.
  try {
    const QString hash = hashPassword(passwordText);
    people_->Edit();
    people_->FieldByName(app().field(QStringLiteral("_Password")))->setAsString(hash);
    people_->Post();
    ui::trace(QStringLiteral("Login"), QStringLiteral("Stored password of ") + row.userId + QStringLiteral(" replaced by a hash"));
  } catch (const std::exception& e) {
    // Leaves edit mode after a failed write, so that the table can be used for the rest of the
    // login. The failure is only traced and the login goes on with the old value in place.
    if (people_->State() == db::TDataSetState::Edit) people_->Cancel();
    ui::trace(QStringLiteral("Login"), QStringLiteral("Password of ") + row.userId +
                                           QStringLiteral(" left in its older form: ") + errorText(e));
  }
}

// Has a People table without user settings upgraded first, then passes the user on to the free
// function of the same name, which reads those settings from the current record.
bool TLoginLogic::setUpUser(const PeopleRow& row) {
  PeopleRow current = row;
  if (peopleNeedsUpgrade_) {
    // People lacks the user settings: the user whose password was just
    // checked may upgrade it when the group allows.
    const int level = permission().levelOf(row.perm);
    const int result = peopleUpgradeSlot() ? peopleUpgradeSlot()(*people_, level) : refuseUpgrade(level);
    // A cancelled or refused upgrade ends the program with code 0, since the database cannot be
    // used as it is.
    if (result == UpgradeCancelled) os::haltProgram(0);
    if (result == UpgradeCompleted) {
      // Closing makes openPeople read the new definition. It also loses the position, so the user
      // is searched for again and the row read afresh.
      people_->Close();
      if (!openPeople()) return false;
      const std::optional<PeopleRow> again = findActive(row.userId);
      if (!again) return false;
      current = *again;
    }
    peopleNeedsUpgrade_ = false;
  }
  return client::setUpUser(current, people_.get());
}

// One attempt with the current userIdText and passwordText. A table that cannot be opened ends the
// dialog at once; an exception is reported and then counts as a failed attempt.
TLoginLogic::OkResult TLoginLogic::ok() {
  try {
    if (!people_->Active() && !openPeople()) return OkResult::Aborted;
    // Only a count of exactly 0 opens this way in. A failed count gives -1 and takes the normal
    // branch with its password check.
    if (peopleRecordCount() == 0) {
      // The first login into a database without users.
      PeopleRow admin;
      admin.userId = QStringLiteral("ADMIN");
      admin.firstName = QStringLiteral("ADMIN");
      admin.perm = QStringLiteral("System");
      // There is no People record to read, so the null table leaves the user's settings at their
      // defaults or at the system settings.
      loggedIn_ = client::setUpUser(admin, nullptr);
      if (loggedIn_) {
        // Replaces the name that setUpUser put together from the row, which has no last name.
        app().login.fullName = QStringLiteral("ADMIN");
        userIdText = admin.userId;
      }
    } else {
      const std::optional<PeopleRow> row = findActive(userIdText);
      if (row && passwordMatches(passwordText, row->password)) {
        // Comes before setUpUser, which may close and reopen People, while the record is still
        // current.
        if (storedPasswordKind(row->password) == StoredPasswordKind::Digest) replaceDigest(*row);
        loggedIn_ = setUpUser(*row);
      }
    }
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Login"), errorText(e));
    databaseError();
    loggedIn_ = false;
  }
  // The typed password is dropped after success and failure alike, so each new attempt needs it
  // typed again.
  passwordText.clear();
  if (loggedIn_) {
    finish();
    return OkResult::LoggedIn;
  }
  ++failed_;
  // The first three failures return TryAgain and the fourth returns Aborted with the user ID
  // cleared.
  if (failed_ >= 4) {
    userIdText.clear();
    finish();
    return OkResult::Aborted;
  }
  // With an empty ID there is no message, and the flag stays false because the ID has to be
  // entered first.
  focusPassword_ = !userIdText.isEmpty();
  if (focusPassword_)
    ui::messageBox(QStringLiteral("Invalid Login"), QStringLiteral("Please Re-enter your Password."),
                   ui::MsgIcon::Error, ui::OK);
  return OkResult::TryAgain;
}

// Does not go through finish, so the registry values, the caption and loginFinished stay as they
// are.
void TLoginLogic::cancel() {
  loggedIn_ = false;
  cancelled_ = true;
  finished_ = true;
}

void TLoginLogic::finish() {
  if (!loggedIn_) {
    // The previous user (if any) stays as it was.
    caption_ = QStringLiteral("Invalid Password");
  } else if (!isAdmin(app().login.userId)) {
    registry().writeBool(kLogin, QStringLiteral("AutomaticLogin"), automaticLogin);
    registry().writeString(kLogin, QStringLiteral("LoginID"), app().login.userId);
  }
  finished_ = true;
  // Set after a failed login as well; it says that the dialog is done, while loggedIn says whether
  // anyone got in.
  app().login.loginFinished = true;
}

// ---------------------------------------------------------------------------

int peopleRecordCount() {
  // Counts through a table object of its own, so the restriction and position of the login's
  // People table neither affect the count nor are disturbed. The result -1 differs from both 0 and
  // 1, which callers treat specially.
  try {
    db::TTable all;
    all.DatabaseName = app().lookupsAlias;
    all.TableName = peopleTableName();
    TMyAppUtils::prepareSharedTable(all);
    all.Open();
    return all.RecordCount();
  } catch (const std::exception&) {
    return -1;
  }
}

// Returns false only when settings cannot be read, and the previous user is then still fully in
// place. With a null people the part for the user's own settings is skipped.
bool setUpUser(const PeopleRow& row, db::TTable* people) {
  TZephPermission& perm = permission();
  QString group = row.perm.trimmed();
  if (!perm.knownGroup(group)) {
    ui::messageBox(QStringLiteral("Unknown Group"),
                   QStringLiteral("The user is registered with in unknown group name: ") + row.perm +
                       QStringLiteral("\r\rAn administrator must change the users permission.\r"
                                      "The user will be treated as a guest user.\r"
                                      "Contact your database administrator for more information."),
                   ui::MsgIcon::Error, ui::OK);
    // An unknown group does not stop the login but lowers the user to Guest.
    group = QStringLiteral("Guest");
  }

  loginInformation info;
  info.userId = row.userId;
  info.fullName = row.fullName();
  info.defaultProject = row.defaultProject;
  info.netUserName = QString::fromStdString(db::session().netUserName()).toUpper();
  // Only the low four bits hold the type: 18 gives 2, while 16 gives 0, which becomes 1.
  info.profileType = row.profileType & 0xF;
  if (info.profileType == 0) info.profileType = 1;
  info.profileFile = row.profile;
  // A user without a profile file gets the default tab settings as type 1. Type 2 is left alone
  // and may have an empty file name.
  if (info.profileFile.isEmpty() && info.profileType != 2) {
    info.profileFile = app().defaultTabSettingsFile;
    info.profileType = 1;
  }

  // Everything is read before anything of the process changes.
  LoginSettingsInformation settings;
  try {
    if (TIniMemo* sys = app().systemSettings.get()) {
      // Rereads the system settings, so a login during a running program picks up changes made
      // since start-up.
      sys->refresh();
      settings.templates.read(*sys);
      settings.mail.read(*sys, nullptr);
    }
    db::TField* memoField = people ? people->FindField(QStringLiteral("_Settings")) : nullptr;
    if (memoField) {
      memoField->postPendingEdits();
      TIniMemo memo;
      memo.setMemoField(memoField);
      memo.loadFromMemoField();
      const QString s = QStringLiteral("Settings");
      settings.toolBarHints = memo.readBool(s, QStringLiteral("ToolBarHints"), true);
      settings.fieldHints = memo.readBool(s, QStringLiteral("FieldHints"), true);
      settings.longHints = memo.readBool(s, QStringLiteral("LongHints"), true);
      // The user's own mail settings win when they say "Private".
      if (TIniMemo* sys = app().systemSettings.get()) settings.mail.read(*sys, &memo);
      if (memo.readBool(QStringLiteral("Templates"), QStringLiteral("Private"), false)) {
        // Starts from an empty object so that no system template value remains among the private
        // ones.
        settings.templates = TemplateInfoType();
        settings.templates.read(memo);
      }
    }
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Login"), errorText(e));
    databaseError();
    return false;
  }

  // Copied before app().login is overwritten, because the connection records need the ID of the
  // user being replaced and loginFinished has to carry over.
  const loginInformation previous = app().login;
  recordConnection(info.userId, info.netUserName, previous.loggedIn ? previous.userId : QString());
  info.loggedIn = true;
  info.loginFinished = previous.loginFinished;
  app().login = info;
  app().loginSettings = settings;
  app().currentUserId = info.userId;
  perm.setGroup(group);
  return true;
}

// ---------------------------------------------------------------------------

namespace {

// Opens nothing itself; the functions below open each table within their own error handling.
struct ConnectionTables {
  db::TTable sysInfo;
  db::TTable login;
  ConnectionTables() {
    sysInfo.DatabaseName = app().logAlias;
    sysInfo.TableName = QStringLiteral("SysInfo");
    login.DatabaseName = app().logAlias;
    login.TableName = QStringLiteral("Login");
  }
  // Drops an edit or insert that an exception left unfinished, then closes the table. Nothing may
  // escape, since an exception leaving a destructor ends the program.
  ~ConnectionTables() {
    for (db::TTable* t : {&sysInfo, &login}) {
      try {
        if (t->State() == db::TDataSetState::Edit || t->State() == db::TDataSetState::Insert) t->Cancel();
        t->Close();
      } catch (...) {
      }
    }
  }
};

// Connection records are bookkeeping: a failure is traced and the login or logout continues.
void passOver(const char* what, const std::exception& e) {
  ui::trace(QStringLiteral("Login"), QLatin1String(what) + QStringLiteral(": ") + errorText(e));
}

}  // namespace

// SysInfo has one row per user and Login one per network user and user ID. Each is written in its
// own try block, so trouble with one table does not keep the other from being updated.
void recordConnection(const QString& userId, const QString& netUser, const QString& previousUserId) {
  if (!previousUserId.isEmpty()) recordDisconnection(previousUserId, netUser);
  ConnectionTables t;
  const double now = os::toDaySerial(os::now());
  try {
    t.sysInfo.Open();
    if (!t.sysInfo.FindKey({key(userId)})) {
      t.sysInfo.Insert();
      t.sysInfo.Fields(0)->setAsString(userId);
      t.sysInfo.Fields(1)->setAsString(netUser);
    } else {
      t.sysInfo.Edit();
    }
    db::TField* connTime = t.sysInfo.FieldByName(QStringLiteral("Conn_Time"));
    // The old connection time has to move to Conn_last before the new one overwrites it below. A
    // new row has none, so its Conn_last is cleared.
    if (!connTime->IsNull())
      t.sysInfo.FieldByName(QStringLiteral("Conn_last"))->setValue(connTime->Value());
    else
      t.sysInfo.FieldByName(QStringLiteral("Conn_last"))->Clear();
    // Repeated for an existing row, because the user may now connect under another network name.
    t.sysInfo.Fields(1)->setAsString(netUser);
    t.sysInfo.FieldByName(QStringLiteral("Connected"))->setAsInteger(1);
    connTime->setAsDateTime(now);
    db::TField* connects = t.sysInfo.FieldByName(QStringLiteral("Connects"));
    // A negative stored count is taken as 0, so the result is at least 1; a count of 5 becomes 6.
    connects->setAsInteger(std::max<qint64>(0, connects->AsLargeInt()) + 1);
    t.sysInfo.Post();
  } catch (const std::exception& e) {
    passOver("SysInfo", e);
  }
  try {
    t.login.Open();
    if (!t.login.FindKey({key(netUser), key(userId)})) {
      t.login.Insert();
      t.login.Fields(0)->setAsString(netUser);
      t.login.Fields(1)->setAsString(userId);
    } else {
      t.login.Edit();
    }
    t.login.FieldByName(QStringLiteral("Conn_Time"))->setAsDateTime(now);
    t.login.Post();
  } catch (const std::exception& e) {
    passOver("Login", e);
  }
}

// The SysInfo row stays with its times and count and is only marked as not connected, while the
// Login row is deleted. A row that is not found is left at that.
void recordDisconnection(const QString& userId, const QString& netUser) {
  if (userId.isEmpty()) return;
  ConnectionTables t;
  try {
    t.sysInfo.Open();
    if (t.sysInfo.FindKey({key(userId)})) {
      t.sysInfo.Edit();
      t.sysInfo.FieldByName(QStringLiteral("Connected"))->setAsInteger(0);
      t.sysInfo.Post();
    }
  } catch (const std::exception& e) {
    passOver("SysInfo", e);
  }
  try {
    t.login.Open();
    if (t.login.FindKey({key(netUser), key(userId)})) t.login.Delete();
  } catch (const std::exception& e) {
    passOver("Login", e);
  }
}

// Combines the network users who have the table open with the rows of Login. Entries read "user
// ID=network user=time", with the time empty when the row has none.
QStringList connectedUsers(db::TTable& log) {
  QStringList out;
  QStringList names;
  for (const auto& u : usersOfTable(log)) names << u.first;
  ConnectionTables t;
  QSet<QString> withRow;
  try {
    t.login.Open();
    for (t.login.First(); !t.login.Eof(); t.login.Next()) {
      const QString net = t.login.Fields(0)->AsString().toUpper();
      // Skips rows of network users who do not have this table open, such as those left after a
      // program ended without logging out.
      if (!names.contains(net)) continue;
      withRow.insert(net);
      db::TField* time = t.login.FieldByName(QStringLiteral("Conn_Time"));
      const QString when =
          time->IsNull() ? QString() : os::fromDaySerial(time->AsDateTime()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
      out << t.login.Fields(1)->AsString() + QLatin1Char('=') + net + QLatin1Char('=') + when;
    }
  } catch (const std::exception& e) {
    passOver("Login", e);
  }
  // Network users without a Login row are still listed, with question marks for the ID and no
  // time. This also covers the rest when reading Login failed halfway.
  for (const QString& n : names)
    if (!withRow.contains(n)) out << QStringLiteral("?\?\?=") + n + QLatin1Char('=');
  std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
    return a.toCaseFolded() < b.toCaseFolded();
  });
  return out;
}

// Looks the name up once per ID and then answers from the cache. An ID that is not found is
// remembered too, as an empty name, until clearFullNameCache is called.
QString fullName(const QString& userId) {
  const QString id = userId.trimmed().toUpper();
  if (id.isEmpty()) return QString();
  auto it = nameCache().constFind(id);
  if (it != nameCache().constEnd()) return *it;
  QString name;
  try {
    db::TTable people;
    people.DatabaseName = app().lookupsAlias;
    people.TableName = peopleTableName();
    people.ReadOnly = true;
    TMyAppUtils::prepareSharedTable(people);
    people.Open();
    // User IDs are upper case by convention but compared without regard to
    // case: the key finds the usual record at once, a pass over the users
    // finds one written in another case.
    bool found = people.FindKey({key(id)});
    if (!found) {
      people.First();
      while (!people.Eof() && !found) {
        found = people.Fields(0)->AsString().trimmed().compare(id, Qt::CaseInsensitive) == 0;
        if (!found) people.Next();
      }
    }
    if (found)
      name = text(people, QStringLiteral("_First_Name")) + QLatin1Char(' ') + text(people, QStringLiteral("_Last_Name"));
  } catch (const std::exception& e) {
    passOver("People", e);
    return QString();  // not remembered: the next ask tries again
  }
  nameCache().insert(id, name);
  return name;
}

// Cached names do not expire, so a changed name shows only after this call.
void clearFullNameCache() { nameCache().clear(); }

// The name goes at the end of the short hint, before the bar that starts the long one: "Owner|Who
// does the work" becomes "Owner - First Last|Who does the work". An unknown user leaves the hint
// unchanged.
QString personHint(const QString& hint, const QString& userId) {
  const QString name = fullName(userId);
  if (name.isEmpty()) return hint;
  const int bar = hint.indexOf(QLatin1Char('|'));
  if (bar < 0) return hint + QStringLiteral(" - ") + name;
  return hint.left(bar) + QStringLiteral(" - ") + name + hint.mid(bar);
}

// ---------------------------------------------------------------------------

void recordLogout() {
  // Uses the network name stored at login, so that the Login row written then is the one found and
  // deleted.
  if (app().login.loggedIn) recordDisconnection(app().login.userId, app().login.netUserName);
}

void recordLogoutOnForcedEnd() {
  // recordDisconnection passes over its own failures; the terminator passes
  // over anything else.
  os::setBeforeForcedEnd([] { recordLogout(); });
}

void installChangeLogEnvironment() {
  // The user ID is read at each call, so the function can be installed before anyone has logged
  // in.
  setChangeLogEnvironment({[] { return app().login.userId; }, [](db::TTable& t) { return openTable(t); }});
}

}  // namespace kesta::client
