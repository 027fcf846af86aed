#pragma once
// TBackupForm: the utility's window with its three pages (Backup,
// Compact/Repair, Shutdown) and the button row. It shows the state of an
// AdminCore and forwards the user's actions to it.

#include "utility/AdminCore.h"

#include <QMainWindow>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QGroupBox;

namespace kesta::utility {

class SingleInstance;
class TTabFixForm;

class TBackupForm : public QMainWindow, public AdminView {
  Q_OBJECT
 public:
  explicit TBackupForm(AdminCore& core, QWidget* parent = nullptr);
  ~TBackupForm() override;

  // Builds the start-up state from the command line and prepares the
  // window; false when the program must end (core().exitCode()).
  bool FormCreate(const QStringList& arguments);
  AdminCore& core() { return core_; }
  // Watches for a second copy's request to come to the front.
  void watchSingleInstance(SingleInstance* instance);

  // AdminView.
  void setStatus(const QString& text) override;
  void setProgress(qint64 value, qint64 maximum, bool visible) override;
  void selectTable(int index) override;
  void runStateChanged() override;
  void backupFieldChanged() override;
  void datesChanged() override;
  void processEvents() override;
  int shownPage() const override;
  void showTableErrors(const std::vector<engine::VerifyError>& errors) override;

  // Page 1..3; refused while a run is in progress and when leaving the
  // Shutdown page with unapplied changes. True when the page is shown.
  bool showPage(int page);
  void ActionButtonClick();
  void CancelButtonClick();
  void ShowLogButtonClick();
  void HelpButtonClick();
  void BrowseDestClick();
  void TimerTick();
  // Shutdown page.
  void LoadShutdown();
  void RefreshShutdownStatus();
  void SetTime();
  void DayComboBoxChange();
  void ShutActiveClick();
  void ManualShutdownClick();

  // Components, named as their objectName()s.
  QTabWidget* PageControl;
  QWidget* BackupSheet;
  QWidget* CompactSheet;
  QWidget* ShutdownSheet;
  QWidget* SharedPanel;
  QLineEdit* DatabaseEdit;
  QCheckBox* StopOnErrorCheck;
  QListWidget* TableList;
  QLineEdit* LogFileEdit;
  QProgressBar* ProgressBar;
  QLabel* StatusLine;
  QLabel* LastBackupLabel;
  QLineEdit* DestEdit;
  QPushButton* BrowseDest;
  QCheckBox* DailyCheck;
  QLabel* LastCompactLabel;
  QCheckBox* CompactCheck;
  QLabel* CompactNote;
  QCheckBox* ShutActive;
  QComboBox* DayComboBox;
  QComboBox* DisableHour;
  QComboBox* DisableMin;
  QComboBox* DisableAmPm;
  QComboBox* EnableHour;
  QComboBox* EnableMin;
  QComboBox* EnableAmPm;
  QLabel* DurationPanel;
  QCheckBox* ManualShutdown;
  QLabel* ManualNote;
  QGroupBox* StatusGroup;
  QLabel* TrafficLight;
  QLabel* StatusText;
  QPushButton* CancelButton;
  QPushButton* ActionButton;
  QPushButton* ShowLogButton;
  QPushButton* HelpButton;
  TTabFixForm* TabFixForm;
  QTimer* AutorunTimer;
  QTimer* PageTimer;

  Light light() const { return light_; }
  bool blinking() const { return blinking_; }
  bool runFinished() const { return runFinished_; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void placeSharedPanel(int page);
  void updateActionButton();
  void showRecord(const ShutdownInfo& r);
  void paintLight(bool lit);

  AdminCore& core_;
  int page_ = 1;
  bool changingPage_ = false;
  bool loading_ = false;
  bool runFinished_ = false;
  int pageTicks_ = 0;
  Light light_ = Light::Green;
  bool blinking_ = false;
  bool lit_ = true;
  SingleInstance* instance_ = nullptr;
};

}  // namespace kesta::utility
