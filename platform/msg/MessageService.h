#pragma once
// The one message service through which every message box, error form and
// three-way question of the programs passes. The service decides how a
// message reaches the user: a real dialog, a line in a log file for scripted
// whole-program runs, or a scripted queue in tests.

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace kesta::ui {

enum class MsgIcon { Warning, Error, Information, Question, Custom };

// Button set of a request and the button a box returns.
enum MsgButton : unsigned {
  NoButton = 0,
  OK = 1,
  Cancel = 2,
  Yes = 4,
  No = 8,
  Help = 16,
};
using MsgButtons = unsigned;

// The buttons a box really shows for a requested set: with Cancel it has
// Yes/No/Cancel when Yes is also asked for, else OK/Cancel; without Cancel it
// has Yes/No when Yes or No is asked for, else OK. Help adds a Help button.
MsgButtons effectiveButtons(MsgButtons requested);

// Name of a single button: "OK", "Cancel", "Yes", "No", "Help".
QString buttonName(MsgButton b);
// The button of a name (case-insensitive); NoButton for an unknown name.
MsgButton buttonFromName(const QString& name);

// The answer of a box whose user gives none (a scripted run out of answers,
// a program without a screen): Cancel where the set has it, else No where it
// has it, else OK.
MsgButton fallbackButton(MsgButtons buttons);

// Choice: a question with named answers that a window of its own asks (the
// lookup bad-value question with Quick Add / Make Active, for instance).
enum class MsgKind { Box, ErrorForm, ThreeWay, Choice };

struct MessageRequest {
  MsgKind kind = MsgKind::Box;
  QString caption;
  QString text;            // "\r" separates lines, as the programs write them
  MsgIcon icon = MsgIcon::Information;
  MsgButtons buttons = OK; // already the effective set
  int helpContext = 0;     // 0: no help topic
  // Three-way question only.
  QString yesCaption;      // default "Yes"
  QString noCaption;       // default "No"
  QString checkCaption;    // empty: no check box
  bool checked = false;
  // Choice question only.
  QString form;            // the window that asks it (see registerChoiceForm)
  QStringList choices;     // the answers it may give, by name
  QString fallbackChoice;  // the answer of a user who gives none
  QVariantMap details;     // what the window shows besides caption and text
};

// The buttons that end a request. A box ends on any of its buttons, Help
// included; the error form and the three-way question stay open when Help
// is pressed (it opens the help topic), so Help does not end them.
MsgButtons closingButtons(const MessageRequest& request);

// The text as a dialog shows it: each "\r\n", "\n\r" or lone "\r" of the
// programs' text becomes a newline.
QString displayText(const QString& programText);

struct MessageAnswer {
  MsgButton button = OK;
  bool checked = false;    // final state of the three-way question's check box
  QString choice;          // the answer of a choice question
};

class MessageService {
 public:
  virtual ~MessageService() = default;
  virtual MessageAnswer show(const MessageRequest& request) = 0;
};

// The service in use. Before any is installed, the process uses the log
// service when KESTA_MESSAGE_LOG is set, else the dialog service when a
// QApplication exists and the program has the dialogs (it links platform/ui),
// else a console service that writes to stderr and answers as the log
// service does when its answers are used up.
MessageService& messageService();
// Installs a service (the previous one is returned so tests can restore it).
// Installing nullptr returns to the automatic choice above, which is made
// again at each request, so that setting KESTA_MESSAGE_LOG or creating the
// QApplication later takes effect.
std::unique_ptr<MessageService> setMessageService(std::unique_ptr<MessageService> service);

// The real dialogs live with the widgets (platform/ui); they register their
// maker here when the program starts, so that this library and the code that
// asks its questions need no widget.
using MessageServiceFactory = std::unique_ptr<MessageService> (*)();
void setDialogServiceFactory(MessageServiceFactory factory);

// Installs a service for the lifetime of a scope and restores the previous
// one (or the automatic choice) when the scope ends.
class ScopedMessageService {
 public:
  explicit ScopedMessageService(std::unique_ptr<MessageService> service);
  ~ScopedMessageService();
  ScopedMessageService(const ScopedMessageService&) = delete;
  ScopedMessageService& operator=(const ScopedMessageService&) = delete;
  MessageService& service() const { return *installed_; }

 private:
  MessageService* installed_;
  std::unique_ptr<MessageService> previous_;
};

// message box(caption, text, icon kind, buttons) -> the button pressed.
MsgButton messageBox(const QString& caption, const QString& text, MsgIcon icon,
                     MsgButtons buttons);

// error form(caption, text, help context): the error dialog with OK and Help.
// Help opens the help topic (see Help.h) and leaves the form open.
void errorForm(const QString& caption, const QString& text, int helpContext = 0);

// three-way question(caption, text, yes caption, help context, flag, check box
// caption, no caption) -> Yes, No or Cancel. The flag is shown in the check
// box (when a caption is given) and receives its final state.
MsgButton threeWayQuestion(const QString& caption, const QString& text,
                           const QString& yesCaption = QString(), int helpContext = 0,
                           bool* flag = nullptr, const QString& checkCaption = QString(),
                           const QString& noCaption = QString());

// choice question(form, caption, text, choices, fallback, details, help
// context) -> one of the choices. The window registered for the form asks
// it; the log and scripted services answer it from their scripts; a
// service that gives no answer, or one that is not among the choices, gets
// the fallback.
QString choiceQuestion(const QString& form, const QString& caption, const QString& text,
                       const QStringList& choices, const QString& fallbackChoice,
                       const QVariantMap& details = {}, int helpContext = 0);

// The choice among the choices that names the answer (without regard to
// letter case), or an empty string.
QString matchChoice(const QStringList& choices, const QString& answer);

// The window that asks a form's choice questions, registered by the window
// library that has it; the dialog service calls it. Registering an empty
// function removes the form. Without a window for a form the dialog service
// shows the text in a box and gives the fallback.
using ChoiceForm = std::function<QString(const MessageRequest&)>;
void registerChoiceForm(const QString& form, ChoiceForm window);
ChoiceForm choiceForm(const QString& form);

}  // namespace kesta::ui
