#pragma once
// The usage-notes window ("Notes"): the administrator's help text of a
// field (the "Help" memo of its field rule), read-only. The detail window
// lets it follow the focus while it is visible; the lookup choices window
// and the text pop-up menu of the data fields show it for one field.

#include <QMainWindow>
#include <QString>

class QPlainTextEdit;

namespace kesta::client {

class TNotesForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TNotesForm(QWidget* parent = nullptr);
  ~TNotesForm() override;
  // Shows the notes of the table's field (nothing when it has none).
  void ShowUsageNotes(const QString& table, const QString& field, const QString& label);
  QPlainTextEdit* memo() const { return memo_; }

  // The usage-notes window of a window (made on first use, a child of it).
  static TNotesForm* of(QWidget* window);
  // Shows the notes of the field in the window's usage-notes window, in
  // front; the label is the field's display label (its name without the
  // leading "_" when empty).
  static TNotesForm* showFor(QWidget* window, const QString& table, const QString& field, const QString& label);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  QPlainTextEdit* memo_ = nullptr;
};

}  // namespace kesta::client
