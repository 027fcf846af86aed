/*
 * Edits a chart's settings live from a tabbed dialog: the form that owns the chart holds the
 * state, and the controls mirror it. A user action goes through change(), which edits a copy of
 * the settings, hands it to the form and calls Fill() to load the controls again; the title text
 * goes straight to the form instead. Fill() raises filling_ while it writes to the controls, so
 * that the signals this causes are not taken for user edits. It ends with enableControls(), which
 * fits the controls to the chart type and the switches. Edits apply at once, so OK merely closes
 * the dialog.
 */
#include "client/listwindow/GraphProps.h"

#include "client/charts/ChartPicture.h"
#include "client/data/Crosstab.h"
#include "client/listwindow/ChartForm.h"
#include "client/preferences/WindowPlacement.h"
#include "platform/msg/MessageService.h"
#include "platform/ui/Help.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kesta::client {

namespace {

// The bar style entries in their order in the list, with their codes.
const QList<QPair<QString, int>>& barStyles() {
  // The position in the list differs from the stored code: "Rect. Gradient" is entry 1 but code 6,
  // and "Pyramid" is entry 2 but code 1. The code therefore travels as item data, and entries can
  // be reordered here without changing what a stored BarStyle means.
  static const QList<QPair<QString, int>> list{{QStringLiteral("Rectangle"), 0},     {QStringLiteral("Rect. Gradient"), 6},
                                               {QStringLiteral("Pyramid"), 1},       {QStringLiteral("Inverted Pyramid"), 2},
                                               {QStringLiteral("Cylinder"), 3},      {QStringLiteral("Ellipse"), 4},
                                               {QStringLiteral("Arrow"), 5}};
  return list;
}

// Must stay equal to the code of "Cylinder" in barStyles(); Set3DPercentText() uses it for the
// smallest depth of that style.
constexpr int kCylinder = 3;

// Sets the object name, by which findChild() and style sheets can reach the control, and returns
// the same pointer with its own type, so that creating, naming and storing fit in one expression.
template <typename T>
T* named(T* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

}  // namespace

// Builds the pages, connects the controls and loads them once. The form is both the Qt parent,
// which deletes the dialog, and the source of the settings, so the dialog keeps a reference to it
// and no settings of its own. Controls made without a parent get one when their layout or tab page
// takes them in.
TGraphProps::TGraphProps(TChartForm& form) : QDialog(&form), form_(form) {
  setObjectName(QStringLiteral("GraphProps"));
  setWindowTitle(QStringLiteral("Chart Properties"));
  setModal(true);
  auto* box = new QVBoxLayout(this);
  pages_ = named(new QTabWidget(this), QStringLiteral("Pages"));
  box->addWidget(pages_);

  // ---- Type --------------------------------------------------------------------------
  auto* typePage = new QWidget;
  auto* typeBox = new QHBoxLayout(typePage);
  auto* typeColumn = new QVBoxLayout;
  auto* typeGroup = new QButtonGroup(this);
  // The order is the ChartType code: the position becomes the button's id, the id is stored as the
  // type, and Fill() uses the type as index into types_. A new type has to keep the three in step.
  const QStringList typeNames{QStringLiteral("Area"), QStringLiteral("Bar"), QStringLiteral("Column"),
                              QStringLiteral("Line"), QStringLiteral("Pie")};
  for (int i = 0; i < 5; ++i) {
    // The object name comes from the caption, for example "AreaButton", so changing a caption also
    // changes the name the button is found by.
    types_[i] = named(new QRadioButton(typeNames[i]), typeNames[i] + QStringLiteral("Button"));
    typeGroup->addButton(types_[i], i);
    typeColumn->addWidget(types_[i]);
  }
  view3D_ = named(new QCheckBox(QStringLiteral("&3D")), QStringLiteral("View3D"));
  typeColumn->addWidget(view3D_);
  auto* percentRow = new QHBoxLayout;
  percentRow->addWidget(new QLabel(QStringLiteral("&% 3D")));
  percent3D_ = named(new QLineEdit, QStringLiteral("Percent3D"));
  percent3D_->setMaximumWidth(50);
  percentRow->addWidget(percent3D_);
  typeColumn->addLayout(percentRow);
  typeColumn->addStretch();
  typeBox->addLayout(typeColumn);
  options_ = named(new QGroupBox(QStringLiteral("Options")), QStringLiteral("Options"));
  auto* optionsBox = new QVBoxLayout(options_);
  auto* stackGroup = new QButtonGroup(this);
  const QStringList stackNames{QStringLiteral("&Front to Back"), QStringLiteral("Side &By Side"),
                               QStringLiteral("&Stacked"), QStringLiteral("Stacked &100%")};
  for (int i = 0; i < 4; ++i) {
    // The position is the Stacked code, as with the chart types; enableControls() also picks the
    // side by side button out of this array by its constant.
    stacking_[i] = named(new QRadioButton(stackNames[i]), QStringLiteral("Stacking%1").arg(i));
    stackGroup->addButton(stacking_[i], i);
    optionsBox->addWidget(stacking_[i]);
  }
  barStyleLabel_ = new QLabel(QStringLiteral("Bar S&tyle"));
  barStyle_ = named(new QComboBox, QStringLiteral("BarStyle"));
  // The code is kept as item data; the activated handler reads it back, and Fill() searches by it.
  for (const auto& [text, code] : barStyles()) barStyle_->addItem(text, code);
  barStyleLabel_->setBuddy(barStyle_);
  optionsBox->addWidget(barStyleLabel_);
  optionsBox->addWidget(barStyle_);
  // The stacking, line and pie buttons share one parent widget, and Qt makes radio buttons of one
  // parent exclude each other unless they are in groups. With a group for each set, choosing
  // "Stairs" leaves the stacking choice and the pie shape checked.
  auto* lineGroup = new QButtonGroup(this);
  diagonal_ = named(new QRadioButton(QStringLiteral("Diagonal Lines")), QStringLiteral("Diagonal"));
  stairs_ = named(new QRadioButton(QStringLiteral("Stairs")), QStringLiteral("Stairs"));
  lineGroup->addButton(diagonal_);
  lineGroup->addButton(stairs_);
  showPoints_ = named(new QCheckBox(QStringLiteral("Show Points")), QStringLiteral("ShowPoints"));
  points3D_ = named(new QCheckBox(QStringLiteral("3D Points")), QStringLiteral("Points3D"));
  auto* pieGroup = new QButtonGroup(this);
  oval_ = named(new QRadioButton(QStringLiteral("Oval")), QStringLiteral("Oval"));
  circle_ = named(new QRadioButton(QStringLiteral("Circle")), QStringLiteral("Circle"));
  pieGroup->addButton(oval_);
  pieGroup->addButton(circle_);
  // The options of the line and pie types go in the same column as the bar options;
  // enableControls() hides the ones that do not belong to the current type.
  for (QWidget* w : std::initializer_list<QWidget*>{diagonal_, stairs_, showPoints_, points3D_, oval_, circle_})
    optionsBox->addWidget(w);
  optionsBox->addStretch();
  typeBox->addWidget(options_, 1);
  pages_->addTab(typePage, QStringLiteral("Type "));

  // idClicked comes from user clicks and not from setChecked(), unlike the toggled signal of the
  // check boxes, which also fires while Fill() runs and is stopped by filling_ in change().
  connect(typeGroup, &QButtonGroup::idClicked, this, [this](int type) {
    change([type](TChartSettings& s) {
      s.ChartType = type;
      // An area chart cannot stand side by side, and enableControls() disables that button for it.
      // Switching a side by side column chart to Area therefore moves it to front to back in the
      // same edit, so that the form does not get the excluded pair.
      if (type == ctArea && s.Stacked == csSideBySide) s.Stacked = csFrontToBack;
    });
  });
  connect(stackGroup, &QButtonGroup::idClicked, this, [this](int i) { change([i](TChartSettings& s) { s.Stacked = i; }); });
  // activated is sent for a choice by the user, not for the setCurrentIndex() call in Fill().
  connect(barStyle_, &QComboBox::activated, this, [this](int index) {
    const int code = barStyle_->itemData(index).toInt();
    change([code](TChartSettings& s) { s.BarStyle = code; });
  });
  connect(diagonal_, &QRadioButton::clicked, this, [this] { change([](TChartSettings& s) { s.LineStairs = false; }); });
  connect(stairs_, &QRadioButton::clicked, this, [this] { change([](TChartSettings& s) { s.LineStairs = true; }); });
  connect(showPoints_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.LinePoints = on; }); });
  connect(points3D_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.Points3D = on; }); });
  connect(oval_, &QRadioButton::clicked, this, [this] { change([](TChartSettings& s) { s.PieCircle = false; }); });
  connect(circle_, &QRadioButton::clicked, this, [this] { change([](TChartSettings& s) { s.PieCircle = true; }); });
  connect(view3D_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.Chart3D = on; }); });
  // textEdited reports typing and not setText(), so the text written back by Fill() does not come
  // here again.
  connect(percent3D_, &QLineEdit::textEdited, this, [this](const QString& text) { Set3DPercentText(text); });

  // ---- Title -------------------------------------------------------------------------
  auto* titlePage = new QWidget;
  auto* titleBox = new QVBoxLayout(titlePage);
  auto* titleRow = new QHBoxLayout;
  showTitle_ = named(new QCheckBox(QStringLiteral("&Show Title")), QStringLiteral("ShowTitle"));
  titleFont_ = named(new QPushButton(QStringLiteral("Title &Font")), QStringLiteral("TitleFont"));
  titleRow->addWidget(showTitle_);
  titleRow->addStretch();
  titleRow->addWidget(titleFont_);
  titleBox->addLayout(titleRow);
  titleText_ = named(new QPlainTextEdit, QStringLiteral("TitleText"));
  titleBox->addWidget(titleText_);
  pages_->addTab(titlePage, QStringLiteral(" Title "));
  connect(showTitle_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.TitleVisible = on; }); });
  connect(titleFont_, &QPushButton::clicked, this, [this] { chooseFont(true); });
  // Goes to the form directly and without Fill(): reloading the text after each key would put the
  // cursor back to the start. The test of filling_ is needed here because setPlainText() in Fill()
  // also sends textChanged.
  connect(titleText_, &QPlainTextEdit::textChanged, this, [this] {
    if (!filling_) form_.SetTitleText(titleText_->toPlainText());
  });

  // ---- Labels ------------------------------------------------------------------------
  auto* labelPage = new QWidget;
  auto* labelBox = new QGridLayout(labelPage);
  showLabels_ = named(new QCheckBox(QStringLiteral("Show &Labels")), QStringLiteral("ShowLabels"));
  labelBorder_ = named(new QCheckBox(QStringLiteral("Show &Border")), QStringLiteral("LabelBorder"));
  labelTrans_ = named(new QCheckBox(QStringLiteral("&Transparent")), QStringLiteral("LabelTrans"));
  labelArrows_ = named(new QCheckBox(QStringLiteral("Show &Arrows")), QStringLiteral("LabelArrows"));
  labelFont_ = named(new QPushButton(QStringLiteral("Label &Font")), QStringLiteral("LabelFont"));
  position_ = named(new QLineEdit, QStringLiteral("Position"));
  sample_ = named(new QLabel(QStringLiteral("1234")), QStringLiteral("Sample"));
  labelBox->addWidget(showLabels_, 0, 0);
  labelBox->addWidget(labelBorder_, 1, 0);
  labelBox->addWidget(labelTrans_, 2, 0);
  labelBox->addWidget(labelArrows_, 3, 0);
  labelBox->addWidget(labelFont_, 0, 1);
  auto* positionLabel = new QLabel(QStringLiteral("&Position"));
  positionLabel->setBuddy(position_);
  labelBox->addWidget(positionLabel, 1, 1);
  labelBox->addWidget(position_, 1, 2);
  labelBox->addWidget(sample_, 2, 1);
  pages_->addTab(labelPage, QStringLiteral("Labels "));
  connect(showLabels_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.Markers = on; }); });
  connect(labelBorder_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.LabelBorder = on; }); });
  connect(labelTrans_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.LabelTrans = on; }); });
  connect(labelArrows_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.LabelArrow = on; }); });
  connect(labelFont_, &QPushButton::clicked, this, [this] { chooseFont(false); });
  connect(position_, &QLineEdit::textEdited, this, [this](const QString& text) { SetPositionText(text); });

  // ---- Background --------------------------------------------------------------------
  auto* backPage = new QWidget;
  auto* backBox = new QGridLayout(backPage);
  showAxis_ = named(new QCheckBox(QStringLiteral("Show &Axis")), QStringLiteral("ShowAxis"));
  showFrame_ = named(new QCheckBox(QStringLiteral("Show &Frame")), QStringLiteral("ShowFrame"));
  horzLines_ = named(new QCheckBox(QStringLiteral("&Horizontal Lines")), QStringLiteral("HorzLines"));
  vertLines_ = named(new QCheckBox(QStringLiteral("&Vertical Lines")), QStringLiteral("VertLines"));
  gradient_ = named(new QCheckBox(QStringLiteral("&Gradient")), QStringLiteral("Gradient"));
  startColor_ = named(new QPushButton(QStringLiteral("&Start Color")), QStringLiteral("StartColor"));
  endColor_ = named(new QPushButton(QStringLiteral("&End Color")), QStringLiteral("EndColor"));
  backBox->addWidget(showAxis_, 0, 0);
  backBox->addWidget(showFrame_, 1, 0);
  backBox->addWidget(horzLines_, 2, 0);
  backBox->addWidget(vertLines_, 3, 0);
  auto* gradientGroup = new QGroupBox;
  auto* gradientBox = new QVBoxLayout(gradientGroup);
  gradientBox->addWidget(gradient_);
  gradientBox->addWidget(startColor_);
  gradientBox->addWidget(endColor_);
  auto* fillGroup = named(new QGroupBox(QStringLiteral("Fill From")), QStringLiteral("FillFrom"));
  auto* fillBox = new QVBoxLayout(fillGroup);
  auto* fillButtons = new QButtonGroup(this);
  // The position is the GradientDirection code, so Bottom is 0 and Right is 3; Fill() uses the
  // code as index into fillFrom_.
  const QStringList fillNames{QStringLiteral("&Bottom"), QStringLiteral("&Top"), QStringLiteral("&Left"), QStringLiteral("&Right")};
  for (int i = 0; i < 4; ++i) {
    fillFrom_[i] = named(new QRadioButton(fillNames[i]), QStringLiteral("FillFrom%1").arg(i));
    fillButtons->addButton(fillFrom_[i], i);
    fillBox->addWidget(fillFrom_[i]);
  }
  gradientBox->addWidget(fillGroup);
  // Spans the four rows of check boxes in the first column.
  backBox->addWidget(gradientGroup, 0, 1, 4, 1);
  pages_->addTab(backPage, QStringLiteral("Background"));
  connect(showAxis_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.AxisVisible = on; }); });
  connect(showFrame_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.ShowFrame = on; }); });
  connect(horzLines_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.HorzLines = on; }); });
  connect(vertLines_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.VertLines = on; }); });
  connect(gradient_, &QCheckBox::toggled, this, [this](bool on) { change([on](TChartSettings& s) { s.Gradient = on; }); });
  connect(startColor_, &QPushButton::clicked, this, [this] { chooseColor(true); });
  connect(endColor_, &QPushButton::clicked, this, [this] { chooseColor(false); });
  connect(fillButtons, &QButtonGroup::idClicked, this,
          [this](int i) { change([i](TChartSettings& s) { s.GradientDirection = i; }); });

  // ---- buttons -----------------------------------------------------------------------
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = named(new QPushButton(QStringLiteral("OK")), QStringLiteral("OKButton"));
  auto* help = named(new QPushButton(QStringLiteral("Help")), QStringLiteral("HelpButton"));
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(help);
  box->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // The help topic follows the open tab: Type asks for 8300, Title 8301, Labels 8302 and
  // Background 8303. Moving or inserting a tab shifts these numbers.
  connect(help, &QPushButton::clicked, this, [this] { ui::openHelp(8300 + pages_->currentIndex()); });
  // Has to come last, since Fill() and enableControls() touch the controls of all four pages.
  Fill();
}

// The dialog object can be shown again after it was closed, so each showing starts on the Type
// page and reads the form's settings afresh, in case they changed in the meantime.
void TGraphProps::showEvent(QShowEvent* e) {
  pages_->setCurrentIndex(0);
  Fill();
  QDialog::showEvent(e);
}

// Copies the form's settings into the controls and then adjusts which of them are visible and
// enabled. It writes nothing back to the form, so it can be called whenever the two may differ.
void TGraphProps::Fill() {
  // Holds until the end of the method: change(), the text handlers and the title handler return at
  // once while it is set. An early return added in between would leave it set, and later edits
  // would be ignored.
  filling_ = true;
  const TChartSettings& s = form_.Settings();
  // Clamping keeps an out-of-range code from indexing past the array: a stored 7 checks button 4,
  // a -1 checks button 0. The stored value itself stays as it is.
  types_[std::clamp(s.ChartType, 0, 4)]->setChecked(true);
  stacking_[std::clamp(s.Stacked, 0, 3)]->setChecked(true);
  // Looks for the entry by its code, not its position: code 6 selects entry 1. With a code that is
  // not in the list the selection stays where it was.
  for (int i = 0; i < barStyle_->count(); ++i)
    if (barStyle_->itemData(i).toInt() == s.BarStyle) barStyle_->setCurrentIndex(i);
  (s.LineStairs ? stairs_ : diagonal_)->setChecked(true);
  showPoints_->setChecked(s.LinePoints);
  points3D_->setChecked(s.Points3D);
  (s.PieCircle ? circle_ : oval_)->setChecked(true);
  view3D_->setChecked(s.Chart3D);
  percent3D_->setText(QString::number(s.Percent3D));
  showTitle_->setChecked(s.TitleVisible);
  titleText_->setPlainText(form_.Crosstab().TitleLines.join(QLatin1Char('\n')));
  showLabels_->setChecked(s.Markers);
  labelBorder_->setChecked(s.LabelBorder);
  labelTrans_->setChecked(s.LabelTrans);
  labelArrows_->setChecked(s.LabelArrow);
  position_->setText(QString::number(s.LabelPosition));
  // The sample shows the label font as stored, so it follows chooseFont() through the refill that
  // ends each change.
  sample_->setFont(chartFont(s.Label));
  showAxis_->setChecked(s.AxisVisible);
  showFrame_->setChecked(s.ShowFrame);
  horzLines_->setChecked(s.HorzLines);
  vertLines_->setChecked(s.VertLines);
  gradient_->setChecked(s.Gradient);
  fillFrom_[std::clamp(s.GradientDirection, 0, 3)]->setChecked(true);
  paintColorButton(startColor_, s.GradientStart);
  paintColorButton(endColor_, s.GradientEnd);
  enableControls();
  filling_ = false;
}

// The common path of the edits: the callback alters one or two fields of a full copy, and the form
// receives the whole set, so the other settings keep their values. The refill afterwards shows
// what the form now holds, including side effects such as a changed stacking, and updates the
// enabling.
void TGraphProps::change(const std::function<void(TChartSettings&)>& edit) {
  if (filling_) return;
  TChartSettings s = form_.Settings();
  edit(s);
  form_.ApplySettings(s);
  Fill();
}

// Hides the options that belong to another chart type and disables those that exist but have no
// effect at present. Checked states and stored values are not touched, so a choice is still there
// when its control returns.
void TGraphProps::enableControls() {
  const TChartSettings& s = form_.Settings();
  const int type = s.ChartType;
  const bool stackable = type == ctArea || type == ctBar || type == ctColumn;
  const bool bars = type == ctBar || type == ctColumn;
  for (QRadioButton* b : stacking_) b->setVisible(stackable);
  stacking_[csSideBySide]->setEnabled(type != ctArea);
  barStyleLabel_->setVisible(bars);
  barStyle_->setVisible(bars);
  for (QWidget* w : std::initializer_list<QWidget*>{diagonal_, stairs_, showPoints_, points3D_})
    w->setVisible(type == ctLine);
  // Needs both switches: 3D points make sense when points are drawn and the chart itself is 3D.
  points3D_->setEnabled(s.Chart3D && s.LinePoints);
  oval_->setVisible(type == ctPie);
  circle_->setVisible(type == ctPie);
  percent3D_->setEnabled(s.Chart3D);
  for (QWidget* w : std::initializer_list<QWidget*>{labelBorder_, labelTrans_, labelArrows_, labelFont_, position_})
    w->setEnabled(s.Markers);
  // A pie has no axes, so the axis, frame and grid line switches are off for it; for other types
  // the grid lines also need the axis to be visible.
  const bool pie = type == ctPie;
  showAxis_->setEnabled(!pie);
  showFrame_->setEnabled(!pie);
  horzLines_->setEnabled(!pie && s.AxisVisible);
  vertLines_->setEnabled(!pie && s.AxisVisible);
  startColor_->setEnabled(s.Gradient);
  endColor_->setEnabled(s.Gradient);
  for (QRadioButton* b : fillFrom_) b->setEnabled(s.Gradient);
}

// Handles typing in the depth field, and also text passed in by a caller, which is first put into
// the field. Accepted values are 1 to 100. Empty or non-numeric text and values below 1 are
// ignored without a message, since the user may still be typing; above 100 a message appears. In
// these cases the setting keeps its last accepted value: typing 150 stores 1, then 15, and then
// reports the error.
void TGraphProps::Set3DPercentText(const QString& text) {
  if (filling_) return;
  if (percent3D_->text() != text) percent3D_->setText(text);
  bool ok = false;
  int value = text.trimmed().toInt(&ok);
  if (!ok) return;
  if (value > 100) {
    ui::messageBox(QStringLiteral("Invalid Value"), QStringLiteral("Invalid Value"), ui::MsgIcon::Error, ui::OK);
    return;
  }
  if (value < 1) return;
  const TChartSettings& s = form_.Settings();
  // Cylinders in a bar or column chart get a depth of at least 5: an entry of 3 is stored as 5,
  // and the refill shows 5 in the field. Other styles and types keep the 3.
  if (value < 5 && s.BarStyle == kCylinder && (s.ChartType == ctBar || s.ChartType == ctColumn)) value = 5;
  change([value](TChartSettings& st) { st.Percent3D = value; });
}

// Works like Set3DPercentText(), for whole numbers from -50 to 50.
void TGraphProps::SetPositionText(const QString& text) {
  if (filling_) return;
  if (position_->text() != text) position_->setText(text);
  const QString t = text.trimmed();
  bool ok = false;
  const int value = t.toInt(&ok);
  if (!ok || value < -50 || value > 50) {
    // An empty field and a lone minus sign are steps on the way to a number such as -20, so they
    // raise no message. Other text that fails, such as 60 or "x", does, and the stored position
    // stays.
    if (!t.isEmpty() && t != QLatin1String("-"))
      ui::messageBox(QStringLiteral("Invalid Value"), QStringLiteral("Invalid Value"), ui::MsgIcon::Error, ui::OK);
    return;
  }
  // Skipping an equal value avoids a needless refill, which would rewrite the text: with 5 stored,
  // a typed "05" stays as it is.
  if (value != form_.Settings().LabelPosition) change([value](TChartSettings& s) { s.LabelPosition = value; });
}

// Edits the title font or the label font, depending on the flag. Cancelling leaves the settings
// alone.
void TGraphProps::chooseFont(bool title) {
  const TChartFont current = title ? form_.Settings().Title : form_.Settings().Label;
  QFontDialog dialog(chartFont(current), this);
  dialog.setOption(QFontDialog::ScalableFonts);
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return;
  const QFont f = dialog.selectedFont();
  // The font dialog offers no colour, so the current one is carried over. pointSize() is -1 for a
  // font sized in pixels, and 8 is then used in its place.
  TChartFont chosen{f.family(), current.color, f.pointSize() > 0 ? f.pointSize() : 8, f.bold(), f.italic()};
  change([title, chosen](TChartSettings& s) { (title ? s.Title : s.Label) = chosen; });
}

// Picks the start or end colour of the background gradient. The settings hold colours as integers,
// so the value is converted to a QColor for the dialog and back afterwards.
void TGraphProps::chooseColor(bool start) {
  const int current = start ? form_.Settings().GradientStart : form_.Settings().GradientEnd;
  const QColor c = QColorDialog::getColor(colorFromValue(current), this, QString(), QColorDialog::DontUseNativeDialog);
  // getColor() returns an invalid colour when the user cancels.
  if (!c.isValid()) return;
  const int value = colorValue(c);
  change([start, value](TChartSettings& s) { (start ? s.GradientStart : s.GradientEnd) = value; });
}

// Gives the button a 16 by 16 swatch of the colour as its icon; Fill() calls it again after each
// change.
void TGraphProps::paintColorButton(QPushButton* button, int value) {
  QPixmap square(16, 16);
  square.fill(colorFromValue(value));
  QPainter p(&square);
  p.setPen(Qt::black);
  // The outline of drawRect() reaches one pixel beyond the given width and height, so 15 puts the
  // border on the last row and column, pixel 15, of the 16.
  p.drawRect(0, 0, 15, 15);
  // Painting has to end before the pixmap is copied into the icon.
  p.end();
  button->setIcon(QIcon(square));
}

}  // namespace kesta::client
