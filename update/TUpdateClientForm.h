#pragma once
// The updater's one window: a caption and a status line, no user input.

#include "update/UpdateRun.h"

#include <QLabel>
#include <QWidget>

namespace kesta::update {

class TUpdateClientForm : public QWidget {
  Q_OBJECT
 public:
  explicit TUpdateClientForm(QWidget* parent = nullptr);

  // Shows the text in the status line and pauses one second.
  void ShowStatus(const QString& text);
  // Waits while the window keeps painting; scaled by pauseScale().
  void pause(int ms);
  // Runs the update with these arguments (without the program name).
  void runUpdate(const QStringList& arguments);

  QLabel* StatusLabel;
};

}  // namespace kesta::update
