#pragma once
// The test classes of ui_tests and the helpers they share.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace kesta::ui::test {

std::unique_ptr<QObject> makeMessageServiceTest();
std::unique_ptr<QObject> makeErrorFormTest();
std::unique_ptr<QObject> makeTraceTest();
std::unique_ptr<QObject> makePrintServiceTest();

// Modes in which ui_tests runs as a helper process of a test (no
// QApplication): they print the answers they get on stdout.
int consoleProbe();
int logProbe(int count);

// What happened to a modal dialog driven by whenShown().
struct DriveResult {
  bool found = false;   // the dialog showed and the action ran
  bool forced = false;  // it was still open after the time limit and was closed
};

// Drives a modal dialog while its exec() runs: polls for a visible top-level
// widget of type T, runs the action on it once, and closes it by force if it
// is still open after the time limit, so that no test can block.
template <class T>
std::shared_ptr<DriveResult> whenShown(std::function<void(T*)> action, int limitMs = 5000) {
  auto result = std::make_shared<DriveResult>();
  auto* timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [=] {
    T* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) found = t;
    if (found && !result->found) {
      result->found = true;
      action(found);
      return;
    }
    if (clock->elapsed() > limitMs) {
      if (found) {
        result->forced = true;
        found->close();
        if (auto* d = qobject_cast<QDialog*>(found)) d->reject();
      }
      timer->stop();
      timer->deleteLater();
    } else if (result->found && !found) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
  return result;
}

}  // namespace kesta::ui::test
