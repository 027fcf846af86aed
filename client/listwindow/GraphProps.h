#pragma once
// TGraphProps: the chart properties dialog (caption "Chart Properties") with
// the pages "Type ", " Title ", "Labels " and "Background". Every change
// applies at once to its chart window, which draws again; the controls are
// filled from the window when the dialog is shown.

#include "client/data/ChartData.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace kesta::client {

class TChartForm;

class TGraphProps : public QDialog {
  Q_OBJECT
 public:
  explicit TGraphProps(TChartForm& form);

  // Fills the controls from the window's settings.
  void Fill();
  QTabWidget* Pages() const { return pages_; }
  // The "&% 3D" and "&Position" texts as typed (tests type into them).
  void Set3DPercentText(const QString& text);
  void SetPositionText(const QString& text);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void change(const std::function<void(TChartSettings&)>& edit);
  void enableControls();
  void chooseFont(bool title);
  void chooseColor(bool start);
  void paintColorButton(QPushButton* button, int colorValue);

  TChartForm& form_;
  bool filling_ = false;
  QTabWidget* pages_;
  QRadioButton* types_[5];
  QGroupBox* options_;
  QRadioButton* stacking_[4];
  QLabel* barStyleLabel_;
  QComboBox* barStyle_;
  QRadioButton* diagonal_;
  QRadioButton* stairs_;
  QCheckBox* showPoints_;
  QCheckBox* points3D_;
  QRadioButton* oval_;
  QRadioButton* circle_;
  QCheckBox* view3D_;
  QLineEdit* percent3D_;
  QCheckBox* showTitle_;
  QPushButton* titleFont_;
  QPlainTextEdit* titleText_;
  QCheckBox* showLabels_;
  QCheckBox* labelBorder_;
  QCheckBox* labelTrans_;
  QCheckBox* labelArrows_;
  QPushButton* labelFont_;
  QLineEdit* position_;
  QLabel* sample_;
  QCheckBox* showAxis_;
  QCheckBox* showFrame_;
  QCheckBox* horzLines_;
  QCheckBox* vertLines_;
  QCheckBox* gradient_;
  QPushButton* startColor_;
  QPushButton* endColor_;
  QRadioButton* fillFrom_[4];
};

}  // namespace kesta::client
