/*
 * Reads and writes the tab bar's style settings and runs the dialog that edits them. The dialog
 * starts from a given style; a click rebuilds a whole style from the controls and, if it differs
 * from the last one, emits it, so the caller's callback can redraw while the dialog is still open.
 * showTabDisplay returns the last style but does not store it; keeping it takes a separate call of
 * writeTabStyle.
 */
#include "client/listwindow/TabDisplayForm.h"

#include "platform/ui/Help.h"
#include "shared/TIniMemo.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kesta::client {

namespace {

const QString kSection = QStringLiteral("Tabs.Style");

// The static inside the function is built on first use, so installing a runner does not depend on
// the order in which static objects are initialized.
TabDisplayFormRunner& runnerSlot() {
  static TabDisplayFormRunner r;
  return r;
}

}  // namespace

TabStyle readTabStyle(TIniMemo& registry) {
  TabStyle s;
  s.style = registry.readInteger(kSection, QStringLiteral("Style"), TabsTop);
  // A stored number outside TabsTop to TabsButtons is read as TabsTop.
  if (s.style < TabsTop || s.style > TabsButtons) s.style = TabsTop;
  s.lines = registry.readBool(kSection, QStringLiteral("Lines"), false);
  s.wide = registry.readBool(kSection, QStringLiteral("Wide"), false);
  return s;
}

void writeTabStyle(TIniMemo& registry, const TabStyle& style) {
  registry.writeStrings(kSection, {{QStringLiteral("Style"), QString::number(style.style)},
                                   {QStringLiteral("Lines"), style.lines ? QStringLiteral("1") : QStringLiteral("0")},
                                   {QStringLiteral("Wide"), style.wide ? QStringLiteral("1") : QStringLiteral("0")}});
}

// ---- the dialog ------------------------------------------------------------------------------

TTabDisplayForm::TTabDisplayForm(const TabStyle& style, QWidget* parent) : QDialog(parent), style_(style) {
  setObjectName(QStringLiteral("TabDisplayForm"));
  setWindowTitle(QStringLiteral("Tab Display Settings"));
  auto* top = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* group = new QButtonGroup(this);
  const char* names[] = {"Top", "Left", "Right", "Bottom", "Buttons"};
  for (int i = 0; i < 5; ++i) {
    StyleButtons[i] = new QToolButton(this);
    StyleButtons[i]->setText(QString::fromLatin1(names[i]));
    StyleButtons[i]->setCheckable(true);
    StyleButtons[i]->setAutoExclusive(true);
    StyleButtons[i]->setMinimumWidth(60);
    // The button's ID is its position in the row, which is also the style number that changed()
    // stores.
    group->addButton(StyleButtons[i], i);
    row->addWidget(StyleButtons[i]);
  }
  top->addLayout(row);
  LinesCheck = new QCheckBox(QStringLiteral("&Multiple Lines"), this);
  WideCheck = new QCheckBox(QStringLiteral("&Wide Tabs"), this);
  top->addWidget(LinesCheck);
  top->addWidget(WideCheck);
  auto* buttons = new QHBoxLayout;
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setDefault(true);
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  buttons->addStretch(1);
  buttons->addWidget(OKButton);
  buttons->addWidget(help);
  top->addLayout(buttons);

  // The controls are filled before the signals are connected, so opening the dialog emits no
  // styleChanged. The clamp keeps the index inside the array: a style of 7 checks button 4.
  StyleButtons[std::clamp(style.style, 0, 4)]->setChecked(true);
  LinesCheck->setChecked(style.lines);
  WideCheck->setChecked(style.wide);
  LinesCheck->setEnabled(TabStyle::sizedStyle(style.style));
  WideCheck->setEnabled(TabStyle::sizedStyle(style.style));

  // Going from one button to another toggles both; acting on the one switched on gives one
  // changed() per choice.
  connect(group, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) changed();
  });
  connect(LinesCheck, &QCheckBox::toggled, this, [this] { changed(); });
  connect(WideCheck, &QCheckBox::toggled, this, [this] { changed(); });
  // OK merely ends the dialog: style_ already holds the choice, so closing the window in another
  // way returns the same style.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(help, &QPushButton::clicked, this, [] { ui::openHelp(HelpContext); });
}

void TTabDisplayForm::changed() {
  TabStyle s;
  for (int i = 0; i < 5; ++i)
    if (StyleButtons[i]->isChecked()) s.style = i;
  s.lines = LinesCheck->isChecked();
  s.wide = WideCheck->isChecked();
  // A style without sized tabs disables the two boxes but leaves their check marks, so the values
  // survive a switch there and back.
  LinesCheck->setEnabled(TabStyle::sizedStyle(s.style));
  WideCheck->setEnabled(TabStyle::sizedStyle(s.style));
  if (s == style_) return;
  style_ = s;
  emit styleChanged(style_);
}

TabDisplayFormRunner setTabDisplayFormRunner(TabDisplayFormRunner runner) {
  TabDisplayFormRunner previous = std::move(runnerSlot());
  runnerSlot() = std::move(runner);
  return previous;
}

TabStyle showTabDisplay(const TabStyle& style, const std::function<void(const TabStyle&)>& apply, QWidget* parent) {
  TTabDisplayForm form(style, parent);
  if (apply) QObject::connect(&form, &TTabDisplayForm::styleChanged, &form, [apply](const TabStyle& s) { apply(s); });
  // An installed runner takes the place of the modal loop. Without one, a non-empty
  // KESTA_MESSAGE_LOG skips the dialog and the style comes back as it was passed in.
  if (runnerSlot())
    runnerSlot()(form);
  else if (qEnvironmentVariableIsEmpty("KESTA_MESSAGE_LOG"))
    form.exec();
  return form.style();
}

}  // namespace kesta::client
