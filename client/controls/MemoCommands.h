#pragma once
// The commands of a memo window (a window that shows one memo field large):
// the "&Memo" menu and the tool bar with Cut, Copy, Paste, Save (F2),
// Print, Close, Font... and Bold Font, acting on the window's memo.

#include <functional>

class QMainWindow;
class QPlainTextEdit;

namespace kesta::client {

void addMemoCommands(QMainWindow& window, QPlainTextEdit& memo, std::function<void()> save,
                     std::function<void()> print);

}  // namespace kesta::client
