#pragma once
// "Select Names": picks people (and with the roles option the request's
// roles) into an address box. The picker works on a copy of the box: OK
// hands its content back, Cancel leaves the box as it was.

#include <QDialog>
#include <QString>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kesta::client {

class TZephAddrBox;

class TSelNamesForm : public QDialog {
  Q_OBJECT
 public:
  enum Option : unsigned {
    snRoles = 1,  // the role entries first
    snMail = 2,   // mail addresses; people without one are refused
  };

  TSelNamesForm(TZephAddrBox& box, unsigned options, int helpContext, QWidget* parent = nullptr);

  // Opens the picker modally on the box; true when OK took it over.
  static bool Execute(TZephAddrBox& box, unsigned options, int helpContext, QWidget* parent = nullptr);

  // "Add Name": the selected item's caption joins the picker's box.
  void AddName();
  void accept() override;

  QTreeWidget* list() const { return list_; }
  TZephAddrBox* addressBox() const { return box_; }
  QPushButton* addButton() const { return add_; }
  // Selects the item with that caption; false when there is none.
  bool selectName(const QString& caption);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void fill();
  void updateAdd();
  void sizeColumns();

  TZephAddrBox& target_;
  unsigned options_ = 0;
  TZephAddrBox* box_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QPushButton* add_ = nullptr;
};

}  // namespace kesta::client
