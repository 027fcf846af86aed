#pragma once
// The Related page of the detail window, the "Add Relationship" dialog and
// the project tree window.
//
// The page lists the relations of the request shown (ID, title and what
// the other request is to this one); a relation whose other request no
// longer exists shows "(missing)" and can be deleted. Relations are written
// at once, each pair in one transaction (TWorkData::Relate and
// DeleteRelation); the request's next save counts them as a change.
//
// The project tree window ("ProjectView") shows the tree the request
// belongs to, from its root down, and the request's peers.

#include <QDialog>
#include <QMainWindow>
#include <QObject>
#include <QPointer>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kesta::client {

class TProbForm;
class TDetailTreeForm;

// "Add Relationship": relate the request to another, as its peer, child or
// parent.
class TRelateForm : public QDialog {
  Q_OBJECT
 public:
  TRelateForm(const QString& idText, const QString& title, bool mayBeParent, QWidget* parent = nullptr);
  // The other request's ID as typed ("" when none).
  QString otherText() const;
  // 0 peer, 1 parent, 2 child: what the other request becomes.
  int kind() const;
  QLineEdit* relateTo() const { return relateTo_; }
  QRadioButton* peer() const { return peer_; }
  QRadioButton* child() const { return child_; }
  QRadioButton* parentButton() const { return parent_; }
  QPushButton* okButton() const { return ok_; }

 private:
  QLineEdit* relateTo_ = nullptr;
  QRadioButton* peer_ = nullptr;
  QRadioButton* child_ = nullptr;
  QRadioButton* parent_ = nullptr;
  QPushButton* ok_ = nullptr;
};

class TRelatedPage : public QObject {
  Q_OBJECT
 public:
  TRelatedPage(TProbForm& form, QWidget* page, QTabWidget* pages);
  ~TRelatedPage() override;

  // Re-reads the relations of the request shown.
  void RefreshRelated();
  // Shows the request of the selected row.
  void GotoRelated();
  // Asks with the dialog, then relates.
  void AddRelButtonClick();
  // Relates the request shown to the other (its text as typed) as kind
  // (0 peer, 1 parent, 2 child): the request goes into edit first, refusals
  // are shown. True when related.
  bool relateTo(const QString& otherText, int kind);
  // Deletes the relation of the selected row after asking.
  void DeleteRelationClick();
  // Deletes the relation with the other request after asking (kind as
  // stored on this side).
  bool deleteRelation(qint64 other, int kind);
  // The project tree window: created and shown (open true) or only
  // refreshed when it is visible.
  void ShowProjectTree(bool open);
  TDetailTreeForm* tree() const { return tree_; }

  QTableWidget* grid() const { return grid_; }
  int rowCount() const { return count_; }

 protected:
  // A look for changes (notice 6) re-reads the relations of the request.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  TProbForm& form_;
  QTabWidget* pages_;
  QWidget* page_;
  QTableWidget* grid_ = nullptr;
  QPushButton* goto_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPointer<TDetailTreeForm> tree_;
  qint64 shownFor_ = -1;
  int count_ = 0;
};

class TDetailTreeForm : public QMainWindow {
  Q_OBJECT
 public:
  TDetailTreeForm(TProbForm& form, TRelatedPage& page, QWidget* parent = nullptr);
  ~TDetailTreeForm() override;

  // Builds the lines for the focus request.
  void build(qint64 focus);
  qint64 focus() const { return focus_; }
  QTreeWidget* outline() const { return outline_; }
  // The lines as text, each indented by its level (for tests and dumps).
  QStringList lines() const;

  void OpenClick();
  void DeleteClick();
  void AddClick();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void updateButtons();
  TProbForm& form_;
  TRelatedPage& page_;
  QTreeWidget* outline_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* delete_ = nullptr;
  qint64 focus_ = 0;
  bool rootFound_ = false;
};

}  // namespace kesta::client
