/*
 * Shows the help text of one field in a read-only memo, in a window that belongs to the window
 * asking for it. showFor() finds or makes that window through of(), settles the label and has
 * ShowUsageNotes() read the text from the rules table. Placement and memo font are restored on
 * construction and saved on closing under one shared name.
 */
#include "client/controls/NotesForm.h"

#include "client/preferences/WindowPlacement.h"
#include "client/startup/AppState.h"
#include "platform/base/QtError.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/Trace.h"
#include "platform/ui/FontChoice.h"

#include <QAction>
#include <QCloseEvent>
#include <QPlainTextEdit>

#include <functional>

namespace kesta::client {

TNotesForm::TNotesForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("NotesForm"));
  setWindowTitle(QStringLiteral("Notes"));
  setWindowFlag(Qt::Window, true);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(QStringLiteral("NotesMemo"));
  memo_->setReadOnly(true);
  // With this policy the actions added to the memo form its context menu, in place of the standard
  // editing menu.
  memo_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto action = [this](const QString& text, const QString& name, std::function<void(QAction*)> run, bool checkable = false) {
    auto* a = new QAction(text, memo_);
    a->setObjectName(name);
    a->setCheckable(checkable);
    // The action is handed to its own handler so that a checkable one can read its new state.
    connect(a, &QAction::triggered, this, [a, run = std::move(run)] { run(a); });
    memo_->addAction(a);
  };
  action(QStringLiteral("&Font..."), QStringLiteral("Font1"), [this](QAction*) {
    if (const auto font = ui::chooseFont(this, memo_->font())) memo_->setFont(*font);
  });
  action(QStringLiteral("&Bold Font"), QStringLiteral("BoldFont1"), [this](QAction*) {
    QFont f = memo_->font();
    f.setBold(!f.bold());
    memo_->setFont(f);
  });
  action(QStringLiteral("&Stay on Top"), QStringLiteral("StayOnTop1"), [this](QAction* a) {
    setWindowFlag(Qt::WindowStaysOnTopHint, a->isChecked());
    // Changing a window flag hides a visible window in Qt, so it has to be shown again.
    show();
  }, true);
  action(QStringLiteral("&Close"), QStringLiteral("Close1"), [this](QAction*) { close(); });
  setCentralWidget(memo_);
  resize(300, 200);
  // Comes after the default size, so that a restored placement has the last word.
  restorePlacement(*this, QStringLiteral("NotesView"));
  readControlFont(QStringLiteral("NotesView"), *memo_);
}

TNotesForm::~TNotesForm() = default;

void TNotesForm::closeEvent(QCloseEvent* e) {
  savePlacement(*this, QStringLiteral("NotesView"));
  saveControlFont(QStringLiteral("NotesView"), *memo_);
  QMainWindow::closeEvent(e);
}

void TNotesForm::ShowUsageNotes(const QString& table, const QString& field, const QString& label) {
  QString help;
  try {
    db::TTable rules;
    rules.DatabaseName = app().logAlias;
    rules.TableName = QStringLiteral("Rules");
    rules.ReadOnly = true;
    rules.AutoCalcFields = false;
    rules.Open();
    const engine::Value t(table.toUpper().toStdString());
    // The table name is searched in upper case; the field name first in upper case, then as given:
    // for "Name", "NAME" and then "Name".
    if (rules.FindKey({t, engine::Value(field.toUpper().toStdString())}) ||
        rules.FindKey({t, engine::Value(field.toStdString())}))
      help = rules.FieldByName(QStringLiteral("Help"))->AsString();
  } catch (const std::exception& e) {
    // A failed read is only traced; help stays empty and the window opens blank.
    ui::trace(QStringLiteral("Usage Notes"), errorText(e));
  }
  memo_->setPlainText(help);
  setWindowTitle(label + QStringLiteral(" Usage Notes"));
  if (!isVisible()) show();
}

TNotesForm* TNotesForm::of(QWidget* window) {
  if (!window) return nullptr;
  // Searching direct children only keeps the notes window of a nested window from being taken for
  // this one.
  if (auto* w = window->findChild<TNotesForm*>(QString(), Qt::FindDirectChildrenOnly)) return w;
  return new TNotesForm(window);
}

TNotesForm* TNotesForm::showFor(QWidget* window, const QString& table, const QString& field, const QString& label) {
  TNotesForm* w = of(window);
  if (!w) return nullptr;
  QString shown = label;
  // With no label given, "_Name" is shown as "Name".
  if (shown.isEmpty()) shown = field.startsWith(QLatin1Char('_')) ? field.mid(1) : field;
  w->ShowUsageNotes(table, field, shown);
  w->show();
  w->raise();
  return w;
}

}  // namespace kesta::client
