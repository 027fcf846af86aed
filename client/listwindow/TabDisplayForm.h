#pragma once
// The "Tab Display Settings" dialog of the main window and where its choice
// is kept: the user registry section "Tabs.Style" with "Style", "Lines" and
// "Wide". The styles themselves and the tab bar that draws them are in
// client/controls/TabBar.h.

#include "client/controls/TabBar.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;
class QToolButton;

namespace kesta {
class TIniMemo;
}

namespace kesta::client {

TabStyle readTabStyle(TIniMemo& registry);
void writeTabStyle(TIniMemo& registry, const TabStyle& style);

class TTabDisplayForm : public QDialog {
  Q_OBJECT
 public:
  TTabDisplayForm(const TabStyle& style, QWidget* parent = nullptr);
  TabStyle style() const { return style_; }
  static constexpr int HelpContext = 604;

  QToolButton* StyleButtons[5];  // Top, Left, Right, Bottom, Buttons
  QCheckBox* LinesCheck;
  QCheckBox* WideCheck;
  QPushButton* OKButton;

 signals:
  // Every choice is applied at once.
  void styleChanged(const kesta::client::TabStyle& style);

 private:
  void changed();
  TabStyle style_;
};

// Runs the dialog in place of its modal loop (tests). Returns the previous runner.
using TabDisplayFormRunner = std::function<int(TTabDisplayForm&)>;
TabDisplayFormRunner setTabDisplayFormRunner(TabDisplayFormRunner runner);

// "&Tab Display...": shows the dialog; `apply` is called for every change.
// Returns the style chosen.
TabStyle showTabDisplay(const TabStyle& style, const std::function<void(const TabStyle&)>& apply,
                        QWidget* parent = nullptr);

}  // namespace kesta::client
