#pragma once
// The address box: a one-line rich edit of address tokens. A token added by
// the program is an underlined, protected run (preceded by "; " when the box
// is not empty); what the user types is plain text. Moving the caret into a
// token selects the whole token, and Backspace or Delete next to a token
// first selects it, so that it goes as a whole.
//
// A role list pairs display labels with field names ("Owner=_OWNER"): a
// field reference is shown as "[$" + label + "]" and stored as "[" + field
// name in lower case + "]".

#include <QString>
#include <QStringList>
#include <QTextEdit>

namespace kesta::client {

class TZephAddrBox : public QTextEdit {
  Q_OBJECT
 public:
  explicit TZephAddrBox(QWidget* parent = nullptr);

  // "label=field name" entries.
  void setRoleList(const QStringList& roles) { roleList_ = roles; }
  const QStringList& roleList() const { return roleList_; }

  // Clears the box and adds every token of the stored text, field
  // references in their display form.
  void SetAddresses(const QString& stored);
  // The tokens of the box joined by "; ", field references in their stored
  // form.
  QString GetAddresses() const;
  // Appends one protected token; the caret stays at the end, typing plain.
  void AddToken(const QString& text);
  // Takes over the other box's content (its tokens stay tokens) and roles.
  void CopyFrom(const TZephAddrBox& other);

  // The tokens as shown: protected runs whole, typed text split at blanks,
  // commas and semicolons.
  QStringList Tokens() const;
  QString text() const { return toPlainText(); }
  // The protected runs as shown.
  QStringList ProtectedTokens() const;

  // The display form of a stored token, and back (unchanged when it is no
  // field reference of the role list).
  QString displayForm(const QString& token) const;
  QString storedForm(const QString& token) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void addressesChanged();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  struct Run {
    int start = -1;
    int end = -1;  // exclusive
    bool valid() const { return start >= 0; }
  };
  // The protected run holding the character at pos.
  Run tokenAt(int pos) const;
  void adjustSelection();
  void setPlainTyping();
  void appendToken(const QString& text);

  QStringList roleList_;
  bool adjusting_ = false;
  int nextId_ = 1;
};

}  // namespace kesta::client
