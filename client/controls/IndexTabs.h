#pragma once
// TIndexTabs: a narrow vertical bar of alphabet buttons, like the thumb
// index of an address book, shown beside a list. The first button stands
// for digits ("123"); the others share the 26 letters among as many buttons
// as fit in the bar's height. Clicking a button reports its index and its
// caption (OnButtonClick); the list then jumps to the first entry that
// begins with the caption's first letter.

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

namespace kesta::client {

class TIndexTabs : public QWidget {
  Q_OBJECT
 public:
  explicit TIndexTabs(QWidget* parent = nullptr);

  int ButtonGap() const { return buttonGap_; }
  void setButtonGap(int gap);        // clamped to 0 .. 16
  int BorderWidth() const { return borderWidth_; }
  void setBorderWidth(int width);    // clamped to 0 .. 16
  bool UpperCase() const { return upperCase_; }
  void setUpperCase(bool on);
  bool Flat() const { return flat_; }
  void setFlat(bool on);
  bool HotTrack() const { return hotTrack_; }
  void setHotTrack(bool on);
  QColor HotTrackColor() const { return hotTrackColor_; }
  void setHotTrackColor(const QColor& c);

  // (sender, index, caption): index 0 is "123", k >= 1 the k-th letter button.
  std::function<void(TIndexTabs&, int, const QString&)> OnButtonClick;

  // Layout as last computed (on every paint and size change).
  int ButtonCount();
  QString Caption(int index);
  QRect ButtonRect(int index);
  int Pressed() const { return pressed_; }
  int Hot() const { return hot_; }

  // The letters of letter button k (1 .. n) among n letter buttons, upper
  // case ("ABC").
  static QString GroupLetters(int n, int k);

  QSize sizeHint() const override { return {35, 100}; }

 signals:
  void buttonClicked(int index, const QString& caption);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void layoutButtons();
  int buttonAt(const QPoint& p) const;

  int buttonGap_ = 2;
  int borderWidth_ = 0;
  bool upperCase_ = false;
  bool flat_ = false;
  bool hotTrack_ = false;
  QColor hotTrackColor_ = Qt::blue;
  std::array<QRect, 27> rects_{};
  std::array<QString, 27> captions_{};
  std::array<bool, 27> highlighted_{};
  int count_ = 2;
  int pressed_ = -1;
  bool pressedInside_ = false;
  int hot_ = -1;
};

}  // namespace kesta::client
