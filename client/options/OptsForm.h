#pragma once
// TOptsForm ("Options"): one person's options on six pages - the password,
// where the tabs come from, the person's mail and template settings, the
// notification rules with the person's part in them, and the hint settings.
// The logged-in user opens it from Tools, "&Options..."; an administrator
// opens it for another person from the lookup window's "Options..." button.
//
// The dialog works on a People table of its own and posts every step of OK
// at once. Only the options of the logged-in user change what the running
// client uses (mail, templates, hints, tab profile); editing another person
// touches that person's record alone, and needs the edit-rules right.

#include "client/data/Notify.h"
#include "platform/mail/MailSettings.h"
#include "shared/SettingsRecords.h"
#include "shared/TIniMemo.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;

namespace kesta::db {
class TTable;
class TField;
}  // namespace kesta::db

namespace kesta::client {

class TOptsForm : public QDialog {
  Q_OBJECT
 public:
  enum Page { PasswordPage, TabsPage, MailPage, NoticesPage, TemplatesPage, HintsPage };

  // person: the ID whose options are shown (empty: the logged-in user).
  explicit TOptsForm(const QString& person, QWidget* parent = nullptr);
  ~TOptsForm() override;

  // Opens the People table, finds the person and fills the pages. False,
  // after "Invalid Login", when there is no such active person.
  bool load();

  // Shows the dialog modally for a person; true when OK saved. The profile
  // changed flag tells whether the logged-in user's tab profile now differs.
  static bool open(const QString& person, QWidget* parent = nullptr, bool* profileChanged = nullptr);

  // The file dialogs of "&Load from File" and "&Save to File" (tests script
  // them): given save/load and the starting path, the chosen file or "".
  using FileChooser = std::function<QString(bool save, const QString& start)>;
  static void setFileChooser(FileChooser chooser);
  // Writes the main window's current tabs to a file (installed by the
  // program); unset, "&Save to File" stays disabled.
  using TabsSaver = std::function<bool(const QString& file)>;
  static void setTabsSaver(TabsSaver saver);

  // The OK sequence; true when the dialog may close.
  bool OkClick();
  bool changed() const;
  bool profileChanged() const { return profileChanged_; }
  bool own() const { return own_; }
  const QString& personId() const { return personId_; }
  void showPage(int page);
  void updateEnabling();

  // Notices page commands.
  void NewRule();
  void ModifyRule();
  void RemoveRule();
  void MoveRule(int delta);
  void ClearPasswordClick();
  void LoadFromFileClick();
  void SaveToFileClick();
  void SetMailDefaultClick();
  void SetTemplatesDefaultClick();

  // Runs the notification rule window (tests replace it): the rule (nullptr
  // for a new one) in the dialog's rule set; the rule after OK or nullptr.
  using RuleEditor = std::function<TZephNotify*(TZephNotifications& rules, TZephNotify* rule, bool editable)>;
  static void setRuleEditor(RuleEditor editor);

 private:
  void buildPages();
  void loadPages();
  void fillRuleList();
  void fillMailGrid();
  void fillTemplatesGrid();
  void setCaption();
  QString ruleConditionText(const TZephNotify& rule) const;
  bool passwordEdited() const;
  bool mailChanged() const;
  bool templatesChanged() const;
  bool hintsChanged() const;
  bool tabsChanged() const;
  bool credentialsChanged() const;
  int chosenKind() const;
  MailInfoType mailFromControls() const;
  TemplateInfoType templatesFromControls() const;
  bool mayEditOptions() const;
  void storeMemo();
  void beginEdit();
  void postIfLive();
  bool locatePerson();
  void markChanged() { updateEnabling(); }

  QString personId_;
  bool own_ = false;
  bool admin_ = false;
  bool anyRight_ = false;
  bool profileChanged_ = false;
  bool passwordCleared_ = false;
  bool notifyChanged_ = false;
  bool rulesChanged_ = false;
  bool hintsAtOpen_[3] = {true, true, true};

  std::unique_ptr<db::TTable> people_;
  TIniMemo memo_;
  MailInfoType mailInEffect_;
  bool mailPrivateInEffect_ = false;
  TemplateInfoType templatesInEffect_;
  bool templatesPrivateInEffect_ = false;
  SmtpCredentials credentials_;
  TZephNotifications rules_;
  double rulesStamp_ = 0;
  QStringList validUsers_;
  QStringList roles_;
  int kindLoaded_ = 1;
  QString pathLoaded_;
  QString privateTextLoaded_;
  QString privateText_;

  QTreeWidget* categories_ = nullptr;
  QStackedWidget* book_ = nullptr;
  QPushButton* ok_ = nullptr;
  // Password.
  QLineEdit* newPassword_ = nullptr;
  QLineEdit* confirmPassword_ = nullptr;
  QPushButton* clearPassword_ = nullptr;
  // Tabs.
  QLabel* tabSource_ = nullptr;
  QRadioButton* defaultTabs_ = nullptr;
  QRadioButton* privateTabs_ = nullptr;
  QRadioButton* fileTabs_ = nullptr;
  QLineEdit* tabsPath_ = nullptr;
  QPushButton* loadFile_ = nullptr;
  QPushButton* saveFile_ = nullptr;
  // Mail.
  QTableWidget* mailGrid_ = nullptr;
  QCheckBox* mailPrivate_ = nullptr;
  QComboBox* mailType_ = nullptr;
  QComboBox* notifyType_ = nullptr;
  QLineEdit* smtpServer_ = nullptr;
  QComboBox* smtpEncoding_ = nullptr;
  QLineEdit* smtpUser_ = nullptr;
  QLineEdit* smtpPassword_ = nullptr;
  QLabel* mailTypeLabel_ = nullptr;
  QLabel* notifyTypeLabel_ = nullptr;
  QLabel* serverLabel_ = nullptr;
  QLabel* encodingLabel_ = nullptr;
  QLabel* userLabel_ = nullptr;
  QLabel* passwordLabel_ = nullptr;
  QPushButton* mailDefault_ = nullptr;
  // Notices.
  QCheckBox* sendNotices_ = nullptr;
  QCheckBox* receiveNotices_ = nullptr;
  QTreeWidget* ruleList_ = nullptr;
  QPushButton* newRule_ = nullptr;
  QPushButton* modifyRule_ = nullptr;
  QPushButton* removeRule_ = nullptr;
  QPushButton* upRule_ = nullptr;
  QPushButton* downRule_ = nullptr;
  // Templates.
  QTableWidget* templatesGrid_ = nullptr;
  QCheckBox* templatesPrivate_ = nullptr;
  QComboBox* printTemplate_ = nullptr;
  QComboBox* mailTemplate_ = nullptr;
  QComboBox* notifyTemplate_ = nullptr;
  QCheckBox* mailImages_ = nullptr;
  QCheckBox* mailAttach_ = nullptr;
  QCheckBox* notifyImages_ = nullptr;
  QCheckBox* notifyAttach_ = nullptr;
  QPushButton* templatesDefault_ = nullptr;
  // Hints.
  QCheckBox* toolBarHints_ = nullptr;
  QCheckBox* fieldHints_ = nullptr;
  QCheckBox* longHints_ = nullptr;
};

// Installs Tools, "&Options..." in every window built afterwards and the
// lookup window's person "Options..." button.
void installOptions();

}  // namespace kesta::client
