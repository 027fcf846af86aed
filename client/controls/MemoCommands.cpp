/*
 * Equips a main window with one set of actions that its menu and its tool bar share, so a
 * shortcut, a menu entry and a button all run the same handler. Editing and font commands go
 * straight to the memo, closing goes to the window, and saving and printing are left to the
 * caller's functions.
 */
#include "client/controls/MemoCommands.h"

#include "client/controls/ZephForm.h"
#include "platform/ui/FontChoice.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolBar>

namespace kesta::client {

void addMemoCommands(QMainWindow& window, QPlainTextEdit& memo, std::function<void()> save,
                     std::function<void()> print) {
  auto* bar = window.addToolBar(QStringLiteral("Tools"));
  bar->setObjectName(QStringLiteral("ToolBar"));
  QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&Memo"));
  auto add = [&](const QString& text, const QString& name, const QString& hint, const QKeySequence& key,
                 std::function<void()> run) {
    // The window owns the action and is also the connection's context, so both end with it.
    auto* a = new QAction(text, &window);
    a->setObjectName(name);
    if (!hint.isEmpty()) TZephForm::setHint(a, hint);
    if (!key.isEmpty()) a->setShortcut(key);
    QObject::connect(a, &QAction::triggered, &window, std::move(run));
    menu->addAction(a);
    bar->addAction(a);
  };
  // The handlers run long after this function has returned, so they capture plain pointers; the
  // memo must exist as long as its actions can fire.
  QPlainTextEdit* m = &memo;
  QMainWindow* w = &window;
  add(QStringLiteral("Cu&t"), QStringLiteral("Cut1"), QString(), QKeySequence::Cut, [m] { m->cut(); });
  add(QStringLiteral("&Copy"), QStringLiteral("Copy1"), QString(), QKeySequence::Copy, [m] { m->copy(); });
  add(QStringLiteral("&Paste"), QStringLiteral("Paste1"), QString(), QKeySequence::Paste, [m] { m->paste(); });
  add(QStringLiteral("&Save"), QStringLiteral("Save1"), QStringLiteral("Save|Saves changes to this record"),
      QKeySequence(Qt::Key_F2), std::move(save));
  // Both functions must hold something callable, as they are run without a test.
  add(QStringLiteral("&Print"), QStringLiteral("Print1"), QStringLiteral("Print|Prints the memo text"), QKeySequence(),
      std::move(print));
  add(QStringLiteral("C&lose"), QStringLiteral("Close1"), QString(), QKeySequence(), [w] { w->close(); });
  add(QStringLiteral("&Font..."), QStringLiteral("Font1"), QString(), QKeySequence(), [w, m] {
    if (const auto font = ui::chooseFont(w, m->font())) m->setFont(*font);
  });
  add(QStringLiteral("&Bold Font"), QStringLiteral("BoldFont1"), QString(), QKeySequence(), [m] {
    QFont f = m->font();
    f.setBold(!f.bold());
    m->setFont(f);
  });
}

}  // namespace kesta::client
