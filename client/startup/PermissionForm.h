#pragma once
// The lookup table properties dialog: shows a lookup table's display name,
// table name and directory and lets a user with the right choose the access
// level ("User", "Admin", "System") that adding to the table needs.

#include "client/startup/Permission.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace kesta::client {

class TLookupPropForm : public QDialog {
  Q_OBJECT
 public:
  TLookupPropForm(TZephPermission& permission, const QString& displayName, const QString& tableName,
                  const QString& path, QWidget* parent = nullptr);

  QLabel* DisplayNameLabel;
  QLabel* TableNameLabel;
  QLabel* PathLabel;
  QComboBox* AccessCombo;
  QPushButton* OKButton;
  QPushButton* CancelButton;

  // The OK button: saves the chosen level and closes the dialog.
  void OKButtonClick();

 private:
  TZephPermission& permission_;
  QString tableName_;
};

}  // namespace kesta::client
