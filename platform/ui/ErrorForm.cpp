/*
 * Builds a fixed-size dialog for an error message or a three-way question. The constructor creates
 * the widgets, measures the buttons and the check box, has errorFormMetrics work out the
 * rectangles and then places everything by them. layoutText serves both the measuring and the
 * painting of the text, so a change to wrapping or tabs affects both alike. Closing the form
 * stores a button in result_, which answer then returns with the state of the check box.
 */
#include "platform/ui/ErrorForm.h"

#include "platform/ui/Help.h"
#include "platform/ui/ScreenPlace.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

namespace kesta::ui {

namespace {

constexpr int kTextLeft = 60;
constexpr int kTextTop = 15;
constexpr int kTextRightMargin = 10;
constexpr int kGap = 10;
constexpr int kPictureLeft = 15;
constexpr int kPictureSize = 32;
constexpr int kButtonMinWidth = 75;
constexpr int kButtonMinHeight = 25;
constexpr int kButtonSpacing = 8;

// Lays the text out as the form draws it; returns its height.
qreal layoutText(QTextLayout& layout, const QFont& font, const QString& text, int width) {
  QString t = text;
  // QTextLayout handles a single paragraph and does not break at a newline character; the line
  // separator makes it start a new line.
  t.replace(u'\n', QChar::LineSeparator);
  layout.setText(t);
  layout.setFont(font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTabStopDistance(QFontMetricsF(font).horizontalAdvance(u'x') * 8);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width has to be set before the height is read: setting it is what fills the line with
    // text.
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

// The message text, drawn word-wrapped with tabs expanded and without
// mnemonics.
class MessageTextView : public QWidget {
 public:
  MessageTextView(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setObjectName(QStringLiteral("MessageText"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QTextLayout layout;
    layoutText(layout, font(), text_, width());
    painter.setPen(palette().color(QPalette::WindowText));
    layout.draw(&painter, QPointF(0, 0));
  }

 private:
  QString text_;
};

}  // namespace

int errorFormWidth(const MessageRequest& request) {
  // Without Help the question has a row of three buttons and gets the narrower form. The error
  // form has the full width whatever buttons the request names.
  if (request.kind == MsgKind::ThreeWay && !(request.buttons & Help)) return 380;
  return 440;
}

int errorFormTextHeight(const QFont& font, const QString& shownText, int width) {
  QTextLayout layout;
  // Rounded up, so that a fractional height does not cut off the last line.
  return static_cast<int>(std::ceil(layoutText(layout, font, shownText, width)));
}

// Stacks the parts from the top down: text, one empty line of the font plus a gap, the check box
// if it has a height, then the buttons. With a text 40 high, a font height of 16, no check box and
// buttons of 25, the buttons start at 15 + 40 + 16 + 10 = 81 and the form is 81 + 25 + 10 = 116
// high. A check box of 20 moves both down by 30.
ErrorFormMetrics errorFormMetrics(const QFont& font, const QString& shownText, int width,
                                  int buttonHeight, int checkBoxHeight) {
  ErrorFormMetrics m;
  m.width = width;
  m.pictureRect = QRect(kPictureLeft, kTextTop, kPictureSize, kPictureSize);
  const int textWidth = width - kTextLeft - kTextRightMargin;
  m.textRect = QRect(kTextLeft, kTextTop, textWidth,
                     errorFormTextHeight(font, shownText, textWidth));
  // QRect::bottom() is the last row inside the rectangle, hence the + 1.
  int y = m.textRect.bottom() + 1 + QFontMetrics(font).height() + kGap;
  if (checkBoxHeight > 0) {
    m.checkRect = QRect(kTextLeft, y, textWidth, checkBoxHeight);
    y += checkBoxHeight + kGap;
  }
  m.buttonTop = y;
  m.buttonHeight = buttonHeight;
  m.height = y + buttonHeight + kGap;
  return m;
}

TErrorForm::TErrorForm(const MessageRequest& request, QWidget* parent)
    : QDialog(parent), request_(request), text_(displayText(request.text)) {
  setObjectName(QStringLiteral("ErrorForm"));
  setWindowTitle(request.caption);
  const bool question = request.kind == MsgKind::ThreeWay;
  // The answer as long as neither a button nor reject has set one.
  result_ = question ? Cancel : OK;

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("Picture"));
  picture->setPixmap(style()
                         ->standardIcon(question ? QStyle::SP_MessageBoxQuestion
                                                 : QStyle::SP_MessageBoxCritical)
                         .pixmap(kPictureSize, kPictureSize));

  auto* textView = new MessageTextView(text_, this);

  struct ButtonPlan {
    MsgButton button;
    QString caption;
    const char* name;
  };
  QList<ButtonPlan> plan;
  if (question) {
    plan = {{Yes, request.yesCaption.isEmpty() ? QStringLiteral("Yes") : request.yesCaption,
             "YesButton"},
            {No, request.noCaption.isEmpty() ? QStringLiteral("No") : request.noCaption,
             "NoButton"},
            {Cancel, QStringLiteral("Cancel"), "CancelButton"}};
    if (request.buttons & Help) plan.append({Help, QStringLiteral("Help"), "HelpButton"});
  } else {
    // The error form has these two buttons regardless of request.buttons.
    plan = {{OK, QStringLiteral("OK"), "OKButton"}, {Help, QStringLiteral("Help"), "HelpButton"}};
  }

  int buttonHeight = kButtonMinHeight;
  int rowWidth = 0;
  for (const ButtonPlan& s : plan) {
    auto* b = new QPushButton(s.caption, this);
    b->setObjectName(QLatin1String(s.name));
    b->setAutoDefault(true);
    const QSize hint = b->sizeHint();
    // The width is final here, but the height stays 0 until the loop has found the tallest button;
    // the row is placed with that common height further down.
    b->resize(std::max(kButtonMinWidth, hint.width()), 0);
    buttonHeight = std::max(buttonHeight, hint.height());
    rowWidth += b->width();
    buttons_.append({s.button, b});
    const MsgButton which = s.button;
    // Help leaves the form open and result_ as it was; the other buttons end the dialog through
    // finish.
    if (which == Help)
      connect(b, &QPushButton::clicked, this, [this] { openHelp(request_.helpContext); });
    else
      connect(b, &QPushButton::clicked, this, [this, which] { finish(which); });
  }
  // Spacing lies only between buttons. Three buttons of 75 make 225 + 16 = 241, so on a form 380
  // wide the row starts at (380 - 241) / 2 = 69 and the second button at 152.
  rowWidth += kButtonSpacing * (int(buttons_.size()) - 1);
  // The first button of the plan is the default: Yes on the question, OK on the error form.
  buttons_.first().second->setDefault(true);

  int checkHeight = 0;
  if (question && !request.checkCaption.isEmpty()) {
    check_ = new QCheckBox(request.checkCaption, this);
    check_->setObjectName(QStringLiteral("CheckBox"));
    check_->setChecked(request.checked);
    checkHeight = check_->sizeHint().height();
  }

  metrics_ = errorFormMetrics(font(), text_, errorFormWidth(request), buttonHeight, checkHeight);
  picture->setGeometry(metrics_.pictureRect);
  textView->setGeometry(metrics_.textRect);
  if (check_) check_->setGeometry(metrics_.checkRect);
  int x = (metrics_.width - rowWidth) / 2;
  for (const auto& [which, b] : buttons_) {
    b->setGeometry(x, metrics_.buttonTop, b->width(), buttonHeight);
    x += b->width() + kButtonSpacing;
  }
  setFixedSize(metrics_.width, metrics_.height);

  // Centred on the screen.
  QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    QRect place = frameRect(*this);
    place.moveCenter(screen->availableGeometry().center());
    placeWindow(*this, place, screen);
  }
}

MessageAnswer TErrorForm::answer() const {
  MessageAnswer a;
  a.button = result_;
  // Without a check box the caller gets back the value it passed in.
  a.checked = check_ ? check_->isChecked() : request_.checked;
  return a;
}

// Null when the form has no such button, for example Yes on the error form.
QPushButton* TErrorForm::button(MsgButton b) const {
  for (const auto& [which, button] : buttons_)
    if (which == b) return button;
  return nullptr;
}

// No and Cancel end in accept() too, so the return value of exec() does not tell the buttons
// apart; answer does. result_ is set first so that it is already right when accept() emits its
// signals.
void TErrorForm::finish(MsgButton b) {
  result_ = b;
  accept();
}

void TErrorForm::reject() {
  // Escape and the window's close button: OK on the error form, Cancel on
  // the three-way question.
  result_ = request_.kind == MsgKind::ThreeWay ? Cancel : OK;
  QDialog::reject();
}

}  // namespace kesta::ui
