/*
 * Carries each question of the programs to the service in use and makes sure that a usable answer
 * comes back. The entry points fill a MessageRequest, messageService() picks the service, and the
 * answer is checked against what the request allows, with a fallback in its place if it does not
 * fit. The installed service, the automatic one, the dialog maker and the choice windows share one
 * registry under one mutex. The log and console services at the end answer without a user, using
 * the same fallback rules.
 */
#include "platform/msg/MessageService.h"

#include "platform/msg/MessageServices.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kesta::ui {

// Yes with Cancel (4 + 2) becomes Yes, No and Cancel (14). No with Cancel but without Yes becomes
// OK and Cancel, so the No is dropped. An empty set becomes OK, so there is a button to end on.
MsgButtons effectiveButtons(MsgButtons requested) {
  MsgButtons result;
  if (requested & Cancel)
    result = (requested & Yes) ? (Yes | No | Cancel) : (OK | Cancel);
  else
    result = (requested & (Yes | No)) ? (Yes | No) : OK;
  if (requested & Help) result |= Help;
  return result;
}

namespace {

struct NamedButton {
  MsgButton button;
  const char* name;
};
constexpr NamedButton kButtonNames[] = {
    {OK, "OK"}, {Cancel, "Cancel"}, {Yes, "Yes"}, {No, "No"}, {Help, "Help"}};

}  // namespace

// Compares for equality, so a set of several buttons, like NoButton, gives an empty string.
QString buttonName(MsgButton b) {
  for (const auto& nb : kButtonNames)
    if (nb.button == b) return QString::fromLatin1(nb.name);
  return QString();
}

// Does not trim: " Yes" is unknown here, which is why LogMessageService trims its answers
// beforehand.
MsgButton buttonFromName(const QString& name) {
  for (const auto& nb : kButtonNames)
    if (name.compare(QLatin1String(nb.name), Qt::CaseInsensitive) == 0) return nb.button;
  return NoButton;
}

// Help is never the fallback: a set of OK and Help gives OK, as does an empty set.
MsgButton fallbackButton(MsgButtons buttons) {
  if (buttons & Cancel) return Cancel;
  if (buttons & No) return No;
  return OK;
}

MsgButtons closingButtons(const MessageRequest& request) {
  if (request.kind == MsgKind::Box) return request.buttons;
  return request.buttons & ~MsgButtons(Help);
}

QString displayText(const QString& programText) {
  QString out;
  out.reserve(programText.size());
  for (qsizetype i = 0; i < programText.size(); ++i) {
    const QChar c = programText.at(i);
    if (c == u'\r' || c == u'\n') {
      // A CR LF or LF CR pair is one line break.
      if (i + 1 < programText.size()) {
        const QChar d = programText.at(i + 1);
        // Only a differing second character is swallowed. "\r\r" stays two line breaks, and
        // "\r\r\n" also gives two: the first "\r" alone, then the pair.
        if ((d == u'\r' || d == u'\n') && d != c) ++i;
      }
      out += u'\n';
    } else {
      out += c;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// The service in use.

namespace {

struct Registry {
  std::mutex mutex;
  // Goes before the automatic choice; null while none is installed.
  std::unique_ptr<MessageService> installed;
  // The automatic choice and what it was made for.
  std::unique_ptr<MessageService> automatic;
  // Names what the automatic service was made for; a different key at the next request causes a
  // new one to be made.
  QString automaticKey;
  // Makes the real dialogs (registered by the window library).
  MessageServiceFactory dialogs = nullptr;
  // The windows of the choice questions, by form name.
  QHash<QString, ChoiceForm> choiceForms;
};

// Built at the first call, so code that registers during static initialisation finds it ready.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

// Returns a reference the caller does not own; it lasts only until that service is replaced. The
// dialog maker is called with the mutex held, so it must not call back into functions that use the
// registry, or it would wait for itself.
MessageService& messageService() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.installed) return *r.installed;

  const QByteArray logFile = qgetenv("KESTA_MESSAGE_LOG");
  // The log key holds the file and the answers, so changing either variable starts a new log
  // service at its first answer. The application is tested by class name, which needs no link to
  // the widget library.
  QString key;
  if (!logFile.isEmpty())
    key = QStringLiteral("log\n") + QString::fromLocal8Bit(logFile) + u'\n' +
          QString::fromLocal8Bit(qgetenv("KESTA_MESSAGE_ANSWERS"));
  else if (r.dialogs && QCoreApplication::instance() &&
           QCoreApplication::instance()->inherits("QApplication"))
    key = QStringLiteral("dialog");
  else
    key = QStringLiteral("console");

  // With the same key the service is kept, and with it the log service's place in its list of
  // answers.
  if (!r.automatic || key != r.automaticKey) {
    if (key.startsWith(QLatin1String("log")))
      r.automatic = LogMessageService::fromEnvironment();
    else if (key == QLatin1String("dialog"))
      r.automatic = r.dialogs();
    else
      r.automatic = std::make_unique<ConsoleMessageService>();
    r.automaticKey = key;
  }
  return *r.automatic;
}

void setDialogServiceFactory(MessageServiceFactory factory) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.dialogs = factory;
}

std::unique_ptr<MessageService> setMessageService(std::unique_ptr<MessageService> service) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // After the swap the parameter holds the previous service, or null, and ownership passes to the
  // caller. The automatic service is left as it is.
  std::swap(service, r.installed);
  return service;
}

// installed_ is declared before previous_ and so is set first; the other way round, get() would
// run on a pointer already moved from.
ScopedMessageService::ScopedMessageService(std::unique_ptr<MessageService> service)
    : installed_(service.get()), previous_(setMessageService(std::move(service))) {}

// The scope's own service comes back from this call and is destroyed, so references from service()
// end here. Nested scopes must end in reverse order to restore the right one.
ScopedMessageService::~ScopedMessageService() { setMessageService(std::move(previous_)); }

void registerChoiceForm(const QString& form, ChoiceForm window) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (window) r.choiceForms.insert(form, std::move(window));
  else r.choiceForms.remove(form);
}

ChoiceForm choiceForm(const QString& form) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Returns a copy, so the window can be run without holding the mutex; an unknown form gives an
  // empty function.
  return r.choiceForms.value(form);
}

// ---------------------------------------------------------------------------
// The entry points the programs call.

namespace {

MessageAnswer ask(const MessageRequest& request) {
  MessageAnswer answer = messageService().show(request);
  // A service that answers with a button the request cannot end on is
  // treated as a user who gave no answer.
  const MsgButtons closing = closingButtons(request);
  // For a three-way question, Help is not a closing button, so a service that returns it is taken
  // as Cancel. A box that shows Help may return it to the caller.
  if (!(answer.button & closing) || answer.button == NoButton)
    answer.button = fallbackButton(closing);
  return answer;
}

}  // namespace

MsgButton messageBox(const QString& caption, const QString& text, MsgIcon icon,
                     MsgButtons buttons) {
  MessageRequest request;
  request.kind = MsgKind::Box;
  request.caption = caption;
  request.text = text;
  request.icon = icon;
  request.buttons = effectiveButtons(buttons);
  return ask(request).button;
}

void errorForm(const QString& caption, const QString& text, int helpContext) {
  MessageRequest request;
  request.kind = MsgKind::ErrorForm;
  request.caption = caption;
  request.text = text;
  request.icon = MsgIcon::Error;
  request.buttons = OK | Help;
  request.helpContext = helpContext;
  ask(request);
}

MsgButton threeWayQuestion(const QString& caption, const QString& text,
                           const QString& yesCaption, int helpContext, bool* flag,
                           const QString& checkCaption, const QString& noCaption) {
  MessageRequest request;
  request.kind = MsgKind::ThreeWay;
  request.caption = caption;
  request.text = text;
  request.icon = MsgIcon::Question;
  request.buttons = Yes | No | Cancel;
  // Without a help topic the question shows no Help button.
  if (helpContext != 0) request.buttons |= Help;
  request.helpContext = helpContext;
  request.yesCaption = yesCaption.isEmpty() ? QStringLiteral("Yes") : yesCaption;
  request.noCaption = noCaption.isEmpty() ? QStringLiteral("No") : noCaption;
  request.checkCaption = checkCaption;
  request.checked = flag ? *flag : false;
  const MessageAnswer answer = ask(request);
  // Written back whichever button was pressed, Cancel included; without a check box the caller's
  // flag stays untouched.
  if (flag && !checkCaption.isEmpty()) *flag = answer.checked;
  return answer.button;
}

// Gives the spelling from the list, not that of the answer: " quick add " finds "Quick Add". The
// first match wins.
QString matchChoice(const QStringList& choices, const QString& answer) {
  const QString a = answer.trimmed();
  if (a.isEmpty()) return QString();
  for (const QString& c : choices)
    if (c.compare(a, Qt::CaseInsensitive) == 0) return c;
  return QString();
}

QString choiceQuestion(const QString& form, const QString& caption, const QString& text,
                       const QStringList& choices, const QString& fallbackChoice,
                       const QVariantMap& details, int helpContext) {
  MessageRequest request;
  request.kind = MsgKind::Choice;
  request.caption = caption;
  request.text = text;
  request.icon = MsgIcon::Question;
  request.buttons = Cancel;
  request.helpContext = helpContext;
  request.form = form;
  request.choices = choices;
  request.fallbackChoice = fallbackChoice;
  request.details = details;
  // Does not go through ask(), because only the choice counts here and the button is ignored. The
  // fallback is returned as given, without a check that it is among the choices.
  const MessageAnswer answer = messageService().show(request);
  // An answer that is not one of the choices is a user who gave none.
  const QString chosen = matchChoice(choices, answer.choice);
  return chosen.isEmpty() ? fallbackChoice : chosen;
}

// ---------------------------------------------------------------------------
// Log service.

LogMessageService::LogMessageService(QString logFile, QStringList answers)
    : logFile_(std::move(logFile)) {
  for (const QString& a : answers) answers_ << a.trimmed();
}

std::unique_ptr<LogMessageService> LogMessageService::fromEnvironment() {
  const QString file = QString::fromLocal8Bit(qgetenv("KESTA_MESSAGE_LOG"));
  const QString list = QString::fromLocal8Bit(qgetenv("KESTA_MESSAGE_ANSWERS"));
  QStringList answers;
  // Empty entries keep their place: "Yes,,No" gives three answers, and the second request gets its
  // fallback.
  if (!list.trimmed().isEmpty()) answers = list.split(u',');
  return std::make_unique<LogMessageService>(file, answers);
}

namespace {

// Keeps an entry on one line and in three fields, since a raw line break or tab in the text would
// split it.
QString escapeForLog(const QString& s) {
  QString out;
  out.reserve(s.size() + 8);
  for (const QChar c : s) {
    if (c == u'\r')
      out += QLatin1String("\\r");
    else if (c == u'\n')
      out += QLatin1String("\\n");
    else if (c == u'\t')
      out += QLatin1String("\\t");
    else
      out += c;
  }
  return out;
}

// Appends one line with a single write so that lines of several processes
// sharing the file never mix.
bool appendLine(const QString& path, const QByteArray& line) {
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const char* data = line.constData();
  qsizetype left = line.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
    if (n < 0) {
      // A write interrupted by a signal before it wrote anything is simply tried again.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // A write may take only part of the line; the loop goes on with the rest.
    data += n;
    left -= n;
  }
  ::close(fd);
  return ok;
}

}  // namespace

QString messageLogLine(const MessageRequest& request, MsgButton answer) {
  return escapeForLog(request.caption) + u'\t' + escapeForLog(request.text) + u'\t' +
         buttonName(answer);
}

QString messageLogLine(const MessageRequest& request, const QString& choice) {
  return escapeForLog(request.caption) + u'\t' + escapeForLog(request.text) + u'\t' +
         escapeForLog(choice);
}

// Each request uses up one answer, whether it fits or not. With the answers "No,Yes", a box with
// OK and Cancel reads "No", cannot end on it and gives Cancel; the next request reads "Yes". When
// the list is used up the entry stays empty, which leads to the fallback.
MessageAnswer LogMessageService::show(const MessageRequest& request) {
  const MsgButtons closing = closingButtons(request);
  MessageAnswer answer;
  answer.checked = request.checked;
  QString entry;
  {
    // The lock covers only the taking of an answer; the file is written outside it.
    std::lock_guard lock(mutex_);
    if (next_ < std::size_t(answers_.size())) entry = answers_.at(qsizetype(next_++));
  }
  QByteArray line;
  if (request.kind == MsgKind::Choice) {
    answer.choice = matchChoice(request.choices, entry);
    if (answer.choice.isEmpty()) answer.choice = request.fallbackChoice;
    answer.button = fallbackButton(closing);
    line = messageLogLine(request, answer.choice).toUtf8() + '\n';
  } else {
    const MsgButton given = buttonFromName(entry);
    answer.button = (given != NoButton && (given & closing)) ? given : fallbackButton(closing);
    line = messageLogLine(request, answer.button).toUtf8() + '\n';
  }
  // The line goes to stderr instead, so the message is not lost, and the answer still stands.
  if (!appendLine(logFile_, line))
    std::fprintf(stderr, "Cannot write the message log %s: %s", qPrintable(logFile_),
                 line.constData());
  return answer;
}

// ---------------------------------------------------------------------------
// Console service.

MessageAnswer ConsoleMessageService::show(const MessageRequest& request) {
  MessageAnswer answer;
  answer.checked = request.checked;
  answer.button = fallbackButton(closingButtons(request));
  answer.choice = request.fallbackChoice;
  const QString given = request.kind == MsgKind::Choice ? answer.choice : buttonName(answer.button);
  const QByteArray out = (request.caption + QLatin1String(": ") + displayText(request.text) +
                          QLatin1String(" [") + given + QLatin1String("]\n"))
                             .toUtf8();
  std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stderr);
  // Flushed at once, so the text is out even if the program ends abruptly afterwards.
  std::fflush(stderr);
  return answer;
}

}  // namespace kesta::ui
