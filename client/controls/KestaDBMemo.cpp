#include "client/controls/KestaDBMemo.h"

namespace kesta::client {

TKestaDBMemo::TKestaDBMemo(QWidget* parent) : QPlainTextEdit(parent), TKestaDataControl(this) {
  ui::TFieldLink::Adapter a;
  a.show = [this](const db::TField* f) {
    // The same text again (a refresh after a save of other fields) keeps
    // the document, its layout, the caret and the scroll position.
    const QString text = f ? f->AsString() : QString();
    if (text != toPlainText()) setPlainText(text);
  };
  a.write = [this](db::TField& f) { f.setAsString(toPlainText()); };
  a.setReadOnly = [this](bool on) { QPlainTextEdit::setReadOnly(on); };
  makeLink(std::move(a));
  // Every change of the text that the link did not make itself counts as the
  // user's (typing, pasting, a window appending a stamp).
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!link()->modified()) link()->userChanged();
  });
}

void TKestaDBMemo::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  showCursorImage(5);
  emit entered();
}

void TKestaDBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  hideCursorImage();
  emit exited();
}

}  // namespace kesta::client
