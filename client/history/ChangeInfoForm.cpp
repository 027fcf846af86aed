/*
 * Shows the recorded changes of one work request as a formatted report in a single read-only
 * window that can also print it. ShowChangeHistory creates or reuses the window, takeId sets the
 * ID and looks up the title in the log table, and Rebuild reads and decodes the change rows and
 * passes them to renderChangeHistory. Opening goes through a short timer, while a refresh of a
 * visible window or a change-row notice leads to Rebuild directly. building_ and rereadPending_
 * keep rebuilds from nesting; lastShown_ and lastId_ spare a rendering when nothing differs.
 * Rebuild opens the change table when it is needed, and closing the window shuts it.
 */
#include "client/history/ChangeInfoForm.h"

#include "client/data/Names.h"
#include "client/data/Rules.h"
#include "client/preferences/WindowPlacement.h"
#include "client/startup/OpenTable.h"
#include "platform/base/QtError.h"
#include "platform/db/TTable.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/WindowNotice.h"
#include "platform/ui/Help.h"
#include "platform/ui/PrintService.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace kesta::client {
namespace {

constexpr int kHelpContext = 716;
constexpr const char* kPlacement = "ChangesView";
constexpr int kNoticeChangeRow = 13;

// The colours of the report.
const QColor kNavy(0, 0, 128);
const QColor kMaroon(128, 0, 0);
const QColor kTeal(0, 128, 128);
const QColor kBlue(0, 0, 255);

// Twips (1/1440 inch) as the document's pixels at 96 per inch.
constexpr qreal twips(int t) { return t * 96.0 / 1440.0; }

// The window deletes itself on close, so the pointer is a QPointer: it turns null by itself and
// the next ShowChangeHistory builds a new window instead of using a dead one.
QPointer<TChangeInfoForm>& theWindow() {
  static QPointer<TChangeInfoForm> w;
  return w;
}

QTextCharFormat bodyFormat() {
  QTextCharFormat f;
  f.setFontFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Sans Serif")});
  f.setFontPointSize(8);
  f.setForeground(Qt::black);
  return f;
}

// A hanging indent: 1890 twips give a left margin of 126 pixels, and the indent of -1530 twips
// (-102 pixels) starts the first line at 24. The caption stands there and the value after the tab;
// wrapped text would fall back to 126. Changing the value column means changing margin and tab
// here and the margin of continuationBlock together.
QTextBlockFormat entryBlock() {
  QTextBlockFormat b;
  b.setLeftMargin(twips(1890));
  b.setTextIndent(-twips(1530));
  b.setTabPositions({QTextOption::Tab(twips(1890), QTextOption::LeftTab)});
  return b;
}

// The lines after the first of a value: under the value column.
QTextBlockFormat continuationBlock() {
  QTextBlockFormat b;
  b.setLeftMargin(twips(1890));
  return b;
}

// Starts from a fresh body format each time, so strike-out, underline and colour of one span
// cannot carry over into the next.
QTextCharFormat styled(ChangeStyle style) {
  QTextCharFormat f = bodyFormat();
  switch (style) {
    case ChangeStyle::Marker: f.setForeground(kNavy); break;
    case ChangeStyle::Removed:
      f.setForeground(kTeal);
      f.setFontStrikeOut(true);
      break;
    case ChangeStyle::Inserted:
      f.setForeground(kBlue);
      f.setFontUnderline(true);
      break;
    case ChangeStyle::Normal: break;
  }
  return f;
}

}  // namespace

// Replaces the whole document. An empty history leaves it blank, without even the title line.
void renderChangeHistory(QTextDocument& document, const ChangeHistory& history, const QString& id,
                         const QString& title) {
  document.clear();
  if (history.isEmpty()) return;
  QTextCursor c(&document);
  const QTextCharFormat body = bodyFormat();
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  c.setBlockFormat(centred);
  QTextCharFormat titleFormat;
  titleFormat.setFontFamilies({QStringLiteral("Arial")});
  titleFormat.setFontPointSize(9);
  titleFormat.setFontWeight(QFont::Bold);
  titleFormat.setForeground(kNavy);
  c.insertText(QStringLiteral("Change History: ") + id + QLatin1Char(' ') + title, titleFormat);
  c.insertBlock(QTextBlockFormat(), body);

  QTextCharFormat bold = body;
  bold.setFontWeight(QFont::Bold);
  QTextCharFormat columns = body;
  columns.setForeground(kMaroon);
  columns.setFontUnderline(true);
  bool first = true;
  for (const ChangeHeading& h : history.headings) {
    // The title has already left one empty block behind it, so the first heading needs no spacer.
    // Each later heading inserts two blocks, one blank and one for its text, which gives one empty
    // line before every heading.
    if (!first) c.insertBlock(QTextBlockFormat(), body);
    first = false;
    c.insertBlock(QTextBlockFormat(), body);
    c.insertText(h.text, bold);
    c.insertBlock(entryBlock(), body);
    c.insertText(QStringLiteral("Field"), columns);
    c.insertText(QStringLiteral("\t"), body);
    c.insertText(QStringLiteral("Change"), columns);
    for (const ChangeEntry& e : h.entries) {
      c.insertBlock(entryBlock(), body);
      // Text goes in as text: nothing in a value is read as formatting.
      c.insertText(e.caption + QLatin1Char('\t'), body);
      // The spans of a value run on in the same line; only a line feed inside a span starts a new
      // block. A removed "a" followed by an inserted "b\nc" gives "ab" on the caption's line and
      // "c" below it in the value column.
      for (const ChangeSpan& s : e.change) {
        const QStringList parts = s.text.split(QLatin1Char('\n'));
        for (int i = 0; i < parts.size(); ++i) {
          if (i > 0) c.insertBlock(continuationBlock(), body);
          // Split keeps empty parts, so "a\n\nb" still gets its blank middle line from the block
          // inserted above; there is just no text to put in it.
          if (!parts[i].isEmpty()) c.insertText(parts[i], styled(s.style));
        }
      }
    }
  }
}

// ---- the window -------------------------------------------------------------------------------

TChangeInfoForm* TChangeInfoForm::instance() { return theWindow().data(); }

// The tables are only named here, not opened: takeId opens the log and Rebuild the change table.
TChangeInfoForm::TChangeInfoForm() : QMainWindow(nullptr) {
  setObjectName(QStringLiteral("ChangeInfoForm"));
  setAttribute(Qt::WA_DeleteOnClose, true);
  setWindowTitle(QStringLiteral("Changes"));
  resize(400, 400);

  tabChange_ = std::make_unique<db::TTable>();
  tabChange_->setObjectName(QStringLiteral("tabChange"));
  tabChange_->DatabaseName = QStringLiteral("Log");
  tabChange_->TableName = tableName(QStringLiteral("LogChg"));
  tabChange_->AutoCalcFields = false;
  tabLog_ = std::make_unique<db::TTable>();
  tabLog_->setObjectName(QStringLiteral("TabLog"));
  tabLog_->DatabaseName = QStringLiteral("Log");
  tabLog_->TableName = tableName(QStringLiteral("Log"));
  tabLog_->AutoCalcFields = false;

  richEdit_ = new QTextEdit(this);
  richEdit_->setObjectName(QStringLiteral("RichEdit"));
  richEdit_->setReadOnly(true);
  richEdit_->setLineWrapMode(QTextEdit::NoWrap);
  richEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  richEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  richEdit_->setContextMenuPolicy(Qt::CustomContextMenu);
  setCentralWidget(richEdit_);

  auto* tools = new QToolBar(QStringLiteral("Toolbar"), this);
  tools->setObjectName(QStringLiteral("ToolPanel"));
  tools->setMovable(false);
  addToolBar(Qt::TopToolBarArea, tools);
  auto button = [&](const QString& name, const QString& text, auto run) {
    QAction* a = tools->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, run);
    return a;
  };
  QAction* print = button(QStringLiteral("PrintButton"), QStringLiteral("  Print  "), [this] { Print(); });
  Q_UNUSED(print);
  button(QStringLiteral("CloseButton"), QStringLiteral("  Close  "), [this] { close(); });
  button(QStringLiteral("HelpButton"), QStringLiteral("  Help  "), [] { ui::openHelp(kHelpContext); });

  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu"));
  QAction* all = popup->addAction(QStringLiteral("Select All"));
  all->setObjectName(QStringLiteral("SelectAll1"));
  connect(all, &QAction::triggered, richEdit_, &QTextEdit::selectAll);
  copy_ = popup->addAction(QStringLiteral("Copy"));
  copy_->setObjectName(QStringLiteral("Copy1"));
  copy_->setEnabled(false);
  connect(copy_, &QAction::triggered, richEdit_, &QTextEdit::copy);
  // Copy starts disabled and follows the selection, as copyAvailable is emitted when a selection
  // appears or goes.
  connect(richEdit_, &QTextEdit::copyAvailable, copy_, &QAction::setEnabled);
  QAction* large = popup->addAction(QStringLiteral("Large Buttons"));
  large->setObjectName(QStringLiteral("LargeButtons1"));
  large->setCheckable(true);
  connect(large, &QAction::toggled, this, [tools](bool on) { setLargeButtons(*tools, on); });
  connect(richEdit_, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->popup(richEdit_->viewport()->mapToGlobal(at)); });
  // Also as the window's own actions, so that their keys work.
  all->setShortcut(QKeySequence::SelectAll);
  copy_->setShortcut(QKeySequence::Copy);
  addAction(all);
  addAction(copy_);

  // Single shot: a further start within the 100 ms restarts the wait, so several quick calls of
  // ShowChangeHistory end in one Rebuild, for the last ID taken.
  showTimer_.setSingleShot(true);
  showTimer_.setInterval(100);
  connect(&showTimer_, &QTimer::timeout, this, [this] { Rebuild(); });

  ui::WindowNotifier::registerWindow(QStringLiteral("history"), this);
  restorePlacement(*this, QString::fromLatin1(kPlacement));
}

TChangeInfoForm::~TChangeInfoForm() {
  ui::WindowNotifier::unregisterWindow(QStringLiteral("history"), this);
  // An exception must not leave a destructor, so a placement that cannot be saved is dropped
  // silently.
  try {
    savePlacement(*this, QString::fromLatin1(kPlacement));
  } catch (...) {
  }
}

// With show false this only refreshes a window that is already visible and otherwise does nothing.
// With show true the window is created if needed, brought to the front and filled shortly after by
// the timer.
void TChangeInfoForm::ShowChangeHistory(const QString& id, bool show) {
  TChangeInfoForm* w = theWindow();
  if (!w && !show) return;
  if (w && !w->isVisible() && !show) return;
  try {
    if (!w) {
      w = new TChangeInfoForm();
      theWindow() = w;
    }
    w->takeId(id);
    if (show) {
      // The view is emptied so that the previous request's report does not stand under the new
      // title. lastShown_ must be emptied with it, or Rebuild could find the text unchanged for
      // the same request and leave the view blank.
      w->richEdit_->clear();
      w->lastShown_.clear();
      w->show();
      w->raise();
      w->activateWindow();
      w->showTimer_.start();
    } else {
      w->Rebuild();
    }
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Show Change History"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
}

// The title stays "New Work Request" when the ID is not a number or the log has no such key. It is
// read only here, so a later Rebuild for a notice keeps the title found at this point.
void TChangeInfoForm::takeId(const QString& id) {
  id_ = id.trimmed();
  if (!tabLog_->Active()) tabLog_->Open();
  bool ok = false;
  const qint64 n = id_.toLongLong(&ok);
  title_ = QStringLiteral("New Work Request");
  if (ok && tabLog_->FindKey({engine::Value(static_cast<long long>(n))}))
    title_ = tabLog_->FieldByName(fieldName(QStringLiteral("_TITLE")))->AsString();
  setWindowTitle(QStringLiteral("Change History - ") + id_ + QLatin1Char(' ') + title_);
}

// The callbacks hold plain pointers to the log table and its rules, so the context must not
// outlive this window's tabLog_; Rebuild uses it at once. If the rules cannot be had, captions
// come back empty. A field that is unknown, or asked for while the log is closed, counts as text.
ChangeDecodeContext TChangeInfoForm::decodeContext() {
  ChangeDecodeContext ctx;
  db::TTable* log = tabLog_.get();
  TRules* rules = nullptr;
  try {
    rules = &ruleControl().RulesFor(*log);
  } catch (...) {
  }
  ctx.requestCaption = [rules](const QString& field) { return rules ? rules->LabelOf(field) : QString(); };
  ctx.requestFieldType = [log](const QString& field) {
    const db::TField* f = log->Active() ? log->FindField(field) : nullptr;
    if (!f) return ChangeValueType::Text;
    if (f->DataType() == engine::FieldType::Date) return ChangeValueType::Date;
    if (f->DataType() == engine::FieldType::DateTime) return ChangeValueType::DateTime;
    return ChangeValueType::Text;
  };
  return ctx;
}

// Returns false only when the change table cannot be opened, which also closes the window. True
// does not mean the report is fresh: it is also returned when the call was merely noted for later
// or when reading failed and the error was shown.
bool TChangeInfoForm::Rebuild() {
  if (building_) {
    rereadPending_ = true;
    return true;
  }
  building_ = true;
  // Clears building_ on every way out, early returns and exceptions included; if it stayed set,
  // each later Rebuild would only note itself as pending.
  struct Done {
    TChangeInfoForm* w;
    ~Done() { w->building_ = false; }
  } done{this};
  rereadPending_ = false;
  if (!tabChange_->Active() && !openTable(*tabChange_)) {
    close();
    return false;
  }
  ChangeHistory history;
  try {
    // Rows other workstations wrote since the last look are read too.
    tabChange_->Refresh();
    bool ok = false;
    const qint64 n = id_.toLongLong(&ok);
    // An ID that is not a number leaves the history empty, so the view is rendered blank.
    if (ok) history = decodeChangeHistory(readChangeRows(*tabChange_, n), decodeContext());
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Show Change History"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return true;
  }
  const QString text = changeHistoryText(history, id_, title_);
  // Rendering replaces the document and with it the selection, so an unchanged report is left
  // alone. The messages about bad entries sit inside the same condition and are not repeated by
  // each notice that changes nothing.
  if (text != lastShown_ || id_ != lastId_) {
    richEdit_->setUpdatesEnabled(false);
    renderChangeHistory(*richEdit_->document(), history, id_, title_);
    richEdit_->setUpdatesEnabled(true);
    lastShown_ = text;
    lastId_ = id_;
    for (const QString& bad : history.badEntries)
      ui::messageBox(QStringLiteral("Changes"), bad, ui::MsgIcon::Error, ui::OK);
  }
  // Queued rather than called, because building_ is still set until this function returns and a
  // direct call would only mark itself pending again. With the window as context, the call is
  // dropped if the window is destroyed first.
  if (rereadPending_) QTimer::singleShot(0, this, [this] { Rebuild(); });
  return true;
}

void TChangeInfoForm::Print() {
  auto* button = qobject_cast<QToolButton*>(findChild<QToolBar*>(QStringLiteral("ToolPanel"))
                                                ->widgetForAction(findChild<QAction*>(QStringLiteral("PrintButton"))));
  // Keeps the button looking pressed while the job runs; Up releases it on each return, also when
  // no printer is obtained.
  if (button) button->setDown(true);
  struct Up {
    QToolButton* b;
    ~Up() {
      if (b) b->setDown(false);
    }
  } up{button};
  // The job goes to the current target of the printing service without a
  // dialog, as the rich text's own print would; a PDF file target asks for
  // the file name.
  const QString job = windowTitle();
  QString error;
  std::unique_ptr<QPrinter> printer = ui::PrintService::instance().begin(job, this, false, &error);
  if (!printer) {
    // No printer and no error text ends the printing without a message.
    if (!error.isEmpty()) ui::messageBox(QStringLiteral("Print"), error, ui::MsgIcon::Error, ui::OK);
    return;
  }
  richEdit_->document()->print(printer.get());
}

// Notices of this type are consumed whatever their code; only the change-row code on a visible
// window has an effect.
bool TChangeInfoForm::event(QEvent* e) {
  if (e->type() == ui::WindowNoticeEvent::eventType()) {
    if (static_cast<ui::WindowNoticeEvent*>(e)->code() == kNoticeChangeRow && isVisible()) {
      // The change table is read again (after the build under way, if any).
      if (building_)
        rereadPending_ = true;
      else
        Rebuild();
    }
    return true;
  }
  return QMainWindow::event(e);
}

void TChangeInfoForm::closeEvent(QCloseEvent* e) {
  // A timer still running would call Rebuild after the close and open the change table again.
  showTimer_.stop();
  richEdit_->clear();
  lastShown_.clear();
  if (tabChange_->Active()) tabChange_->Close();
  QMainWindow::closeEvent(e);
}

}  // namespace kesta::client
