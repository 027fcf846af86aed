#pragma once
// The Read Me window, which shows "ReadMe.HTM" of the server directory, and
// the welcome window. The main window shows them at the end of its creation:
// the Read Me while the system settings' [Settings] ReadMe is above the
// user's registry Settings\ReadMe, then the welcome window while the
// registry's Settings\ShowIntro (default on) is on. The Help menu opens them
// at any time.

#include <QCheckBox>
#include <QDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <functional>

namespace kesta::client {

// The Read Me file's name in the server directory.
inline constexpr const char* ReadMeFileName = "ReadMe.HTM";

// Whether the Read Me is due at start-up.
bool readMeDue();
// Whether the welcome window is shown at start-up.
bool showIntroAtStartup();

// Whether a link of the Read Me page may be handed to the desktop: only web
// pages (http, https) and mail addresses (mailto). The page comes from the
// server directory, which any user who can write there may change.
bool readMeLinkAllowed(const QUrl& url);

class TReadmeForm : public QDialog {
  Q_OBJECT
 public:
  // atStartup: opened because it was due.
  TReadmeForm(bool atStartup, QWidget* parent = nullptr);

  // Loads the file; on failure shows "Cannot load readme" and returns false.
  bool load(const QString& fileName);

  QTextBrowser* Viewer;
  QCheckBox* ShowAgainCheck;
  QPushButton* PrintButton;
  QPushButton* CloseButton;
  // The printer the Print button prints on; its settings stay while the
  // window is open.
  QPrinter Printer;

  void PrintButtonClick();

  void done(int result) override;

  // A link of the page was activated: a place on the page is scrolled to,
  // an allowed link goes to the desktop, anything else is refused with a
  // trace line.
  void LinkClick(const QUrl& url);

 private:
  bool atStartup_;
  bool clicked_ = false;
  int systemLevel_;
};

// What the welcome window's buttons open; the windows that do it register
// themselves here. A button without an action is disabled.
struct WelcomeActions {
  std::function<void()> newWorkRequest;  // a new work request in the detail window
  std::function<void()> registerPeople;  // the People set-up
};
void setWelcomeActions(WelcomeActions actions);

class TIntroForm : public QDialog {
  Q_OBJECT
 public:
  explicit TIntroForm(QWidget* parent = nullptr);

  QPushButton* NewRequestButton;
  QPushButton* PeopleButton;
  QPushButton* HelpButton;
  QTextBrowser* WelcomeText;
  QCheckBox* ShowCheck;
  QPushButton* CloseButton;

  void ShowCheckClick();
};

// The Help menu's "Zephlon Kesta &ReadMe...": the Read Me window, modal.
void showReadMe(QWidget* parent = nullptr);
// The Help menu's "W&elcome Screen...": the welcome window, centred on the
// parent, freed when closed. Returns it (null in a scripted run).
TIntroForm* showWelcome(QWidget* parent = nullptr);
// Run by the main window at the end of its creation: the Read Me when it is
// due, then the welcome window when ShowIntro is on.
void showStartupWindows(QWidget* parent);

}  // namespace kesta::client
