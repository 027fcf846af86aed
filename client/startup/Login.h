#pragma once
// The login: finding an active user of People, checking the password, the
// automatic login from a known workstation, setting up the user (group,
// settings, connection rows), relogin, and the connection tables Login and
// SysInfo. The decisions live in TLoginLogic, which the dialog TLoginForm
// drives and tests call without a window.
//
// The password is checked before anything of the user is set up: a failed
// or cancelled login (or relogin) leaves the process's user, group, settings
// and the connection rows as they were.

#include "client/startup/LoginInformation.h"
#include "platform/db/TTable.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace kesta::client {

class TLoginForm;

// What a user record of People holds for the login.
struct PeopleRow {
  QString userId;
  QString firstName;
  QString lastName;
  QString netLogin;
  QString password;  // the stored value
  QString perm;
  QString defaultProject;
  QString profile;
  int profileType = 0;
  QString fullName() const { return firstName + QLatin1Char(' ') + lastName; }
};

// How a login run ended.
enum class LoginOutcome { LoggedIn, Cancelled, Aborted, Failed };

class TLoginLogic {
 public:
  explicit TLoginLogic(bool automaticAllowed);
  ~TLoginLogic();

  // Opens People and fills the user ID and the automatic-login choice;
  // false when People cannot be opened or read (reported).
  bool prepare();
  // Tries the automatic login; true when it logged a user in.
  bool tryAutomatic();
  // Resets the dialog state for showing it (attempts, password).
  void prepareForShow();

  // The dialog's fields.
  QString userIdText;
  QString passwordText;
  bool automaticLogin = false;
  // The check box is disabled while the user ID is "Admin" (any case).
  bool automaticCheckEnabled() const;

  enum class OkResult { LoggedIn, TryAgain, Aborted };
  // The OK button: finds the user, checks the password and, when it
  // matches, sets the user up. A wrong password or unknown user counts one
  // failed attempt; the fourth ends the login.
  OkResult ok();
  // The Cancel button.
  void cancel();

  int failedAttempts() const { return failed_; }
  bool loggedIn() const { return loggedIn_; }
  bool finished() const { return finished_; }
  bool cancelled() const { return cancelled_; }
  // The dialog caption ("Invalid Password" after a failed login).
  const QString& caption() const { return caption_; }
  // Where the dialog puts the focus after a failed attempt: true the
  // password (selected), false the user ID.
  bool focusPassword() const { return focusPassword_; }
  // The workstation's network user name (upper case).
  const QString& netUserName() const { return netUser_; }
  db::TTable& people() { return *people_; }

 private:
  bool openPeople();
  std::optional<PeopleRow> findActive(const QString& userId);
  PeopleRow readRow();
  void replaceDigest(const PeopleRow& row);
  bool setUpUser(const PeopleRow& row);
  void finish();

  bool automaticAllowed_;
  std::unique_ptr<db::TTable> people_;
  QString netUser_;
  QString caption_;
  int failed_ = 0;
  bool loggedIn_ = false;
  bool finished_ = false;
  bool cancelled_ = false;
  bool focusPassword_ = false;
  bool peopleNeedsUpgrade_ = false;
};

// The number of records of People, active or not (-1 when it cannot be read).
int peopleRecordCount();

// The login. Start-up calls it with automatic login allowed; "Log In..."
// without. Afterwards app().login tells whether a user is logged in.
LoginOutcome login(bool automaticAllowed);
// The "Log In..." command: true when a user logged in; otherwise the
// previous user stays and, unless the dialog was cancelled, "Invalid User
// ID" is shown.
bool relogin();

// Records the disconnection of the logged-in user (program end).
void recordLogout();
// Makes every forced end of the program (the shutdown watch, the repair
// offer, the exception handler, a halt stage: os::haltProgram) record the
// logged-in user's disconnection first, as the normal end does.
void recordLogoutOnForcedEnd();
// Points the change log at the logged-in user and the open-table helper.
void installChangeLogEnvironment();

// Sets up the user of a People record whose password was checked: the
// permission group, default project, profile, settings records and hints,
// then the connection rows; the process's state changes only when all of it
// was read. people may be null (the first login into an empty People).
// Returns false when the settings could not be read (nothing changed).
bool setUpUser(const PeopleRow& row, db::TTable* people);

// The connection rows. Errors are passed over.
void recordConnection(const QString& userId, const QString& netUser, const QString& previousUserId);
void recordDisconnection(const QString& userId, const QString& netUser);
// "user ID=network user=connect time" for each network user that has Log
// open ("???=" + network user + "=" for those without a Login row), sorted.
QStringList connectedUsers(db::TTable& log);

// The full name of a user ID from People, looked up once per session;
// empty for an unknown user ID.
QString fullName(const QString& userId);
void clearFullNameCache();
// A field's hint with the person's full name: hint + " - " + full name,
// placed before the "|" that starts a long hint.
QString personHint(const QString& hint, const QString& userId);

// The workstation's user for the automatic login: the operating system's
// account of the process (never a name from the environment, which anyone
// could set). Tests install their own; an empty function restores it.
using WorkstationUserFunction = std::function<QString()>;
WorkstationUserFunction setWorkstationUser(WorkstationUserFunction f);
QString workstationUser();

// How the login upgrades an older People table (one without the user
// settings) for the user whose password was checked: returns a result of
// checkUpgrade (CheckUpgrade.h). login() installs the upgrade dialog; without
// one (a program without windows) the upgrade is refused with a message and
// the program ends. Returns the previous function.
using PeopleUpgradeFunction = std::function<int(db::TTable& people, int userLevel)>;
PeopleUpgradeFunction setPeopleUpgrade(PeopleUpgradeFunction f);
// The refusal used when no upgrade function is installed.
int refuseUpgrade(int userLevel);

// Runs the dialog in place of its modal loop: the runner gets the prepared
// dialog and presses its buttons (tests). Returns the previous runner.
using LoginFormRunner = std::function<void(TLoginForm&)>;
LoginFormRunner setLoginFormRunner(LoginFormRunner runner);

// Scripted whole-program runs (KESTA_MESSAGE_LOG set) show no dialog: the
// attempts come from KESTA_LOGIN_ANSWERS, comma-separated "USER/password"
// or "Cancel"; once they are used up the dialog is cancelled.
LoginFormRunner scriptedLoginRunner(const QString& answers);

}  // namespace kesta::client
