/*
 * Shows the errors of a table check in a read-only grid inside a modal dialog. The dialog is
 * created once, as a child of a window that starts hidden, and is reused. Each request therefore
 * refills the grid first, then runs the dialog.
 */
#include "utility/TTabFixForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kesta::utility {

TBtnBottomDlg::TBtnBottomDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("BtnBottomDlg"));
  setWindowTitle(QStringLiteral("Table Errors"));
  auto* layout = new QVBoxLayout(this);
  ErrorGrid = new QTableWidget(0, 3, this);
  ErrorGrid->setObjectName(QStringLiteral("ErrorGrid"));
  ErrorGrid->setHorizontalHeaderLabels({QStringLiteral("Error Code"), QStringLiteral("Error Level"),
                                        QStringLiteral("Error Message")});
  ErrorGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ErrorGrid->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(ErrorGrid);
  auto* buttons = new QHBoxLayout;
  CloseButton = new QPushButton(QStringLiteral("&Close"), this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  buttons->addStretch();
  buttons->addWidget(CloseButton);
  layout->addLayout(buttons);
  // Accepting the dialog ends the exec() in ShowErrors, which ignores the result.
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
  resize(560, 300);
}

void TBtnBottomDlg::loadErrors(const std::vector<engine::VerifyError>& errors) {
  // Sized before filling, because setItem needs the cell to exist. Going from 5 errors to 2 drops
  // the last three rows; an empty list leaves only the headings.
  ErrorGrid->setRowCount(static_cast<int>(errors.size()));
  for (int i = 0; i < static_cast<int>(errors.size()); ++i) {
    const auto& e = errors[static_cast<std::size_t>(i)];
    // The message field holds 150 characters, as in the error table.
    const QString texts[] = {QString::number(e.code), QString::number(e.level),
                             QString::fromStdString(e.message).left(150)};
    // The grid owns its items and deletes the one replaced, so reloading leaks nothing.
    for (int c = 0; c < 3; ++c) ErrorGrid->setItem(i, c, new QTableWidgetItem(texts[c]));
  }
}

// Qt::Window keeps this a separate window even with a parent, which still deletes it.
TTabFixForm::TTabFixForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TabFixForm"));
  setWindowTitle(QStringLiteral("TUtility - Table Repair Utility"));
  ErrorsDialog = new TBtnBottomDlg(this);
  hide();
}

void TTabFixForm::ShowErrors(const std::vector<engine::VerifyError>& errors) {
  ErrorsDialog->loadErrors(errors);
  ErrorsDialog->exec();
}

}  // namespace kesta::utility
