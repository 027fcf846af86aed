/*
 * Builds one dialog that creates, modifies or deletes a tab, and holds the three TTabs commands
 * that open it. A command first asks whether it is allowed, runs the form through run(), and on
 * Accepted reads definition() from the controls and changes the tabs; the form itself changes
 * nothing in them. The constructor fills the controls for the mode and connects them last,
 * updateOk() keeps the OK button in step with the entries, and OKButtonClick() makes the final
 * checks before it accepts.
 */
#include "client/listwindow/NewTabForm.h"

#include "platform/ui/Help.h"
#include "platform/msg/MessageService.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kesta::client {

namespace {

// A static inside the function is built at its first use, so a runner can be set at any time, even
// during static initialisation.
NewTabFormRunner& runnerSlot() {
  static NewTabFormRunner r;
  return r;
}

int run(TNewTabForm& form) {
  // An installed runner comes before the scripted check, so tests can drive the dialog even when
  // the message log variable is set.
  if (runnerSlot()) return runnerSlot()(form);
  // A scripted run shows no dialog: the command is cancelled.
  if (!qEnvironmentVariableIsEmpty("KESTA_MESSAGE_LOG")) return QDialog::Rejected;
  return form.exec();
}

}  // namespace

// The previous runner is handed back so that the caller can put it back afterwards; an empty one
// returns to the modal loop.
NewTabFormRunner setNewTabFormRunner(NewTabFormRunner runner) {
  NewTabFormRunner previous = std::move(runnerSlot());
  runnerSlot() = std::move(runner);
  return previous;
}

TNewTabForm::TNewTabForm(TTabs& tabs, Mode mode, QWidget* parent)
    : QDialog(parent), tabs_(tabs), mode_(mode), tab_(mode == NewMode ? -1 : tabs.current()) {
  setObjectName(QStringLiteral("NewTabForm"));
  auto* top = new QVBoxLayout(this);

  DefinitionGroup = new QGroupBox(QStringLiteral("Tab Definition"), this);
  auto* def = new QGridLayout(DefinitionGroup);
  LabelEdit = new QLineEdit(DefinitionGroup);
  LabelEdit->setObjectName(QStringLiteral("LabelEdit"));
  DescriptionEdit = new QLineEdit(DefinitionGroup);
  DescriptionEdit->setObjectName(QStringLiteral("DescriptionEdit"));
  def->addWidget(new QLabel(QStringLiteral("Tab Label:"), DefinitionGroup), 0, 0);
  def->addWidget(LabelEdit, 0, 1);
  def->addWidget(new QLabel(QStringLiteral("Description:"), DefinitionGroup), 1, 0);
  def->addWidget(DescriptionEdit, 1, 1);
  top->addWidget(DefinitionGroup);

  RecordsGroup = new QGroupBox(QStringLiteral("Tab Records"), this);
  auto* rec = new QGridLayout(RecordsGroup);
  RecordSetRadio = new QRadioButton(QStringLiteral(" Use Record Set:"), RecordsGroup);
  RecordSetCombo = new QComboBox(RecordsGroup);
  RecordSetCombo->setObjectName(QStringLiteral("RecordSetCombo"));
  // Each item's index is its record set number. setCurrentIndex() below and definition() both rely
  // on this, so the items must not be sorted or left out.
  for (int set = 0; set < RecordSetCount; ++set) {
    RecordSetCombo->addItem(tabs.recordSetName(set));
    RecordSetCombo->setItemData(set, tabs.recordSetDescription(set), Qt::ToolTipRole);
  }
  CurrentTabRadio = new QRadioButton(QStringLiteral(" Use current tab"), RecordsGroup);
  ListFileRadio = new QRadioButton(QStringLiteral(" Use List file:"), RecordsGroup);
  ListFileEdit = new QLineEdit(RecordsGroup);
  ListFileEdit->setObjectName(QStringLiteral("ListFileEdit"));
  BrowseButton = new QPushButton(QStringLiteral("Browse"), RecordsGroup);
  auto* choices = new QButtonGroup(this);
  for (QRadioButton* b : {RecordSetRadio, CurrentTabRadio, ListFileRadio}) choices->addButton(b);
  rec->addWidget(RecordSetRadio, 0, 0);
  rec->addWidget(RecordSetCombo, 0, 1, 1, 2);
  rec->addWidget(CurrentTabRadio, 1, 0, 1, 3);
  rec->addWidget(ListFileRadio, 2, 0);
  rec->addWidget(ListFileEdit, 2, 1);
  rec->addWidget(BrowseButton, 2, 2);
  top->addWidget(RecordsGroup);

  PositionGroup = new QGroupBox(QStringLiteral("Tab Position"), this);
  auto* pos = new QHBoxLayout(PositionGroup);
  PositionCombo = new QComboBox(PositionGroup);
  PositionCombo->setObjectName(QStringLiteral("PositionCombo"));
  pos->addWidget(new QLabel(QStringLiteral("Position After:"), PositionGroup));
  pos->addWidget(PositionCombo, 1);
  top->addWidget(PositionGroup);
  // The other tabs, after an empty entry that puts the tab first.
  PositionCombo->addItem(QString());
  // places_ runs parallel to the entries of PositionCombo: every addItem() needs its push_back().
  // With tabs A, B, C and B being modified, the entries are empty, A, C and places_ holds -1, 0,
  // 2.
  places_.push_back(-1);
  for (int i = 0; i < tabs.count(); ++i) {
    if (i == tab_ && mode != NewMode) continue;
    PositionCombo->addItem(tabs.label(i));
    places_.push_back(i);
  }

  auto* buttons = new QHBoxLayout;
  OKButton = new QPushButton(mode == DeleteMode ? QStringLiteral("Delete") : QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  HelpButton = new QPushButton(QStringLiteral("Help"), this);
  buttons->addStretch(1);
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  buttons->addWidget(HelpButton);
  top->addLayout(buttons);

  if (mode == NewMode) {
    setWindowTitle(QStringLiteral("New Tab Properties"));
    RecordSetRadio->setChecked(true);
    RecordSetCombo->setCurrentIndex(AllOpenRecords);
    // A new tab goes after the last one unless the user picks another place.
    PositionCombo->setCurrentIndex(PositionCombo->count() - 1);
  } else {
    const QString description = tabs.description(tab_);
    setWindowTitle(mode == DeleteMode ? QStringLiteral("Delete Tab")
                                      : QStringLiteral("Modify Tab Properties - ") + description);
    LabelEdit->setText(tabs.label(tab_));
    DescriptionEdit->setText(description);
    RecordSetRadio->setChecked(true);
    if (const TFilterTable* v = tabs.view(tab_)) RecordSetCombo->setCurrentIndex(TTabs::recordSetOf(*v));
    // The entry before the tab: unchanged, the tab keeps its place.
    int entry = 0;
    // Tab 1 looks for place 0 and finds the entry of the first tab. Tab 0 looks for -1 and gets
    // the empty entry, which keeps it first.
    for (size_t e = 0; e < places_.size(); ++e)
      if (places_[e] == tab_ - 1) entry = int(e);
    PositionCombo->setCurrentIndex(entry);
  }
  if (mode == DeleteMode) {
    LabelEdit->setReadOnly(true);
    DescriptionEdit->setReadOnly(true);
    RecordsGroup->setEnabled(false);
    PositionGroup->setEnabled(false);
  }

  // The signals are connected after the controls are filled, so filling cannot switch the radio
  // buttons; updateOk() is then called once by hand.
  connect(LabelEdit, &QLineEdit::textChanged, this, [this] { updateOk(); });
  // textEdited comes only from typing, not from setText(), so filling the path by program leaves
  // the chosen source alone. textChanged below comes from both.
  connect(ListFileEdit, &QLineEdit::textEdited, this, [this] { ListFileRadio->setChecked(true); });
  connect(ListFileEdit, &QLineEdit::textChanged, this, [this] { updateOk(); });
  connect(choices, &QButtonGroup::buttonToggled, this, [this] { updateOk(); });
  connect(BrowseButton, &QPushButton::clicked, this, [this] { BrowseButtonClick(); });
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpButton, &QPushButton::clicked, this, [this] { ui::openHelp(helpContext()); });
  updateOk();
}

int TNewTabForm::helpContext() const {
  switch (mode_) {
    case NewMode:
      return 48;
    case ModifyMode:
      return 79;
    case DeleteMode:
      return 98;
  }
  return 0;
}

void TNewTabForm::updateOk() {
  // A label of blanks only counts as empty, since definition() trims it. The path matters only
  // while the list file is the chosen source.
  bool ok = !LabelEdit->text().trimmed().isEmpty();
  if (ListFileRadio->isChecked() && ListFileEdit->text().trimmed().isEmpty()) ok = false;
  OKButton->setEnabled(ok);
}

// Every member is filled whichever source is chosen; d.source tells which of recordSet and
// listFile counts. The label and path are trimmed, the description is kept as typed.
TabDefinition TNewTabForm::definition() const {
  TabDefinition d;
  d.label = LabelEdit->text().trimmed();
  d.description = DescriptionEdit->text();
  d.source = ListFileRadio->isChecked()     ? TabDefinition::UseListFile
             : CurrentTabRadio->isChecked() ? TabDefinition::UseCurrentTab
                                            : TabDefinition::UseRecordSet;
  d.recordSet = RecordSetCombo->currentIndex();
  d.listFile = ListFileEdit->text().trimmed();
  const int entry = PositionCombo->currentIndex();
  // Turns the combo entry back into a tab index through places_; with no entry selected the result
  // is -1, the same as the empty first entry.
  d.after = entry >= 0 && entry < int(places_.size()) ? places_[size_t(entry)] : -1;
  return d;
}

void TNewTabForm::BrowseButtonClick() {
  const QString file = QFileDialog::getOpenFileName(this, QString(), ListFileEdit->text(), QStringLiteral("Lists (*.zkl)"));
  if (file.isEmpty()) return;
  ListFileEdit->setText(file);
  // setText() does not raise textEdited, so the radio button has to be checked here.
  ListFileRadio->setChecked(true);
}

void TNewTabForm::OKButtonClick() {
  // The method is public and can be called without the button, so the disabled state is tested
  // again.
  if (!OKButton->isEnabled()) return;
  // Deleting skips the label checks, as nothing is entered. Any answer but Yes leaves the dialog
  // open.
  if (mode_ == DeleteMode) {
    if (ui::messageBox(QStringLiteral("Confirm Delete Tab"), QStringLiteral("Delete this tab?"), ui::MsgIcon::Question,
                       ui::Yes | ui::No) == ui::Yes)
      accept();
    return;
  }
  const QString text = LabelEdit->text().trimmed();
  // The label and the description are kept one line each in the settings.
  for (QLineEdit* edit : {LabelEdit, DescriptionEdit}) {
    const QString t = edit->text();
    if (t.contains(QLatin1Char('\r')) || t.contains(QLatin1Char('\n'))) {
      ui::messageBox(QStringLiteral("Invalid Tab Properties"),
                     (edit == LabelEdit ? QStringLiteral("The tab label") : QStringLiteral("The description")) +
                         QStringLiteral(" cannot hold a line break.\r\rPlease enter it on one line."),
                     ui::MsgIcon::Error, ui::OK);
      // The dialog stays open with the focus in the field at fault; only the first one found is
      // reported.
      edit->setFocus();
      return;
    }
  }
  // tab_ goes along because only another tab's label counts as taken: a modified tab may keep its
  // own. For a new tab it is -1.
  if (tabs_.labelTaken(text, tab_)) {
    ui::messageBox(QStringLiteral("Duplicate Tab Name"),
                   QStringLiteral("There is already a tab named:  ") + text +
                       QStringLiteral(".\r\rPlease choose another tab name."),
                   ui::MsgIcon::Error, ui::OK);
    LabelEdit->setFocus();
    return;
  }
  accept();
}

// ---- the Tabs menu's dialog commands ----------------------------------------------------------

bool TTabs::newTab(QWidget* parent) {
  if (!canNew()) return false;
  TNewTabForm form(*this, TNewTabForm::NewMode, parent);
  if (run(form) != QDialog::Accepted) return false;
  // The form is still alive after it closes, so its controls can be read here. A negative index
  // from insertTab() is passed on as false.
  return insertTab(form.definition()) >= 0;
}

bool TTabs::modifyTab(QWidget* parent) {
  if (!canModify()) return false;
  TNewTabForm form(*this, TNewTabForm::ModifyMode, parent);
  if (run(form) != QDialog::Accepted) return false;
  return modifyTab(current(), form.definition()) >= 0;
}

bool TTabs::deleteTab(QWidget* parent) {
  // The form reads the current tab's label and description in its constructor, so there must be a
  // current tab before it is built.
  if (!canDelete() || current() < 0) return false;
  TNewTabForm form(*this, TNewTabForm::DeleteMode, parent);
  if (run(form) != QDialog::Accepted) return false;
  return removeTab(current());
}

}  // namespace kesta::client
