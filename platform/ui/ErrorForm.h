#pragma once
// TErrorForm: the error form and, with the question picture and three
// buttons, the three-way question.

#include "platform/msg/MessageService.h"

#include <QDialog>
#include <QFont>
#include <QRect>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kesta::ui {

// Where everything of the form goes, in client coordinates.
struct ErrorFormMetrics {
  int width = 0;
  QRect pictureRect;
  QRect textRect;   // from (60, 15) to 10 pixels from the right edge
  QRect checkRect;  // empty without a check box
  int buttonTop = 0;
  int buttonHeight = 0;
  int height = 0;   // client height
};

// 440 pixels for the error form and for a three-way question with Help,
// 380 for one without.
int errorFormWidth(const MessageRequest& request);

// Height of the text laid out as the form draws it: word-wrapped to the
// width (a word longer than the width is broken), tabs expanded, "&" shown
// as it is.
int errorFormTextHeight(const QFont& font, const QString& shownText, int width);

// The layout for a text (as displayed, see displayText()) in a font: the text,
// then one blank line of the font, 10 pixels, the check box and 10 pixels
// more when there is one (checkBoxHeight > 0), and the button row (the
// buttons and a margin of 10 pixels below them).
ErrorFormMetrics errorFormMetrics(const QFont& font, const QString& shownText, int width,
                                  int buttonHeight, int checkBoxHeight);

class TErrorForm : public QDialog {
  Q_OBJECT
 public:
  // request.kind is ErrorForm or ThreeWay.
  explicit TErrorForm(const MessageRequest& request, QWidget* parent = nullptr);

  // The button that ended the form (OK for the error form taken by Escape,
  // Cancel for the three-way question) and the check box state.
  MessageAnswer answer() const;
  const ErrorFormMetrics& metrics() const { return metrics_; }
  QString shownText() const { return text_; }
  QPushButton* button(MsgButton b) const;
  QCheckBox* checkBox() const { return check_; }

 public slots:
  void reject() override;

 private:
  void finish(MsgButton b);

  MessageRequest request_;
  QString text_;
  ErrorFormMetrics metrics_;
  MsgButton result_;
  QCheckBox* check_ = nullptr;
  QList<QPair<MsgButton, QPushButton*>> buttons_;
};

}  // namespace kesta::ui
