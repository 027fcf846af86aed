/*
 * Builds a dialog around one choice, the combo box index, which is itself the access level. The
 * constructor loads it through tableLevel and the OK button stores it through saveTableAccess;
 * Cancel closes without writing.
 */
#include "client/startup/PermissionForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kesta::client {

// The permission object is held by reference and must outlive the dialog, while the table name is
// copied.
TLookupPropForm::TLookupPropForm(TZephPermission& permission, const QString& displayName,
                                 const QString& tableName, const QString& path, QWidget* parent)
    : QDialog(parent), permission_(permission), tableName_(tableName) {
  setObjectName(QStringLiteral("LookupPropForm"));
  setWindowTitle(QStringLiteral("Lookup Table Properties"));
  DisplayNameLabel = new QLabel(displayName, this);
  DisplayNameLabel->setObjectName(QStringLiteral("DisplayNameLabel"));
  TableNameLabel = new QLabel(tableName, this);
  TableNameLabel->setObjectName(QStringLiteral("TableNameLabel"));
  PathLabel = new QLabel(path, this);
  PathLabel->setObjectName(QStringLiteral("PathLabel"));
  AccessCombo = new QComboBox(this);
  AccessCombo->setObjectName(QStringLiteral("AccessCombo"));
  // The order is the meaning: index 0, 1 and 2 are stored as levels 0, 1 and 2, so a new or moved
  // entry would change what saved levels stand for.
  AccessCombo->addItems({QStringLiteral("User"), QStringLiteral("Admin"), QStringLiteral("System")});
  AccessCombo->setCurrentIndex(permission.tableLevel(tableName));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Display Name:"), DisplayNameLabel);
  form->addRow(QStringLiteral("Table Name:"), TableNameLabel);
  form->addRow(QStringLiteral("Path:"), PathLabel);
  form->addRow(QStringLiteral("Access Level:"), AccessCombo);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
}

// Saves before accept, so the new level is in the settings once the dialog reports acceptance. An
// unchanged choice is written too, which gives a table without an entry an explicit one.
void TLookupPropForm::OKButtonClick() {
  permission_.saveTableAccess(tableName_, AccessCombo->currentIndex());
  accept();
}

}  // namespace kesta::client
