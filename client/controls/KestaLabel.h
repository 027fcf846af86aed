#pragma once
// TKestaLabel: the label that names a data control. A click on it focuses
// its control; for a data check box the click also toggles the box's field
// (putting the record into edit state). The text is drawn with an end
// ellipsis when it does not fit and ShowElipsis is set, embossed when the
// label is disabled, and an empty caption is drawn as one blank.

#include <QLabel>
#include <QPointer>
#include <functional>

namespace kesta::client {

class TKestaLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TKestaLabel(QWidget* parent = nullptr);
  TKestaLabel(const QString& text, QWidget* parent = nullptr);

  QWidget* control() const { return control_; }
  // Makes `control` the labelled control (also the label's buddy, so that
  // the caption's "&" mnemonic focuses it).
  void setControl(QWidget* control);

  bool showElipsis() const { return showElipsis_; }
  void setShowElipsis(bool on);

  // The required mark of the field rules: on, the caption gets a leading
  // "*" (once) and the label turns maroon; off, a leading "*" is removed and
  // the label is black again.
  void setRequiredMark(bool on);
  bool requiredMark() const { return required_; }

  // Runs after the click has focused the control.
  std::function<void()> OnClick;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QWidget> control_;
  bool showElipsis_ = false;
  bool required_ = false;
};

}  // namespace kesta::client
