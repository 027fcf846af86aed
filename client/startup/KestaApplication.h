#pragma once
// The client's application object: its exception handler turns any error
// that reaches the event loop (or the start-up) into a message.

#include <QApplication>
#include <exception>

namespace kesta::client {

class KestaApplication : public QApplication {
  Q_OBJECT
 public:
  KestaApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The application exception handler: an engine that cannot be used offers
// the installation and ends the program; any other error is shown, and the
// program ends when the main window has not completed its creation.
void handleException(std::exception_ptr error);

}  // namespace kesta::client
