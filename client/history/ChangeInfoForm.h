#pragma once
// TChangeInfoForm ("Changes"): the change history of one work request, every
// change row decoded into a report that names, per save, who changed which
// field from what to what; removed text is struck through, inserted text
// underlined. There is one such window in a program run; it follows the
// request selected in the main list or shown in the detail window while it
// is visible, and reads the change rows again when another one is written.

#include "client/data/ChangeDecode.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>

class QTextDocument;
class QTextEdit;
class QAction;

namespace kesta::db {
class TTable;
}

namespace kesta::client {

// Renders a decoded history into the document: the centred title, a bold
// heading per user and minute with its "Field" / "Change" header, and a
// hanging-indent paragraph per entry (8 point; markers navy, removed text
// teal and struck through, inserted text blue and underlined). An empty
// history leaves the document empty.
void renderChangeHistory(QTextDocument& document, const ChangeHistory& history, const QString& id,
                         const QString& title);

class TChangeInfoForm : public QMainWindow {
  Q_OBJECT
 public:
  // Shows the history of the request with the ID. Without a window one is
  // made only when show is true; a hidden window is left alone when show
  // is false. With show the report is built once the window is up,
  // otherwise at once. Failures are reported as "Cannot Show Change
  // History".
  static void ShowChangeHistory(const QString& id, bool show);
  // The window, when there is one.
  static TChangeInfoForm* instance();

  ~TChangeInfoForm() override;

  const QString& shownId() const { return id_; }
  QTextEdit* view() const { return richEdit_; }
  // Builds the report now (as the timer does); false when the change table
  // could not be opened (the window then closes).
  bool Rebuild();
  // Prints the report through the printing service, the caption as the
  // job's title; a job that cannot start is shown as an error.
  void Print();

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  TChangeInfoForm();
  void takeId(const QString& id);
  ChangeDecodeContext decodeContext();

  std::unique_ptr<db::TTable> tabChange_;
  std::unique_ptr<db::TTable> tabLog_;
  QTextEdit* richEdit_ = nullptr;
  QAction* copy_ = nullptr;
  QTimer showTimer_;
  QString id_ = QStringLiteral("4000");
  QString title_;
  QString lastShown_;
  QString lastId_;
  bool building_ = false;
  bool rereadPending_ = false;
};

}  // namespace kesta::client
