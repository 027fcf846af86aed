#pragma once
// TKestaParam: the command-line switch matcher of all three programs. It
// walks the arguments in order, tells its handler about every known switch
// and every plain argument, lets the handler take the value that follows a
// switch, and reports unknown switches.

#include <QChar>
#include <QString>
#include <QStringList>
#include <functional>

namespace kesta {

class TKestaParam {
 public:
  // Called for every known switch and every plain argument; setting the flag
  // to false stops the parse.
  using MatchHandler = std::function<void(TKestaParam& sender, bool& continueParse)>;

  TKestaParam();

  // The known switches, each with its switch character ("/File"). They are
  // stored in pretty form.
  void setItems(const QStringList& items);
  const QStringList& items() const { return items_; }

  QChar ParameterChar = QLatin1Char('/');
  QString BadMessage;
  bool haltOnBadParameter = false;
  MatchHandler onMatch;

  // The arguments to walk, without the program name. By default those of the
  // running application.
  void setArguments(const QStringList& arguments) { arguments_ = arguments; }
  const QStringList& arguments() const { return arguments_; }

  // Lower-cases the text, then upper-cases its first character, or the one
  // after the switch character when the text is a switch.
  QString PrettyParam(const QString& text) const;

  // Walks the command line. True when the walk ended normally; false when
  // the handler stopped it or no handler is set.
  bool parse();

  // The current argument exactly as given.
  QString currentArgument() const;

  // Reads the argument after the current one as a value. When there is none,
  // the value is the default, the message (when given) is shown followed by
  // the pretty switch, and the program ends when haltIfMissing is set.
  bool getArgument(QString& value, const QString& defaultValue = QString(),
                   bool haltIfMissing = false, const QString& message = QString());

  // Parse state, 1-based positions as the handler sees them.
  int nextPosition() const { return next_; }
  int currentPosition() const { return current_; }
  int matchedIndex() const { return matched_; }

  // An argument that begins with the switch character but holds a further
  // "/" is a path, so it is a plain argument.
  bool isPlainArgument(const QString& argument) const;

 private:
  QStringList items_;
  QStringList arguments_;
  int next_ = 1;
  int current_ = 0;
  int matched_ = -1;
};

}  // namespace kesta
