#pragma once
// TAboutInfoForm ("System Information"): what the client knows about itself,
// the database, the connected users and the state of database maintenance,
// with a short way into the database utility for administrators. Every page
// is read afresh each time it is shown; nothing in the database changes.

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace kesta::client {

class TAboutInfoForm : public QDialog {
  Q_OBJECT
 public:
  enum Page { General = 0, Database = 1, ActiveUsers = 2, Maintenance = 3 };

  explicit TAboutInfoForm(QWidget* parent = nullptr);

  // Selects a page and fills it.
  void showPage(Page page);
  // Refreshes the system settings and fills the current page again.
  void RefreshButtonClick();

  QTabWidget* PageControl = nullptr;
  QTableWidget* InfoGrid = nullptr;
  QWidget* ButtonPanel = nullptr;
  QPushButton* RefreshButton = nullptr;
  QPushButton* PeopleButton = nullptr;
  QPushButton* BackupButton = nullptr;
  QPushButton* CompactButton = nullptr;
  QPushButton* ShutdownButton = nullptr;
  QLabel* HintPanel = nullptr;
  QPushButton* ReadmeButton = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* HelpButton = nullptr;

  // The People button opens the people set-up, which a window module
  // installs; without it the button stays disabled.
  static void setPeopleOpener(std::function<void()> opener);

  // The grid's texts (tests): the value of the first row with the label, or
  // a null string when there is none.
  QString value(const QString& label) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pageChanged(int index);
  void fillPage();
  void fillGeneral();
  void fillDatabase();
  void fillActiveUsers();
  void fillMaintenance();
  void addRow(const QString& label = QString(), const QString& value = QString());
  void addMaintenanceRows(const QString& name, double when);
  void setHint(QPushButton* button, const QString& hint);
};

// Opens the window (not modal, freed when closed) on its General page.
TAboutInfoForm* showAboutInfo(QWidget* parent = nullptr);

}  // namespace kesta::client
