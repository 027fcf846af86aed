/*
 * Carries the client's start-up through inside the constructor of the splash window, then keeps a
 * timer going for as long as the window lives. The labels and the timer are built first, after
 * which FormCreate fills the shared state from app() step by step and ends with the settings
 * start-up. Each timer tick feeds watch_, which decides whether a shutdown check is due and
 * whether the other windows are told to look for changes.
 */
#include "client/startup/TSplashForm.h"

#include "client/startup/AppState.h"
#include "client/startup/KestaApplication.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Startup.h"
#include "platform/os/Paths.h"
#include "platform/os/System.h"
#include "platform/os/Terminator.h"
#include "platform/ui/ScreenPlace.h"
#include "platform/msg/WindowNotice.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace kesta::client {

// An unset variable, "abc" or "-5" gives 15000; "200" gives 200.
int shutdownTimerInterval() {
  bool ok = false;
  const int ms = qEnvironmentVariable("KESTA_TIMER_INTERVAL_MS").toInt(&ok);
  return ok && ms > 0 ? ms : 15000;
}

TSplashForm::TSplashForm(const QStringList& arguments, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SplashForm"));
  setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint);
  ProductLabel = new QLabel(QStringLiteral("Zephlon Kesta"), this);
  ProductLabel->setObjectName(QStringLiteral("ProductLabel"));
  QFont big = ProductLabel->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  ProductLabel->setFont(big);
  DescriptionLabel = new QLabel(QStringLiteral("The Kesta Management System"), this);
  DescriptionLabel->setObjectName(QStringLiteral("DescriptionLabel"));
  VersionLabel = new QLabel(this);
  VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 24);
  layout->addWidget(ProductLabel);
  layout->addWidget(DescriptionLabel);
  layout->addSpacing(16);
  layout->addWidget(VersionLabel);
  layout->addWidget(StatusLabel);
  ShutdownTimer = new QTimer(this);
  ShutdownTimer->setObjectName(QStringLiteral("ShutdownTimer"));
  ShutdownTimer->setInterval(shutdownTimerInterval());
  connect(ShutdownTimer, &QTimer::timeout, this, &TSplashForm::ShutdownTimerTimer);
  // Centred on the primary screen, wholly on it.
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect place = ui::frameRect(*this);
    place.moveCenter(screen->availableGeometry().center());
    ui::placeWindow(*this, place, screen);
  }
  // Comes last because it uses the labels and the timer created above.
  FormCreate(arguments);
}

// The sink holds this window's pointer, so it must not outlive the window.
TSplashForm::~TSplashForm() { setOpenStatusSink({}); }

void TSplashForm::FormCreate(const QStringList& arguments) {
  AppState& a = app();
  VersionLabel->setText(versionLabel());
  a.arguments = arguments;
  if (!parseCommandLine(arguments)) os::haltProgram(0);
  a.programDirectory = os::properCasePath(os::programDirectory());
  // The fallback needs both the parsed command line and the program directory, so it follows them.
  if (!a.serverPathGiven) a.serverPath = a.programDirectory;
  QApplication::setApplicationName(a.applicationTitle);
  QApplication::setOrganizationName(a.companyName);
  applyHintTiming();
  a.registry = std::make_unique<UserRegistry>();
  setOpenStatusSink([this](const QString& text) {
    if (StatusLabel->isVisible()) {
      StatusLabel->setText(text);
      // Draws at once; an ordinary update would wait for the event loop, which start-up keeps
      // busy.
      StatusLabel->repaint();
    }
  });
  loadSettings(a.logAlias, a.lookupsAlias);
  if (!a.noTimer) startShutdownTimer();
}

void TSplashForm::startShutdownTimer() {
  // The first tick comes a full interval later, so this check covers the time until then. It reads
  // the system settings, which must be loaded by now.
  runShutdownCheck();
  ShutdownTimer->start();
}

void TSplashForm::runShutdownCheck() {
  try {
    watch_.check(*app().systemSettings, !app().currentUserId.isEmpty());
  } catch (const os::ProgramHalted&) {
    // Must pass through, or the catch-all below would keep a halted program running.
    throw;
  } catch (...) {
    // Background work swallows its failures.
  }
}

void TSplashForm::ShutdownTimerTimer() {
  // Counts the fixed step, not the real interval, so a shortened timer goes through the same
  // sequence of ticks.
  if (watch_.tick(ShutdownWatch::kTickIntervalMs)) runShutdownCheck();
  if (!watch_.refreshDue()) return;
  ui::WindowNotifier::send(QStringLiteral("detail"), kNoticeLookForChanges);
  ui::WindowNotifier::send(QStringLiteral("main"), kNoticeLookForChanges);
  // The field rules look whether another workstation changed them.
  ui::WindowNotifier::send(QStringLiteral("rules"), kNoticeLookForChanges);
}

void TSplashForm::mousePressEvent(QMouseEvent* e) {
  // With the window at (100,100), a press at (130,110) stores (30,10); dragging to (200,150) then
  // moves the window to (170,140).
  dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TSplashForm::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) move(e->globalPosition().toPoint() - dragOffset_);
}

}  // namespace kesta::client
