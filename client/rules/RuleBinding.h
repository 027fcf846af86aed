#pragma once
// TRuleBinding: the field rules of a table applied to one window's
// controls. The window lists its controls by field name (or gives each
// control the dynamic property "kestaField" and lets bindByProperty find
// them); Apply then sets labels, hints, character case, read-only state
// and colours, ShowRequiredMarks marks the labels of fields required now,
// and CheckRequired checks the controls' texts before a save, shows the
// message and puts the focus in the failing control.
//
// Controls are handled by their Qt kind (line edit, combo box, memo, check
// box), so the labelled data-aware controls, which derive from them, need
// nothing more than their caption label and, for a memo on a tab page,
// the page.

#include "client/data/Rules.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

class QLabel;
class QTabWidget;
class QWidget;

namespace kesta::client {

// The name of the dynamic property that names a control's field.
inline constexpr const char* kFieldProperty = "kestaField";
// The dynamic property that names the caption label of a control (its
// object name), when the label is not given to addControl.
inline constexpr const char* kLabelProperty = "kestaLabel";

class TRuleBinding : public QObject {
  Q_OBJECT
 public:
  // Option bits.
  static constexpr int LeaveCheckBoxCaptions = 1;

  TRuleBinding(TRules& rules, db::TTable& dataset, QWidget* window, QObject* parent = nullptr);

  // Lists a control of a field with its caption label and, for a memo on a
  // tab page, the tab widget and page index.
  void addControl(const QString& field, QWidget* control, QLabel* label = nullptr, QTabWidget* tabs = nullptr,
                  int tabIndex = -1);
  // Lists every control under the window that carries kFieldProperty.
  void bindByProperty();
  void clearControls();

  int options = 0;

  // Loads the rules when needed and applies them to the controls.
  void Apply();
  // Read-only state and colour of every control from the rules and the
  // current user.
  void ApplyProtection();
  // Applies again when the rules were read again since the last Apply
  // (another workstation or the rules editor changed them).
  bool ApplyIfReloaded();
  // Marks the labels (and tab pages) of the fields required now; in browse
  // mode removes every mark.
  void ShowRequiredMarks();
  // The required check over the controls: on a failure its tab page is
  // shown and marked, "Required Field" is shown, the control gets the focus
  // and is returned.
  QWidget* CheckRequired();
  // The controls' texts for the rules.
  InputSource inputs() const;

  // Colours of the marks and the read-only state.
  static QColor requiredColour() { return QColor(0x80, 0, 0); }
  QWidget* controlOf(const QString& field) const;
  QLabel* labelOf(const QString& field) const;
  bool marksShown() const { return marksShown_; }

 private:
  struct Bound {
    QString field;
    QPointer<QWidget> control;
    QPointer<QLabel> label;
    QPointer<QTabWidget> tabs;
    int tabIndex = -1;
    QString designHint;
    bool readOnlyAtBind = false;
  };
  const Bound* find(const QString& field) const;
  void applyTo(Bound& b);
  void mark(Bound& b, bool on);

  TRules& rules_;
  db::TTable& dataset_;
  QPointer<QWidget> window_;
  std::vector<Bound> bound_;
  int appliedLoad_ = -1;
  bool marksShown_ = false;
};

// Whether a control is read-only (its own notion for edits and memos, not
// enabled for the rest) and how to set it.
bool controlReadOnly(const QWidget* control);
void setControlReadOnly(QWidget* control, bool on);
// The control's current text (a check box gives "True" or "False").
QString controlText(const QWidget* control);

}  // namespace kesta::client
