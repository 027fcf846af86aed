/*
 * Decides at start-up whether the Read Me and the welcome window appear, builds both, and stores
 * the user's answer in the registry for the next start. The Read Me compares a level in the shared
 * application state with the level the registry holds; the welcome window follows a plain on/off
 * value. The Read Me is modal, lives on the stack of runReadMe and writes its answer when it is
 * finished, while the welcome window is modeless, frees itself and writes at each click of its
 * box. The welcome buttons call functions registered through setWelcomeActions, which has to run
 * before the window is built for them to be enabled.
 */
#include "client/preferences/StartupWindows.h"

#include "client/preferences/ModalRun.h"
#include "client/startup/AppState.h"
#include "platform/base/QtError.h"
#include "platform/os/Launcher.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/Help.h"
#include "platform/msg/MessageService.h"
#include "platform/ui/ScreenPlace.h"
#include "platform/msg/Trace.h"

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QScreen>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace kesta::client {

namespace {

const QString kSettings = QStringLiteral("Settings");
// Holds the Read Me level the user has dismissed; 0 makes any level above 0 due again.
const QString kReadMe = QStringLiteral("ReadMe");
const QString kShowIntro = QStringLiteral("ShowIntro");

// A local static is built at first use, so actions can be registered however early the caller
// runs.
WelcomeActions& welcomeActions() {
  static WelcomeActions actions;
  return actions;
}

// Registry reads and writes of this file; a registry that cannot be read or
// written is traced and counts as holding the default.
int registryInteger(const QString& key, int defaultValue) {
  TIniMemo* reg = app().registry.get();
  // No registry counts as a registry without the key: the Read Me is measured against 0 and the
  // welcome window is on.
  if (!reg) return defaultValue;
  try {
    return reg->readInteger(kSettings, key, defaultValue);
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Registry"), errorText(e));
    return defaultValue;
  }
}

void writeRegistryInteger(const QString& key, int value) {
  TIniMemo* reg = app().registry.get();
  // Without a registry the choice is dropped, and the next read gives the default again.
  if (!reg) return;
  try {
    reg->writeInteger(kSettings, key, value);
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Registry"), errorText(e));
  }
}

const char* kWelcomeText =
    "<p><b>Welcome to Zephlon Kesta 98.</b></p>"
    "<p>Kesta keeps your team's work requests: the tasks, problems and change orders that people "
    "report, assign, discuss, resolve and close.</p>"
    "<p>The main window lists the work requests in tabs, each a view of its own. Double-click a "
    "request to open it, or choose <i>New Work Request</i> to enter one.</p>"
    "<p>Before the team starts, register its people, so that requests can be assigned to them.</p>"
    "<p>The Help menu opens this window again at any time.</p>";

}  // namespace

// The comparison is strict. With a system level of 3 and a stored 2 the window is due; dismissing
// it stores 3, and it stays away until the level becomes 4.
bool readMeDue() { return app().readMeLevel > registryInteger(kReadMe, 0); }

bool showIntroAtStartup() { return registryInteger(kShowIntro, 1) != 0; }

bool readMeLinkAllowed(const QUrl& url) { return ui::isWebAddress(url, true); }

// ---------------------------------------------------------------------------

TReadmeForm::TReadmeForm(bool atStartup, QWidget* parent)
    : QDialog(parent), atStartup_(atStartup), systemLevel_(app().readMeLevel) {
  setObjectName(QStringLiteral("ReadmeForm"));
  setWindowTitle(app().productTitle + QStringLiteral(" Read Me"));
  resize(600, 400);

  Viewer = new QTextBrowser;
  Viewer->setObjectName(QStringLiteral("Viewer"));
  // Links are never followed by the viewer itself: LinkClick decides.
  Viewer->setOpenLinks(false);
  Viewer->setOpenExternalLinks(false);
  connect(Viewer, &QTextBrowser::anchorClicked, this, &TReadmeForm::LinkClick);
  ShowAgainCheck = new QCheckBox(QStringLiteral("Show this window again at startup"));
  // Ticked while the current level has not been dismissed, so a window opened from the menu shows
  // the choice as it stands.
  ShowAgainCheck->setChecked(registryInteger(kReadMe, 0) < systemLevel_);
  // The signal clicked comes from the user's action, not from setChecked, so the line above does
  // not count as an answer.
  connect(ShowAgainCheck, &QCheckBox::clicked, this, [this] { clicked_ = true; });
  PrintButton = new QPushButton(QStringLiteral("&Print"));
  CloseButton = new QPushButton(QStringLiteral("Close"));
  CloseButton->setDefault(true);
  connect(PrintButton, &QPushButton::clicked, this, &TReadmeForm::PrintButtonClick);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* row = new QHBoxLayout;
  row->addWidget(ShowAgainCheck);
  row->addStretch(1);
  row->addWidget(PrintButton);
  row->addWidget(CloseButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Viewer, 1);
  layout->addLayout(row);
}

bool TReadmeForm::load(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    ui::messageBox(QStringLiteral("Cannot load readme"),
                   QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()), ui::MsgIcon::Error,
                   ui::OK);
    return false;
  }
  const QByteArray data = file.readAll();
  // The decoder follows a byte order mark or the charset named in the page. It is invalid when
  // that charset is not supported, and the bytes are then read as UTF-8.
  QStringDecoder decoder = QStringDecoder::decoderForHtml(data);
  const QString html = decoder.isValid() ? decoder.decode(data) : QString::fromUtf8(data);
  // Pictures and links of the page are found beside the file.
  Viewer->document()->setBaseUrl(QUrl::fromLocalFile(fileName));
  Viewer->setHtml(html);
  return true;
}

void TReadmeForm::LinkClick(const QUrl& url) {
  // A place on the page itself: "#name", or the page's own address with one.
  const QUrl page = Viewer->document()->baseUrl().adjusted(QUrl::RemoveFragment);
  // For "#name" nothing is left once the fragment is removed, and the address is relative; for the
  // page's own address the rest equals the base address that load has set.
  const QUrl target = url.adjusted(QUrl::RemoveFragment);
  if (url.hasFragment() && ((url.isRelative() && target.isEmpty()) || target == page)) {
    Viewer->scrollToAnchor(url.fragment());
    return;
  }
  // This test comes after the one for places on the page: the page has a file address, which is
  // neither a web nor a mail address, so its own anchors would be refused here.
  if (!readMeLinkAllowed(url)) {
    ui::trace(QStringLiteral("Read Me"), QStringLiteral("Link not opened: ") + url.toString());
    return;
  }
  const os::LaunchResult r = os::launcher().openDocument(url.toString(QUrl::FullyEncoded));
  if (!r.ok) ui::trace(QStringLiteral("Read Me"), QStringLiteral("Cannot open %1 (%2)").arg(url.toString()).arg(r.code));
}

void TReadmeForm::PrintButtonClick() {
  QPrintDialog dialog(&Printer, this);
  // In a scripted run the answer is Rejected, so nothing is printed.
  if (runModal(dialog, QDialog::Rejected) == QDialog::Accepted) Viewer->document()->print(&Printer);
}

// Close, Escape and the title bar's close button all end here, so the answer is stored in one
// place. A ticked box writes 0, an unticked one the level read when the window was built.
void TReadmeForm::done(int result) {
  // The user's answer counts when the window came by itself or the box was
  // clicked; opening it from the menu and closing it changes nothing.
  if (atStartup_ || clicked_) writeRegistryInteger(kReadMe, ShowAgainCheck->isChecked() ? 0 : systemLevel_);
  QDialog::done(result);
}

namespace {
void runReadMe(bool atStartup, QWidget* parent) {
  TReadmeForm form(atStartup, parent);
  // When loading fails, the form goes away without passing through done; the registry keeps its
  // value and the Read Me is still due at the next start.
  if (form.load(app().serverPath + QLatin1Char('/') + QLatin1String(ReadMeFileName)))
    runModal(form, QDialog::Rejected);
}
}  // namespace

void showReadMe(QWidget* parent) { runReadMe(false, parent); }

// ---------------------------------------------------------------------------

void setWelcomeActions(WelcomeActions actions) { welcomeActions() = std::move(actions); }

TIntroForm::TIntroForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("IntroForm"));
  setWindowTitle(QStringLiteral("Zephlon Kesta Welcome!"));
  // The form deletes itself when closed, so it must be created with new and a pointer to it must
  // not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);

  NewRequestButton = new QPushButton(QStringLiteral("New Work Request"));
  PeopleButton = new QPushButton(QStringLiteral("Register People"));
  HelpButton = new QPushButton(QStringLiteral("View Help"));
  const WelcomeActions& actions = welcomeActions();
  // The buttons are enabled by what is registered at this moment; an action registered later does
  // not enable them in a window already open.
  NewRequestButton->setEnabled(bool(actions.newWorkRequest));
  PeopleButton->setEnabled(bool(actions.registerPeople));
  connect(NewRequestButton, &QPushButton::clicked, this, [] {
    // The action is looked up again at the click, so one that was replaced or removed meanwhile is
    // respected.
    if (welcomeActions().newWorkRequest) welcomeActions().newWorkRequest();
  });
  connect(PeopleButton, &QPushButton::clicked, this, [] {
    if (welcomeActions().registerPeople) welcomeActions().registerPeople();
  });
  connect(HelpButton, &QPushButton::clicked, this, [] { ui::openHelp(0); });

  WelcomeText = new QTextBrowser;
  WelcomeText->setObjectName(QStringLiteral("WelcomeText"));
  WelcomeText->setHtml(QString::fromUtf8(kWelcomeText));
  ShowCheck = new QCheckBox(QStringLiteral("Show this window at startup"));
  ShowCheck->setChecked(showIntroAtStartup());
  connect(ShowCheck, &QCheckBox::clicked, this, &TIntroForm::ShowCheckClick);
  CloseButton = new QPushButton(QStringLiteral("Close"));
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(NewRequestButton);
  buttons->addWidget(PeopleButton);
  buttons->addWidget(HelpButton);
  buttons->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addLayout(buttons);
  body->addWidget(WelcomeText, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(ShowCheck);
  bottom->addStretch(1);
  bottom->addWidget(CloseButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(bottom);
  resize(520, 300);
}

// Stored at once, so the choice holds however the window is closed later.
void TIntroForm::ShowCheckClick() { writeRegistryInteger(kShowIntro, ShowCheck->isChecked() ? 1 : 0); }

TIntroForm* showWelcome(QWidget* parent) {
  if (scriptedRun()) return nullptr;
  auto* form = new TIntroForm(parent);
  // Centred on the main window, wholly on the main window's screen.
  QScreen* screen = parent ? ui::screenFor(ui::frameRect(*parent)) : QGuiApplication::primaryScreen();
  QRect place = ui::frameRect(*form);
  const QPoint centre = parent ? ui::frameRect(*parent).center() : screen->availableGeometry().center();
  // With a centre of (500, 400) and a frame of 540 by 340 the top left corner becomes (500 - 270,
  // 400 - 170) = (230, 230).
  place.moveTopLeft(centre - QPoint(place.width() / 2, place.height() / 2));
  ui::placeWindow(*form, place, screen);
  form->show();
  return form;
}

void showStartupWindows(QWidget* parent) {
  // The Read Me runs modally and returns when it is closed, so the welcome window appears after it
  // and is not blocked by it.
  if (readMeDue()) runReadMe(true, parent);
  if (showIntroAtStartup()) showWelcome(parent);
}

}  // namespace kesta::client
