/*
 * Carries the field rules from TRules onto live Qt widgets and reads the widgets back for the
 * required check. Controls are first collected in bound_, and the later passes walk that list.
 * Apply refreshes the rules, sets captions, character case and tooltips, and hands over to
 * ApplyProtection for the read-only state. ShowRequiredMarks and CheckRequired go the other way
 * and give the rules a reader made by inputs. A leading asterisk in a caption is the required mark
 * itself, so code that rewrites a caption has to keep or strip it on purpose.
 */
#include "client/rules/RuleBinding.h"

#include "platform/msg/MessageService.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QValidator>

namespace kesta::client {

namespace {

// Turns what is typed into upper or lower case.
class CaseValidator : public QValidator {
 public:
  CaseValidator(CharCase c, QObject* parent) : QValidator(parent), case_(c) {}
  // A line edit takes back the text its validator altered, so rewriting input here is what changes
  // the case during typing: "aBc" becomes "ABC" under Upper. The result is Acceptable for every
  // text, so no key is refused.
  State validate(QString& input, int&) const override {
    input = case_ == CharCase::Upper ? input.toUpper() : input.toLower();
    return Acceptable;
  }
  CharCase charCase() const { return case_; }

 private:
  CharCase case_;
};

// Gives null for a combo box that is not editable, since it has no line edit; setCharCase then
// leaves that control alone.
QLineEdit* lineEditOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->lineEdit();
  return nullptr;
}

void setCharCase(QWidget* control, CharCase c) {
  QLineEdit* e = lineEditOf(control);
  if (!e) return;
  // CaseValidator has no Q_OBJECT of its own, so dynamic_cast is what tells it from another
  // QValidator.
  auto* current = dynamic_cast<const CaseValidator*>(e->validator());
  if (c == CharCase::Mixed) {
    if (current) e->setValidator(nullptr);
    return;
  }
  if (current && current->charCase() == c) return;
  if (e->validator() && !current) return;  // the control's own validator stays
  // setValidator does not take ownership, so the line edit is made the parent.
  e->setValidator(new CaseValidator(c, e));
  // Text already in the control is converted too. It is only set when it differs, because setText
  // moves the cursor and clears the undo history.
  const QString text = e->text();
  const QString cased = c == CharCase::Upper ? text.toUpper() : text.toLower();
  if (cased != text) e->setText(cased);
}

QString withoutMark(const QString& caption) {
  return caption.startsWith(QLatin1Char('*')) ? caption.mid(1) : caption;
}

}  // namespace

// The kinds are tried in turn and the first match decides. A combo box without a line edit falls
// through to the enabled test, and a null control counts as not read-only.
bool controlReadOnly(const QWidget* control) {
  if (auto* e = qobject_cast<const QLineEdit*>(control)) return e->isReadOnly();
  if (auto* m = qobject_cast<const QPlainTextEdit*>(control)) return m->isReadOnly();
  if (auto* m = qobject_cast<const QTextEdit*>(control)) return m->isReadOnly();
  if (auto* c = qobject_cast<const QComboBox*>(control); c && c->lineEdit())
    return c->lineEdit()->isReadOnly() || !c->isEnabled();
  return control && !control->isEnabled();
}

void setControlReadOnly(QWidget* control, bool on) {
  if (auto* e = qobject_cast<QLineEdit*>(control)) return e->setReadOnly(on);
  if (auto* m = qobject_cast<QPlainTextEdit*>(control)) return m->setReadOnly(on);
  if (auto* m = qobject_cast<QTextEdit*>(control)) return m->setReadOnly(on);
  if (auto* c = qobject_cast<QComboBox*>(control); c && c->lineEdit()) {
    // A read-only combo keeps its text selectable but cannot drop down.
    c->lineEdit()->setReadOnly(on);
    c->setEnabled(!on);
    return;
  }
  if (control) control->setEnabled(!on);
}

// Memos give plain text without formatting. Null and kinds not listed here give an empty text.
QString controlText(const QWidget* control) {
  if (auto* e = qobject_cast<const QLineEdit*>(control)) return e->text();
  if (auto* c = qobject_cast<const QComboBox*>(control)) return c->currentText();
  if (auto* m = qobject_cast<const QPlainTextEdit*>(control)) return m->toPlainText();
  if (auto* m = qobject_cast<const QTextEdit*>(control)) return m->toPlainText();
  if (auto* b = qobject_cast<const QCheckBox*>(control))
    return b->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
  return QString();
}

TRuleBinding::TRuleBinding(TRules& rules, db::TTable& dataset, QWidget* window, QObject* parent)
    : QObject(parent), rules_(rules), dataset_(dataset), window_(window) {}

void TRuleBinding::addControl(const QString& field, QWidget* control, QLabel* label, QTabWidget* tabs, int tabIndex) {
  for (Bound& b : bound_)
    if (b.control == control) {
      // A control listed twice only changes its field. Its tooltip and read-only state from the
      // first listing are kept, because by now both may come from a rule and not from the window's
      // design.
      b.field = field;
      return;
    }
  Bound b;
  b.field = field;
  b.control = control;
  b.label = label;
  b.tabs = tabs;
  b.tabIndex = tabIndex;
  // Taken before applyTo overwrites the tooltip; it comes back whenever the rule has no hint.
  b.designHint = control ? control->toolTip() : QString();
  // ApplyProtection never makes a control writable that was read-only at this moment.
  b.readOnlyAtBind = controlReadOnly(control);
  bound_.push_back(std::move(b));
}

void TRuleBinding::bindByProperty() {
  if (!window_) return;
  for (QWidget* w : window_->findChildren<QWidget*>()) {
    const QString field = w->property(kFieldProperty).toString();
    if (field.isEmpty()) continue;
    QLabel* label = nullptr;
    const QString labelName = w->property(kLabelProperty).toString();
    if (!labelName.isEmpty()) label = window_->findChild<QLabel*>(labelName);
    // Without a named label, the label whose buddy is this control is used.
    if (!label)
      for (QLabel* l : window_->findChildren<QLabel*>())
        if (l->buddy() == w) label = l;
    // A control on a page of a tab widget remembers the page.
    QTabWidget* tabs = nullptr;
    int index = -1;
    for (QWidget* p = w->parentWidget(); p && p != window_; p = p->parentWidget()) {
      // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the page's
      // grandparent. indexOf confirms that p really is a page, and the innermost tab widget wins.
      if (auto* t = qobject_cast<QTabWidget*>(p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr)) {
        const int i = t->indexOf(p);
        if (i >= 0) {
          tabs = t;
          index = i;
          break;
        }
      }
    }
    addControl(field, w, label, tabs, index);
  }
}

void TRuleBinding::clearControls() { bound_.clear(); }

// Skips entries whose widget has been destroyed. The pointer refers into bound_ and is good only
// until the list changes.
const TRuleBinding::Bound* TRuleBinding::find(const QString& field) const {
  for (const Bound& b : bound_)
    if (b.control && b.field.compare(field, Qt::CaseInsensitive) == 0) return &b;
  return nullptr;
}

QWidget* TRuleBinding::controlOf(const QString& field) const {
  const Bound* b = find(field);
  return b ? b->control.data() : nullptr;
}

QLabel* TRuleBinding::labelOf(const QString& field) const {
  const Bound* b = find(field);
  return b ? b->label.data() : nullptr;
}

void TRuleBinding::Apply() {
  rules_.Apply(dataset_);
  // Recorded after rules_.Apply, so that the count belongs to the rules the controls are about to
  // get; ApplyIfReloaded compares against it.
  appliedLoad_ = rules_.loadCount();
  for (Bound& b : bound_) applyTo(b);
  ApplyProtection();
}

bool TRuleBinding::ApplyIfReloaded() {
  if (rules_.loaded() && rules_.loadCount() == appliedLoad_) return false;
  Apply();
  return true;
}

// Without a rule for the field, captions stay as designed and only the case and tooltip are set.
void TRuleBinding::applyTo(Bound& b) {
  if (!b.control) return;
  const db::TField* f = dataset_.FindField(b.field);
  if (!f) return;
  const FieldRule* r = rules_.ruleOf(b.field);
  const QString label = r ? r->label : f->DisplayLabel;
  const QString hint = r && !r->hint.isEmpty() ? r->hint : b.designHint;
  QWidget* c = b.control;
  if (auto* box = qobject_cast<QCheckBox*>(c)) {
    if (!(options & LeaveCheckBoxCaptions) && r) box->setText(label);
  } else {
    setCharCase(c, rules_.CaseOf(b.field));
  }
  if (b.label && r) {
    // A mark already shown survives a new caption: "*Name" with the rule label "Title" becomes
    // "*Title".
    const bool marked = b.label->text().startsWith(QLatin1Char('*'));
    const QString caption = marked ? QStringLiteral("*") + label : label;
    if (b.label->text() != caption) b.label->setText(caption);
  }
  if (b.tabs && b.tabIndex >= 0 && r) {
    const bool marked = b.tabs->tabText(b.tabIndex).startsWith(QLatin1Char('*'));
    b.tabs->setTabText(b.tabIndex, marked ? QStringLiteral("*") + label : label);
  }
  c->setToolTip(hint);
}

void TRuleBinding::ApplyProtection() {
  const QColor face = QApplication::palette().color(QPalette::Button);
  const QColor window = QApplication::palette().color(QPalette::Base);
  for (Bound& b : bound_) {
    if (!b.control) continue;
    const db::TField* f = dataset_.FindField(b.field);
    if (!f) continue;
    const bool locked = rules_.IsLocked(b.field, dataset_);
    if (!b.readOnlyAtBind) setControlReadOnly(b.control, locked);
    // A control that was read-only at binding keeps its own background unless the rules lock it.
    if (locked || !b.readOnlyAtBind) {
      QPalette p = b.control->palette();
      p.setColor(QPalette::Base, locked ? face : window);
      b.control->setPalette(p);
    }
    b.control->setProperty("kestaLocked", locked);
  }
}

void TRuleBinding::mark(Bound& b, bool on) {
  if (b.label) {
    // Stripping before adding keeps repeated calls from piling up asterisks: "*Name" goes to
    // "Name" and back to "*Name".
    const QString plain = withoutMark(b.label->text());
    b.label->setText(on ? QStringLiteral("*") + plain : plain);
    QPalette p = b.label->palette();
    p.setColor(QPalette::WindowText, on ? requiredColour() : QColor(Qt::black));
    b.label->setPalette(p);
  }
  if (b.tabs && b.tabIndex >= 0) {
    const QString plain = withoutMark(b.tabs->tabText(b.tabIndex));
    b.tabs->setTabText(b.tabIndex, on ? QStringLiteral("*") + plain : plain);
    // An invalid QColor gives the tab its default text colour again.
    b.tabs->tabBar()->setTabTextColor(b.tabIndex, on ? requiredColour() : QColor());
  }
}

void TRuleBinding::ShowRequiredMarks() {
  const auto state = dataset_.State();
  const bool editing = state == db::TDataSetState::Edit || state == db::TDataSetState::Insert;
  if (!editing) {
    // With no marks showing, repeated calls in browse mode end here without touching a label.
    if (!marksShown_) return;
    for (Bound& b : bound_) mark(b, false);
    marksShown_ = false;
    return;
  }
  const InputSource in = inputs();
  for (Bound& b : bound_) {
    if (!b.control) continue;
    const bool now = rules_.RequiredNow(b.field, dataset_, in);
    if (now) marksShown_ = true;
    mark(b, now);
  }
}

// The reader looks at the controls when it is called, not when it is made. It captures this and so
// must not outlive the binding.
InputSource TRuleBinding::inputs() const {
  // A field without a control reads from the record only as the deciding
  // field of a condition; the required check skips it.
  return [this](const QString& field) -> std::optional<FieldInput> {
    const Bound* b = find(field);
    if (!b) return std::nullopt;
    FieldInput in;
    in.text = controlText(b->control);
    if (auto* box = qobject_cast<const QCheckBox*>(b->control.data())) {
      in.checkBox = true;
      in.checked = box->isChecked();
      // The field's text decides a condition on a check box.
      if (const db::TField* f = dataset_.FindField(field)) in.text = f->AsString();
    }
    return in;
  };
}

QWidget* TRuleBinding::CheckRequired() {
  const std::optional<RuleProblem> p = rules_.CheckRequired(dataset_, inputs());
  // Pages of passing fields lose their mark.
  for (Bound& b : bound_)
    if (b.tabs && b.tabIndex >= 0 && (!p || b.field.compare(p->field, Qt::CaseInsensitive) != 0))
      b.tabs->tabBar()->setTabTextColor(b.tabIndex, QColor());
  if (!p) return nullptr;
  const Bound* b = find(p->field);
  if (b && b->tabs && b->tabIndex >= 0) {
    // The page is switched first, so that the control is on view when it gets the focus. The focus
    // is set after the message box, which would otherwise take it away.
    b->tabs->setCurrentIndex(b->tabIndex);
    b->tabs->tabBar()->setTabTextColor(b->tabIndex, requiredColour());
  }
  ui::messageBox(p->caption, p->message, ui::MsgIcon::Error, ui::OK);
  QWidget* control = b ? b->control.data() : nullptr;
  if (control) {
    control->setFocus();
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->isVisible()) combo->showPopup();
  }
  return control;
}

}  // namespace kesta::client
