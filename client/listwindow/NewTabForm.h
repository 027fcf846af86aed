#pragma once
// TNewTabForm: the dialog of "&New Tab...", "&Modify Tab..." and
// "&Delete Tab...". Group "Tab Definition" (label, description), group "Tab
// Records" (a record set, a copy of the current tab, or a list file), group
// "Tab Position" (the tab after which it goes). OK needs a label and, for a
// list file, a path; a label another tab has is refused. In delete mode the
// label and description are read-only, OK reads "Delete" and asks before
// the tab goes.

#include "client/listwindow/Tabs.h"

#include <QDialog>
#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;

namespace kesta::client {

class TNewTabForm : public QDialog {
  Q_OBJECT
 public:
  enum Mode { NewMode, ModifyMode, DeleteMode };
  // For ModifyMode and DeleteMode the tab is the tabs' current one.
  TNewTabForm(TTabs& tabs, Mode mode, QWidget* parent = nullptr);

  Mode mode() const { return mode_; }
  int helpContext() const;
  // What the dialog holds now.
  TabDefinition definition() const;

  // Checks the entries (duplicate label, the delete question) and closes
  // the dialog with Accepted when they pass.
  void OKButtonClick();
  void BrowseButtonClick();

  QGroupBox* DefinitionGroup;
  QLineEdit* LabelEdit;
  QLineEdit* DescriptionEdit;
  QGroupBox* RecordsGroup;
  QRadioButton* RecordSetRadio;
  QComboBox* RecordSetCombo;
  QRadioButton* CurrentTabRadio;
  QRadioButton* ListFileRadio;
  QLineEdit* ListFileEdit;
  QPushButton* BrowseButton;
  QGroupBox* PositionGroup;
  QComboBox* PositionCombo;
  QPushButton* OKButton;
  QPushButton* CancelButton;
  QPushButton* HelpButton;

 private:
  void updateOk();

  TTabs& tabs_;
  Mode mode_;
  int tab_;                  // the tab modified or deleted; -1 for a new one
  std::vector<int> places_;  // the tab index of each position entry (-1: the empty first entry)
};

// Runs the dialog in place of its modal loop (tests press its buttons) and
// returns the dialog's result. Returns the previous runner.
using NewTabFormRunner = std::function<int(TNewTabForm&)>;
NewTabFormRunner setNewTabFormRunner(NewTabFormRunner runner);

}  // namespace kesta::client
