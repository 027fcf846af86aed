#pragma once
// The tab style of the main window and the "Tab Display Settings" dialog.
// Styles: 0 tabs at the top (the default), 1 left, 2 right, 3 bottom,
// 4 buttons at the top. "Multiple Lines" and "Wide Tabs" apply to side and
// button tabs: labels wrap at blanks and the tabs are twice the text height
// plus 6 pixels high (else the text height plus 6); wide tabs are 10 instead
// of 5 widths of "W", plus 4 pixels. Top and bottom tabs size to their
// labels. The choices are kept in the user registry section "Tabs.Style"
// as "Style", "Lines" and "Wide".

#include <QDialog>
#include <QTabBar>
#include <functional>

class QCheckBox;
class QPushButton;
class QToolButton;

namespace kesta {
class TIniMemo;
}

namespace kesta::client {

enum TabStyleKind { TabsTop = 0, TabsLeft = 1, TabsRight = 2, TabsBottom = 3, TabsButtons = 4 };

struct TabStyle {
  int style = TabsTop;
  bool lines = false;
  bool wide = false;
  bool operator==(const TabStyle&) const = default;
  // Multiple lines and wide tabs mean something for side and button tabs.
  static bool sizedStyle(int style) { return style == TabsLeft || style == TabsRight || style == TabsButtons; }
};

TabStyle readTabStyle(TIniMemo& registry);
void writeTabStyle(TIniMemo& registry, const TabStyle& style);

// The text a tab shows for a label: a blank before and after; with multiple
// lines on a side or button tab, every blank of the label breaks the line.
QString tabCaption(const QString& label, const TabStyle& style);

// A tab bar that draws the tab styles.
class TZephTabBar : public QTabBar {
  Q_OBJECT
 public:
  explicit TZephTabBar(QWidget* parent = nullptr);
  void setTabStyle(const TabStyle& style);
  const TabStyle& tabStyle() const { return style_; }
  // Sets the tab's text from its label (see tabCaption).
  void setTabLabel(int index, const QString& label);

 protected:
  QSize tabSizeHint(int index) const override;

 private:
  TabStyle style_;
};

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
