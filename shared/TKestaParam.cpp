/*
 * Walks a program's arguments from left to right and calls the onMatch handler for known switches
 * and plain arguments. parse() shares its position with the handler through next_ and current_:
 * next_ already points past the current argument when the handler runs, so getArgument() takes the
 * following one and the walk resumes behind it. The handler and the known switches must be set
 * before parse() is called.
 */
#include "shared/TKestaParam.h"

#include "platform/os/Terminator.h"
#include "platform/msg/MessageService.h"

#include <QCoreApplication>

namespace kesta {

// Without a QCoreApplication the list stays empty until setArguments() fills it.
TKestaParam::TKestaParam() {
  if (QCoreApplication::instance()) arguments_ = QCoreApplication::arguments().mid(1);
}

void TKestaParam::setItems(const QStringList& items) {
  items_.clear();
  for (const QString& i : items) items_.append(PrettyParam(i));
}

QString TKestaParam::PrettyParam(const QString& text) const {
  QString s = text.toLower();
  if (s.isEmpty()) return s;
  if (s.at(0) != ParameterChar)
    s[0] = s.at(0).toUpper();
  else if (s.size() > 1)
    s[1] = s.at(1).toUpper();
  return s;
}

bool TKestaParam::isPlainArgument(const QString& argument) const {
  if (argument.isEmpty() || argument.at(0) != ParameterChar) return true;
  // "/File" has no second slash, so indexOf gives -1 and it counts as a switch; "/home/a" has one
  // at index 5 and is plain.
  return argument.indexOf(QLatin1Char('/'), 1) > 0;
}

bool TKestaParam::parse() {
  if (!onMatch) {
    ui::messageBox(QStringLiteral("Missing Property"),
                   QStringLiteral("You must specify an onMatch event to parse."), ui::MsgIcon::Error,
                   ui::OK);
    return false;
  }
  bool cont = true;
  next_ = 1;
  while (next_ <= arguments_.size()) {
    const QString arg = arguments_.at(next_ - 1);
    const bool plain = isPlainArgument(arg);
    matched_ = -1;
    if (!plain) {
      const QString pretty = PrettyParam(arg);
      for (int i = 0; i < items_.size() && matched_ < 0; ++i)
        if (items_[i].compare(pretty, Qt::CaseInsensitive) == 0) matched_ = i;
    }
    if (plain || matched_ >= 0) {
      current_ = next_;
      // Advance before the call: with "/File" at position 1, getArgument() in the handler must
      // read position 2, not the switch itself.
      ++next_;
      onMatch(*this, cont);
      if (!cont) break;
    } else {
      ui::messageBox(QStringLiteral("Invalid Argument"), BadMessage + arg, ui::MsgIcon::Error, ui::OK);
      ++next_;
      if (haltOnBadParameter) os::haltProgram(0);
    }
  }
  return cont;
}

QString TKestaParam::currentArgument() const {
  if (current_ < 1 || current_ > arguments_.size()) return QString();
  return arguments_.at(current_ - 1);
}

bool TKestaParam::getArgument(QString& value, const QString& defaultValue, bool haltIfMissing,
                              const QString& message) {
  if (next_ >= 1 && next_ <= arguments_.size()) {
    value = arguments_.at(next_ - 1);
    ++next_;
    current_ = next_;
    return true;
  }
  value = defaultValue;
  if (!message.isEmpty())
    ui::messageBox(QStringLiteral("Required Argument Missing"), message + PrettyParam(currentArgument()),
                   ui::MsgIcon::Error, ui::OK);
  if (haltIfMissing) os::haltProgram(0);
  return false;
}

}  // namespace kesta
