#pragma once
// TBadValueForm: the question about a value that is not in its lookup list
// or is inactive there. It shows the message beside an icon and offers
// "Quick Add" (or "Make Active" for an inactive value; both only to a user
// who may change the list), "Setup" (the lookup choices window), "Cancel"
// and "Help". Its answer is a LookupCheck code: lcQuickAdd, lcMakeActive,
// lcSetup, or the value's state when cancelled or closed.

#include "client/data/Lookups.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace kesta::client {

class TBadValueForm : public QDialog {
  Q_OBJECT
 public:
  explicit TBadValueForm(const BadValueRequest& request, QWidget* parent = nullptr);

  int answer() const { return answer_; }
  QPushButton* firstButton() const { return first_; }
  QPushButton* setupButton() const { return setup_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* helpButton() const { return help_; }
  QLabel* messageLabel() const { return message_; }

  // Asks modally and returns the answer. Without a screen to show the
  // window, a message box with the same caption and text is shown instead
  // and the answer is lcNotFound.
  static int ask(const BadValueRequest& request, QWidget* parent = nullptr);
  // Runs with every form that ask() is about to show (tests drive it).
  static void setShownHook(std::function<void(TBadValueForm&)> hook);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void finishWith(int answer);
  BadValueRequest request_;
  int answer_;
  QLabel* message_ = nullptr;
  QPushButton* first_ = nullptr;
  QPushButton* setup_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* help_ = nullptr;
};

// Makes the registry ask its bad-value questions through the message
// service, and makes this form the window that asks them there.
void useBadValueForm(TLookups& lookups, QWidget* parent = nullptr);

}  // namespace kesta::client
