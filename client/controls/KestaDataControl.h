#pragma once
// What every labelled data-aware control of the record windows shares: the
// link to its field, its label (TKestaLabel) and where the label stands, the
// control's own read-only flag, the background colour the window gives it,
// the small pointer image shown left of the focused control, and the two
// remembered hints (the one the control was designed with and the one the
// field rules last gave it).
//
// The field rules and the lookup checks work on any control through this
// interface: find the controls of a window with
//   for (QWidget* w : window->findChildren<QWidget*>())
//     if (auto* c = kestaDataControl(w)) ...

#include "client/controls/KestaLabel.h"
#include "platform/ui/FieldLink.h"

#include <QColor>
#include <QPointer>
#include <QString>

class QWidget;

namespace kesta::client {



// Where a control's label stands. The names are the designer's: "top" keeps
// the label beside the control (same top), "left" puts it above the control
// (same left edge).
enum class TKestaLabelAlignOptions { LabelAlignNone = 0, LabelAlignLeft = 1, LabelAlignTop = 2 };

// Character case of an edit, as the field rules number them.
enum class TEditCharCase { Normal = 0, UpperCase = 1, LowerCase = 2 };

class TKestaDataControl {
 public:
  explicit TKestaDataControl(QWidget* self);
  virtual ~TKestaDataControl();
  TKestaDataControl(const TKestaDataControl&) = delete;
  TKestaDataControl& operator=(const TKestaDataControl&) = delete;

  QWidget* widget() const { return self_; }
  ui::TFieldLink* link() const { return link_; }

  // The field shown.
  db::TDataSource* dataSource() const { return link_->dataSource(); }
  void setDataSource(db::TDataSource* source) { link_->setDataSource(source); }
  QString dataField() const { return link_->dataField(); }
  void setDataField(const QString& name) { link_->setDataField(name); }
  db::TField* field() const { return link_->field(); }
  // Writes a pending change into the field (false after a reported bad value).
  bool updateRecord() { return link_->updateRecord(); }

  // The control's own read-only flag; the control is also read-only while
  // its field cannot be modified (see TFieldLink::canModify).
  bool readOnly() const { return link_->readOnly(); }
  void setReadOnly(bool on) { link_->setReadOnly(on); }

  // The text the control shows now (typed or from the field).
  virtual QString controlText() const = 0;

  // Background of the control's editing area.
  QColor windowColor() const;
  void setWindowColor(const QColor& color);

  // The label that names the control. Setting it makes the label's control
  // this one and places the label by alignLabel().
  TKestaLabel* displayLabel() const { return label_; }
  void setDisplayLabel(TKestaLabel* label);
  TKestaLabelAlignOptions alignLabel() const { return align_; }
  void setAlignLabel(TKestaLabelAlignOptions align);
  // Places the label again (after the control moved).
  void placeLabel();

  // The pointer image shown left of the focused control (shared by the
  // window; it is moved onto the control's parent when needed).
  QWidget* cursorImage() const { return cursorImage_; }
  void setCursorImage(QWidget* image) { cursorImage_ = image; }

  // Remembered hints (the hint is the control's tool tip).
  // Empty text: nothing happens. Otherwise the base hint := text, the
  // design-time hint is captured when none was (the control's current hint
  // when it has one, else the text), and the control's hint := text.
  void setBaseHint(const QString& text);
  QString baseHint() const { return baseHint_; }
  // The captured design-time hint, or the control's current hint.
  QString designHint() const;

 protected:
  // Shows the cursor image left of the control: 2 pixels gap, at the given
  // top offset, or centred vertically when the offset is negative.
  void showCursorImage(int topOffset = -1);
  void hideCursorImage();
  // Installs the link with the control's adapter (called by the subclass's
  // constructor once the widget is ready).
  void makeLink(ui::TFieldLink::Adapter adapter);

 private:
  QWidget* self_;
  ui::TFieldLink* link_ = nullptr;
  QPointer<TKestaLabel> label_;
  TKestaLabelAlignOptions align_ = TKestaLabelAlignOptions::LabelAlignNone;
  QPointer<QWidget> cursorImage_;
  QString baseHint_;
  QString designHint_;
  bool designCaptured_ = false;
};

// The labelled data control behind a widget, or nullptr.
TKestaDataControl* kestaDataControl(QWidget* widget);

// Moves a shared button (calendar or info button) onto a parent and keeps it
// from taking the focus, so that clicking it leaves the focus in the control.
void adoptSharedButton(QWidget* button, QWidget* parent);

}  // namespace kesta::client
