/*
 * Keeps a line of addresses in which chosen names are protected tokens and typed text stays free.
 * A token is a run of underlined text carrying TokenProperty with its own number; the document
 * itself is the only store, and reading walks its fragments. Caret and selection changes go
 * through adjustSelection, which never leaves a token partly selected, while adjusting_ keeps the
 * box's own edits from triggering it again. Roles are shown as "[$label]" and stored as "[name]",
 * translated through roleList_.
 */
#include "client/mail/ZephAddrBox.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace kesta::client {
namespace {

// The character property that marks a protected run: a number of its own
// for every token, so two tokens side by side stay two runs.
constexpr int TokenProperty = QTextFormat::UserProperty + 17;

// A whole run of spaces, commas and semicolons is one separator, so "a, b;;c" gives a, b and c.
// The expression is built once and reused.
const QRegularExpression& separators() {
  static const QRegularExpression re(QStringLiteral("[\\s,;]+"));
  return re;
}

QStringList splitTokens(const QString& text) {
  QStringList out;
  for (const QString& t : text.split(separators(), Qt::SkipEmptyParts)) out << t;
  return out;
}

// Carries no TokenProperty, so text inserted with this format is never part of a token.
QTextCharFormat plainFormat() {
  QTextCharFormat f;
  f.setForeground(QColor(Qt::black));
  f.setFontUnderline(false);
  return f;
}

// The label=name pairs of a role list.
QList<QPair<QString, QString>> roles(const QStringList& list) {
  QList<QPair<QString, QString>> out;
  for (const QString& e : list) {
    const int eq = int(e.indexOf(QLatin1Char('=')));
    // "Owner=_OWNER" gives the pair Owner and _OWNER. An entry without an equals sign, or with
    // nothing before it, is skipped.
    if (eq > 0) out.append({e.left(eq), e.mid(eq + 1)});
  }
  return out;
}

}  // namespace

TZephAddrBox::TZephAddrBox(QWidget* parent) : QTextEdit(parent) {
  setObjectName(QStringLiteral("ZephAddrBox"));
  setAcceptRichText(false);
  setLineWrapMode(QTextEdit::NoWrap);
  setWordWrapMode(QTextOption::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  document()->setDocumentMargin(2);
  // Both signals are needed: the caret can move without a selection, and a selection can change in
  // its own right.
  connect(this, &QTextEdit::cursorPositionChanged, this, &TZephAddrBox::adjustSelection);
  connect(this, &QTextEdit::selectionChanged, this, &TZephAddrBox::adjustSelection);
  connect(this, &QTextEdit::textChanged, this, &TZephAddrBox::addressesChanged);
}

// One text line plus margins, frame and 2 spare pixels: a font height of 16, a margin of 2 and a
// frame of 1 give 16 + 4 + 2 + 2 = 24. The fixed vertical size policy makes this the height in a
// layout.
QSize TZephAddrBox::sizeHint() const {
  const int h = fontMetrics().height() + 2 * int(document()->documentMargin()) + 2 * frameWidth() + 2;
  return {QTextEdit::sizeHint().width(), h};
}

QSize TZephAddrBox::minimumSizeHint() const { return {40, sizeHint().height()}; }

// Turns a stored role into its caption: with "Author=_AUTHOR" the token "[_author]" becomes
// "[$Author]". Case is ignored, and a token that is not a single bracketed name or matches no role
// is returned unchanged.
QString TZephAddrBox::displayForm(const QString& token) const {
  if (token.startsWith(QLatin1Char('[')) && token.endsWith(QLatin1Char(']')) && token.count(QLatin1Char(']')) == 1 &&
      token.size() > 2) {
    const QString inner = token.mid(1, token.size() - 2).toLower();
    for (const auto& [label, name] : roles(roleList_))
      if (name.toLower() == inner) return QStringLiteral("[$") + label + QLatin1Char(']');
  }
  return token;
}

// The reverse of displayForm: "[$Author]" becomes "[_author]", with the name in lower case. The
// length check rejects "[$]", which has no label.
QString TZephAddrBox::storedForm(const QString& token) const {
  if (token.startsWith(QLatin1String("[$")) && token.endsWith(QLatin1Char(']')) && token.size() > 3) {
    const QString inner = token.mid(2, token.size() - 3).toLower();
    for (const auto& [label, name] : roles(roleList_))
      if (label.toLower() == inner) return QLatin1Char('[') + name.toLower() + QLatin1Char(']');
  }
  return token;
}

// Adds a token at the end of the document, with a plain "; " before it if there is text already.
// Callers set adjusting_ first and place the caret afterwards.
void TZephAddrBox::appendToken(const QString& text) {
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  if (!document()->isEmpty()) c.insertText(QStringLiteral("; "), plainFormat());
  QTextCharFormat f = plainFormat();
  f.setFontUnderline(true);
  // A fresh number for each token stops Qt from merging two neighbours into one fragment, which
  // would then be read as one name.
  f.setProperty(TokenProperty, nextId_++);
  c.insertText(text, f);
}

// Replaces the content and makes each piece a protected token: "ann; [_author]" becomes two
// tokens, the second shown by its role label. The text is split at spaces as well, unlike in
// AddToken.
void TZephAddrBox::SetAddresses(const QString& stored) {
  adjusting_ = true;
  clear();
  for (const QString& t : splitTokens(stored)) appendToken(displayForm(t));
  adjusting_ = false;
  moveCursor(QTextCursor::End);
  setPlainTyping();
}

// Takes the text as one token even if it contains spaces. Blank text is ignored.
void TZephAddrBox::AddToken(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return;
  adjusting_ = true;
  appendToken(t);
  adjusting_ = false;
  moveCursor(QTextCursor::End);
  setPlainTyping();
}

// Returns protected and typed names in document order. Typed text is gathered until a token or the
// end is reached and then split, because one word may be spread over several fragments. Typed
// "bob, ", the token "Ann Lee" and typed "; carl" give bob, Ann Lee and carl.
QStringList TZephAddrBox::Tokens() const {
  QStringList out;
  const QTextBlock block = document()->firstBlock();
  QString plain;
  for (QTextBlock b = block; b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.charFormat().hasProperty(TokenProperty)) {
        out << splitTokens(plain);
        plain.clear();
        const QString t = f.text().trimmed();
        if (!t.isEmpty()) out << t;
      } else {
        plain += f.text();
      }
    }
    // Keeps the last word of one block from joining the first word of the next.
    plain += QLatin1Char(' ');
  }
  out << splitTokens(plain);
  return out;
}

// Lists only the protected runs, as displayed; typed text is left out.
QStringList TZephAddrBox::ProtectedTokens() const {
  QStringList out;
  for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().hasProperty(TokenProperty)) out << it.fragment().text();
  return out;
}

// Uses a separator that SetAddresses splits on again. Roles go out in their stored form.
QString TZephAddrBox::GetAddresses() const {
  QStringList out;
  for (const QString& t : Tokens()) out << storedForm(t);
  return out.join(QStringLiteral("; "));
}

// Copies the role list along with the text, since storedForm needs it to translate role captions.
// The source must be a different box, because this one is cleared before the source is read.
void TZephAddrBox::CopyFrom(const TZephAddrBox& other) {
  adjusting_ = true;
  roleList_ = other.roleList_;
  clear();
  QTextCursor c(document());
  for (QTextBlock b = other.document()->firstBlock(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      QTextCharFormat format = f.charFormat();
      // The copied number could clash with one given out here, so each token gets a new one from
      // this box's counter.
      if (format.hasProperty(TokenProperty)) format.setProperty(TokenProperty, nextId_++);
      c.insertText(f.text(), format);
    }
  adjusting_ = false;
  moveCursor(QTextCursor::End);
  setPlainTyping();
}

// Finds the token holding the character at pos, with the end excluded: a token from 5 to 12 is
// found for 5 to 11 but not for 12. A negative position or plain text gives an empty run.
TZephAddrBox::Run TZephAddrBox::tokenAt(int pos) const {
  if (pos < 0) return {};
  const QTextBlock b = document()->findBlock(pos);
  for (auto it = b.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    if (pos >= f.position() && pos < f.position() + f.length()) {
      if (!f.charFormat().hasProperty(TokenProperty)) return {};
      return {f.position(), f.position() + f.length()};
    }
  }
  return {};
}

void TZephAddrBox::setPlainTyping() {
  QTextCursor c = textCursor();
  // With a selection, setCurrentCharFormat would reformat the selected text and strip the mark
  // from a selected token.
  if (c.hasSelection()) return;
  // characterCount includes the closing paragraph mark, so the last caret position is one less.
  const int end = document()->characterCount() - 1;
  if (c.position() == 0 || c.position() >= end) {
    setCurrentCharFormat(plainFormat());
  } else {
    // Typing right after a token continues in plain text, never in the token.
    const Run left = tokenAt(c.position() - 1);
    if (left.valid()) setCurrentCharFormat(plainFormat());
  }
}

// Widens a selection that cuts into a token: with a token from 5 to 12, a selection from 8 to 15
// becomes 5 to 15. A caret inside the token selects all of it, while a caret at either edge stays.
void TZephAddrBox::adjustSelection() {
  if (adjusting_) return;
  // setTextCursor below emits the same signals that lead here, and the flag ends that loop.
  adjusting_ = true;
  QTextCursor c = textCursor();
  if (c.hasSelection()) {
    int start = c.selectionStart(), end = c.selectionEnd();
    // The selection's end is exclusive, so its last character is at end - 1.
    const Run a = tokenAt(start), b = tokenAt(end - 1);
    int ns = a.valid() ? std::min(start, a.start) : start;
    int ne = b.valid() ? std::max(end, b.end) : end;
    if (ns != start || ne != end) {
      // Keeps the caret on the side where it was, so extending with Shift goes on in the same
      // direction.
      const bool forward = c.position() == end;
      c.setPosition(forward ? ns : ne);
      c.setPosition(forward ? ne : ns, QTextCursor::KeepAnchor);
      setTextCursor(c);
    }
  } else {
    const Run r = tokenAt(c.position());
    // Strictly inside a token: the whole token is selected.
    if (r.valid() && c.position() > r.start) {
      c.setPosition(r.start);
      c.setPosition(r.end, QTextCursor::KeepAnchor);
      setTextCursor(c);
    }
    setPlainTyping();
  }
  adjusting_ = false;
}

void TZephAddrBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // One line: Enter belongs to the window (its default button).
    e->ignore();
    return;
  }
  QTextCursor c = textCursor();
  if (!c.hasSelection() && e->modifiers() == Qt::NoModifier &&
      (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete)) {
    // Backspace looks at the character before the caret, Delete at the one after it.
    const Run r = tokenAt(e->key() == Qt::Key_Backspace ? c.position() - 1 : c.position());
    if (r.valid()) {
      adjusting_ = true;
      c.setPosition(e->key() == Qt::Key_Backspace ? r.end : r.start);
      c.setPosition(e->key() == Qt::Key_Backspace ? r.start : r.end, QTextCursor::KeepAnchor);
      setTextCursor(c);
      adjusting_ = false;
      // The first press only selects the token. The next one finds a selection and goes to
      // QTextEdit, which deletes the token whole.
      return;
    }
  }
  // Printable input is always plain. A selected token loses its mark here just before the typed
  // text replaces it.
  if (!e->text().isEmpty() && e->text().at(0).isPrint()) setCurrentCharFormat(plainFormat());
  QTextEdit::keyPressEvent(e);
}

bool TZephAddrBox::canInsertFromMimeData(const QMimeData* source) const { return source->hasText(); }

// Line breaks and tabs become spaces to keep the box on one line, so "a" and "b" on two lines
// paste as "a b". The text replaces any selection and goes in unprotected, to be split like typed
// text.
void TZephAddrBox::insertFromMimeData(const QMimeData* source) {
  QString text = source->text();
  text.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), QStringLiteral(" "));
  QTextCursor c = textCursor();
  c.insertText(text, plainFormat());
  setTextCursor(c);
}

}  // namespace kesta::client
