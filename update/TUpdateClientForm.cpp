/*
 * Shows the progress of one update run in a single status line. The window lends its status and
 * pause methods to an UpdateRun as callbacks, and the run drives them from start to end in one
 * blocking call.
 */
#include "update/TUpdateClientForm.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace kesta::update {

TUpdateClientForm::TUpdateClientForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("UpdateClientForm"));
  setWindowTitle(QStringLiteral(" Zephlon Kesta Client Update"));
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  QFont f = StatusLabel->font();
  f.setBold(true);
  StatusLabel->setFont(f);
  StatusLabel->setStyleSheet(QStringLiteral("color: navy;"));
  StatusLabel->setVisible(false);
  StatusLabel->setMinimumWidth(360);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->addWidget(StatusLabel);
}

void TUpdateClientForm::pause(int ms) {
  // The cut to whole milliseconds can give 0: at scale 0.5, 1000 becomes 500, but 1 becomes 0 and
  // only handles pending events once.
  const int scaled = int(ms * pauseScale());
  if (scaled <= 0) {
    QApplication::processEvents();
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(scaled, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TUpdateClientForm::ShowStatus(const QString& text) {
  StatusLabel->setVisible(true);
  StatusLabel->setText(text);
  // Draws the new text at once, before the event loop in pause gets to it.
  StatusLabel->repaint();
  // The status also goes to standard output, for a log of unattended runs.
  std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
  std::fflush(stdout);
  pause(1000);
}

void TUpdateClientForm::runUpdate(const QStringList& arguments) {
  UpdateRun run({[this](const QString& t) { ShowStatus(t); }, [this](int ms) { pause(ms); }});
  run.setArguments(arguments);
  run.run();
}

}  // namespace kesta::update
