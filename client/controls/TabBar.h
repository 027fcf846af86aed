#pragma once
// TZephTabBar: the tab bar of the client's windows, and the tab styles it
// draws. Styles: 0 tabs at the top (the default), 1 left, 2 right, 3 bottom,
// 4 buttons at the top. "Multiple Lines" and "Wide Tabs" apply to side and
// button tabs: labels wrap at blanks and the tabs are twice the text height
// plus 6 pixels high (else the text height plus 6); wide tabs are 10 instead
// of 5 widths of "W", plus 4 pixels. Top and bottom tabs size to their
// labels.

#include <QTabBar>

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

}  // namespace kesta::client
