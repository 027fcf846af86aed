/*
 * Lists the relations of the request shown in the detail window, lets the user add and delete
 * them, and draws the project tree around that request. A record change in the form reaches the
 * page as a data source signal or a window notice; the page then reloads its grid and, if the tree
 * window is visible, rebuilds that too. Both writes go through TWorkData and act on the request
 * the form shows at that moment, so a caller must have the right request shown first. The tree
 * window writes nothing itself: it asks the form to show requests and hands adding and deleting to
 * the page.
 */
#include "client/detail/RelatedPage.h"

#include "client/data/FilterTable.h"
#include "client/data/Relations.h"
#include "client/data/WorkData.h"
#include "client/detail/ProbForm.h"
#include "client/preferences/WindowPlacement.h"
#include "client/startup/AppState.h"
#include "client/startup/Permission.h"
#include "platform/base/QtError.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/msg/WindowNotice.h"
#include "platform/ui/Help.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace kesta::client {
namespace {

// Without a permission object the answer is false, so the buttons that depend on it stay off.
bool mayEditRecords() { return app().permission && app().permission->has(right::EditRecords); }

// What a line of the project tree is.
enum LinePart { Header = 0, TreeLine = 1, PeerLine = 2 };
// Both roles are stored on column 0 of a tree item. The two section headers carry a part but no
// ID, so the part must be tested before the ID is used.
constexpr int kIdRole = Qt::UserRole;
constexpr int kPartRole = Qt::UserRole + 1;

// A failure that brings no message stays silent here; callers still pass out.ok on as their
// result.
void showOutcome(const TWorkData::RelationOutcome& out) {
  if (!out.ok && !out.message.isEmpty()) ui::messageBox(out.caption, out.message, ui::MsgIcon::Error, ui::OK);
}

}  // namespace

// ---- TRelateForm --------------------------------------------------------------------------------

TRelateForm::TRelateForm(const QString& idText, const QString& title, bool mayBeParent, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("RelateForm"));
  setWindowTitle(QStringLiteral("Add Relationship"));
  auto* form = new QFormLayout();
  auto* what = new QLineEdit(idText + QLatin1Char(' ') + title, this);
  what->setObjectName(QStringLiteral("RelateWhat"));
  what->setReadOnly(true);
  form->addRow(QStringLiteral("Relate What:"), what);
  relateTo_ = new QLineEdit(this);
  relateTo_->setObjectName(QStringLiteral("RelateTo"));
  form->addRow(QStringLiteral("Relate to:"), relateTo_);
  auto* as = new QGroupBox(QStringLiteral("As:"), this);
  auto* radios = new QVBoxLayout(as);
  peer_ = new QRadioButton(QStringLiteral("Peer of ") + idText, as);
  peer_->setObjectName(QStringLiteral("PeerRadio"));
  child_ = new QRadioButton(QStringLiteral("Child of ") + idText, as);
  child_->setObjectName(QStringLiteral("ChildRadio"));
  parent_ = new QRadioButton(QStringLiteral("Parent of ") + idText, as);
  parent_->setObjectName(QStringLiteral("ParentRadio"));
  // A request has at most one parent: the caller passes false when it already has one, which
  // leaves peer and child to choose from.
  parent_->setEnabled(mayBeParent);
  peer_->setChecked(true);
  radios->addWidget(peer_);
  radios->addWidget(child_);
  radios->addWidget(parent_);
  auto* buttons = new QHBoxLayout();
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("OKBtn"));
  ok_->setDefault(true);
  // Starts disabled because the edit is empty and textChanged has not fired yet; the handler below
  // enables it once otherText() has something to give.
  ok_->setEnabled(false);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  help->setObjectName(QStringLiteral("HelpBtn"));
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  auto* v = new QVBoxLayout(this);
  v->addLayout(form);
  v->addWidget(as);
  v->addLayout(buttons);
  connect(relateTo_, &QLineEdit::textChanged, this, [this] { ok_->setEnabled(!otherText().isEmpty()); });
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [] { ui::openHelp(284); });
}

// The literal "New Work Request" counts as no entry, so it keeps OK disabled just as blanks do.
// The comparison is exact after trimming; other text gets through here and is checked as a number
// in relateTo.
QString TRelateForm::otherText() const {
  const QString t = relateTo_->text().trimmed();
  return t == QStringLiteral("New Work Request") ? QString() : t;
}

// The kind says what the other request is to the shown one. With 12 shown and 7 typed, "Child of
// 12" gives kRelChild, and 7 becomes a child of 12.
int TRelateForm::kind() const {
  if (parent_->isChecked()) return kRelParent;
  if (child_->isChecked()) return kRelChild;
  return kRelPeer;
}

// ---- TRelatedPage -------------------------------------------------------------------------------

TRelatedPage::TRelatedPage(TProbForm& form, QWidget* page, QTabWidget* pages)
    : QObject(page), form_(form), pages_(pages), page_(page) {
  setObjectName(QStringLiteral("RelatedPageLogic"));
  auto* v = new QVBoxLayout(page);
  grid_ = new QTableWidget(0, 3, page);
  grid_->setObjectName(QStringLiteral("RelGrid"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Title"), QStringLiteral("Relationship")});
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  v->addWidget(grid_, 1);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto button = [&](const QString& name, const QString& text, const QString& hint) {
    auto* b = new QPushButton(text, page);
    b->setObjectName(name);
    b->setToolTip(hint);
    row->addWidget(b);
    return b;
  };
  goto_ = button(QStringLiteral("GotoRelated"), QStringLiteral("Goto"), QStringLiteral("Show the related work request"));
  add_ = button(QStringLiteral("AddRelButton"), QStringLiteral("Add"), QStringLiteral("Add Relationship"));
  delete_ = button(QStringLiteral("DeleteRelation"), QStringLiteral("Delete"), QStringLiteral("Delete Relationship"));
  QPushButton* tree = button(QStringLiteral("TreeButtonPage"), QStringLiteral("Tree"), QStringLiteral("Open Project Tree"));
  v->addLayout(row);
  connect(goto_, &QPushButton::clicked, this, [this] { GotoRelated(); });
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { GotoRelated(); });
  connect(add_, &QPushButton::clicked, this, [this] { AddRelButtonClick(); });
  connect(delete_, &QPushButton::clicked, this, [this] { DeleteRelationClick(); });
  connect(tree, &QPushButton::clicked, this, [this] { ShowProjectTree(true); });
  // A null field stands for a change of the whole record rather than of one field. The ID is
  // compared with shownFor_ so that edits within the same request don't reread its relations.
  connect(&form.dataLog(), &db::TDataSource::dataChange, this, [this](db::TField* f) {
    if (!f && form_.shownId() != shownFor_) {
      RefreshRelated();
      ShowProjectTree(false);
    }
  });
  // A change of state can also come with another request. RefreshRelated sets shownFor_, so
  // whichever of the two signals arrives first does the work and the other finds the IDs equal.
  connect(&form.dataLog(), &db::TDataSource::stateChange, this, [this] {
    if (form_.shownId() != shownFor_) {
      RefreshRelated();
      ShowProjectTree(false);
    }
  });
  if (pages_) pages_->setTabEnabled(pages_->indexOf(page_), true);
  // The notices are sent to the form, not to this object, so they are picked up by filtering the
  // form's events.
  form.installEventFilter(this);
}

// Reloads without comparing IDs, since the relations of the same request may have changed. The
// event is not consumed: the base class returns false and the form still handles it.
bool TRelatedPage::eventFilter(QObject* watched, QEvent* e) {
  if (watched == &form_ && e->type() == ui::WindowNoticeEvent::eventType() &&
      static_cast<ui::WindowNoticeEvent*>(e)->code() == 6 && form_.isVisible()) {
    RefreshRelated();
    ShowProjectTree(false);
  }
  return QObject::eventFilter(watched, e);
}

// The tree window is a child of the form, not of this page, yet it holds a reference to the page.
// It is deleted here so that it can't outlive what it refers to.
TRelatedPage::~TRelatedPage() {
  if (tree_) delete tree_.data();
}

void TRelatedPage::RefreshRelated() {
  const qint64 id = form_.shownId();
  // Set before the read, so that a read that fails is not tried again on each signal for the same
  // request.
  shownFor_ = id;
  QList<RelationRow> rows;
  RelationStore* store = nullptr;
  try {
    // If the reader can't be had or the rows can't be read, the error is traced and the list stays
    // empty; the rest of the method then shows a count of 0 and disables Goto and Delete.
    store = &form_.workData().relationReader(form_.log().DatabaseName);
    if (id > 0) rows = store->rows(id);
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Related"), errorText(e));
  }
  count_ = int(rows.size());
  // An empty list keeps one blank row, so the grid's row count is not the number of relations.
  // Handlers compare the current row with count_ instead: with count_ 0, row 0 is rejected.
  grid_->setRowCount(std::max(count_, 1));
  grid_->clearContents();
  for (int r = 0; r < count_; ++r) {
    const RelationRow& rel = rows.at(r);
    // A relation whose other request no longer exists is still listed, as "(missing)", so that it
    // can be seen and deleted.
    const bool found = store && store->exists(rel.other);
    grid_->setItem(r, 0, new QTableWidgetItem(QString::number(rel.other)));
    grid_->setItem(r, 1, new QTableWidgetItem(found ? store->title(rel.other) : QStringLiteral("(missing)")));
    // This text is more than display: DeleteRelationClick turns it back into the kind with
    // relationKindOf, so the two functions must agree on the names.
    grid_->setItem(r, 2, new QTableWidgetItem(relationName(rel.kind)));
  }
  // Gives Goto and Delete a row to act on at once; a row that is already current is kept.
  if (count_ > 0 && grid_->currentRow() < 0) grid_->selectRow(0);
  goto_->setEnabled(count_ > 0);
  delete_->setEnabled(count_ > 0 && mayEditRecords());
  add_->setEnabled(mayEditRecords() && id > 0);
  if (pages_) pages_->setTabText(pages_->indexOf(page_), QStringLiteral(" Related - ") + QString::number(count_) + QLatin1Char(' '));
}

void TRelatedPage::GotoRelated() {
  const int r = grid_->currentRow();
  if (r < 0 || r >= count_ || !grid_->item(r, 0)) return;
  const QString idText = grid_->item(r, 0)->text();
  // While the log is still being edited, a false result means the move was held back, not that the
  // request is absent, so the message is left out.
  if (!form_.gotoId(idText.toLongLong()) && !TZephForm::IsEditing(&form_.log()))
    ui::messageBox(QStringLiteral("Not Found"), idText + QStringLiteral(" not found"), ui::MsgIcon::Error, ui::OK);
}

// Also called by the Add button of the project tree. It gathers the title and the parent check
// first, then asks, and leaves the writing to relateTo.
void TRelatedPage::AddRelButtonClick() {
  const qint64 id = form_.shownId();
  if (id <= 0) return;
  std::unique_ptr<RelationStore> store;
  bool hasParent = false;
  QString title;
  try {
    store = std::make_unique<RelationStore>(form_.workData(), form_.log().DatabaseName);
    if (!store->exists(id)) {
      ui::messageBox(QStringLiteral("Cannot Find Work Request"),
                     QStringLiteral("The work request cannot be found. There may be a database problem.\r\r"
                                    "Contact your database administrator for more information."),
                     ui::MsgIcon::Error, ui::OK);
      return;
    }
    title = store->title(id);
    hasParent = !store->others(id, kRelParent).isEmpty();
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Relate"), QStringLiteral("Cannot relate items.\r") + errorText(e),
                   ui::MsgIcon::Error, ui::OK);
    return;
  }
  // The store is released before the dialog opens, so it is not held for as long as the user takes
  // to answer.
  store.reset();
  TRelateForm dialog(QString::number(id), title, !hasParent, &form_);
  if (dialog.exec() != QDialog::Accepted) return;
  relateTo(dialog.otherText(), dialog.kind());
}

// Returns false without a message when no request is shown or the text is blank; text that is not
// a number and the request's own ID are refused with one. Whether the other request exists is not
// checked here but left to the outcome of Relate.
bool TRelatedPage::relateTo(const QString& otherText, int kind) {
  const qint64 id = form_.shownId();
  if (id <= 0 || otherText.trimmed().isEmpty()) return false;
  bool numeric = false;
  // The whole text must be a number that fits 64 bits: "12a" and a number too long both leave
  // numeric false.
  const qint64 other = otherText.trimmed().toLongLong(&numeric);
  if (!numeric) {
    ui::messageBox(QStringLiteral("Not Found"),
                   QStringLiteral("Cannot relate items.\rRecord does not exist: ") + otherText.trimmed() + QStringLiteral("."),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  if (other == id) {
    ui::messageBox(QStringLiteral("Cannot Relate"), QStringLiteral("Cannot relate an item to itself."), ui::MsgIcon::Error,
                   ui::OK);
    return false;
  }
  // Written at once in a transaction of its own: the request's record lock
  // is not needed (another workstation may be editing the request), and a
  // pending edit of the request counts the relation as a change.
  const TWorkData::RelationOutcome out = form_.workData().Relate(id, other, kind);
  showOutcome(out);
  // Both views are reloaded by hand because the shown ID has not changed, so the data source
  // handlers would skip it. This happens after a failure too.
  RefreshRelated();
  ShowProjectTree(false);
  return out.ok;
}

void TRelatedPage::DeleteRelationClick() {
  const int r = grid_->currentRow();
  if (r < 0 || r >= count_ || !grid_->item(r, 0) || grid_->item(r, 0)->text().isEmpty()) {
    QApplication::beep();
    return;
  }
  const int kind = relationKindOf(grid_->item(r, 2)->text());
  deleteRelation(grid_->item(r, 0)->text().toLongLong(), kind);
}

// Asks first, then deletes the relation between the shown request and the other one. The range
// test relies on kRelPeer being the lowest kind and kRelChild the highest, with kRelParent between
// them.
bool TRelatedPage::deleteRelation(qint64 other, int kind) {
  if (kind < kRelPeer || kind > kRelChild) return false;
  const QString question = kind == kRelPeer ? QStringLiteral("Delete peer relationship?")
                                            : QStringLiteral("Delete parent / child relationship?");
  if (ui::messageBox(QStringLiteral("Confirm Delete Relationship"), question, ui::MsgIcon::Question, ui::Yes | ui::No) !=
      ui::Yes)
    return false;
  const TWorkData::RelationOutcome out = form_.workData().DeleteRelation(form_.shownId(), other, kind);
  showOutcome(out);
  RefreshRelated();
  ShowProjectTree(false);
  return out.ok;
}

// With open false this is a refresh: a tree that was never opened or is hidden is left alone, as
// the next opening rebuilds it anyway. With open true the window is created on first use and
// filled before it is shown.
void TRelatedPage::ShowProjectTree(bool open) {
  if (!open && (!tree_ || !tree_->isVisible())) return;
  if (!tree_) tree_ = new TDetailTreeForm(form_, *this, &form_);
  tree_->build(form_.shownId());
  if (open) {
    tree_->show();
    tree_->raise();
  }
}

// ---- TDetailTreeForm ----------------------------------------------------------------------------

TDetailTreeForm::TDetailTreeForm(TProbForm& form, TRelatedPage& page, QWidget* parent)
    : QMainWindow(parent), form_(form), page_(page) {
  setObjectName(QStringLiteral("DetailTreeForm"));
  setWindowFlag(Qt::Window, true);
  auto* centre = new QWidget(this);
  auto* h = new QHBoxLayout(centre);
  outline_ = new QTreeWidget(centre);
  outline_->setObjectName(QStringLiteral("Outline"));
  outline_->setColumnCount(2);
  outline_->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Status")});
  outline_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  outline_->header()->setStretchLastSection(false);
  h->addWidget(outline_, 1);
  auto* buttons = new QVBoxLayout();
  auto button = [&](const QString& name, const QString& text, const QString& hint) {
    auto* b = new QPushButton(text, centre);
    b->setObjectName(name);
    b->setToolTip(hint);
    buttons->addWidget(b);
    return b;
  };
  open_ = button(QStringLiteral("OpenButton"), QStringLiteral("Open"), QStringLiteral("Open Work Request|Opens the current Work Request"));
  add_ = button(QStringLiteral("AddButton"), QStringLiteral("Add"), QStringLiteral("Add Relationship"));
  delete_ = button(QStringLiteral("DeleteButton"), QStringLiteral("Delete"), QStringLiteral("Delete Parent Relationship"));
  QPushButton* close = button(QStringLiteral("CloseButton"), QStringLiteral("Close"), QString());
  QPushButton* help = button(QStringLiteral("HelpButton"), QStringLiteral("Help"), QString());
  buttons->addStretch(1);
  h->addLayout(buttons);
  setCentralWidget(centre);
  connect(open_, &QPushButton::clicked, this, [this] { OpenClick(); });
  connect(add_, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(delete_, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(close, &QPushButton::clicked, this, [this] { this->close(); });
  connect(help, &QPushButton::clicked, this, [] { ui::openHelp(174); });
  connect(outline_, &QTreeWidget::itemDoubleClicked, this, [this] { OpenClick(); });
  // Showing the request can come back through the page's handlers and rebuild this tree, which
  // frees the clicked item; its ID is therefore read before the call and the item is not touched
  // after it. Clicks on peer lines and headers do nothing here.
  connect(outline_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    // A request of the tree becomes the focus: the detail window shows it.
    if (item && item->data(0, kPartRole).toInt() == TreeLine && item->data(0, kIdRole).toLongLong() != focus_)
      TProbForm::ShowWorkRequest(QString::number(item->data(0, kIdRole).toLongLong()), nullptr, false);
  });
  connect(outline_, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
  resize(535, 360);
  // Runs after resize, so the size above is just the default for when no placement is stored.
  // closeEvent must save under the same name.
  restorePlacement(*this, QStringLiteral("ProjectView"));
}

TDetailTreeForm::~TDetailTreeForm() = default;

void TDetailTreeForm::closeEvent(QCloseEvent* e) {
  savePlacement(*this, QStringLiteral("ProjectView"));
  QMainWindow::closeEvent(e);
}

// Rebuilds the whole outline around one request: the tree from its topmost ancestor down, then its
// peers. A focus of 0 or less gives the title for a new request and no tree.
void TDetailTreeForm::build(qint64 focus) {
  focus_ = focus;
  setWindowTitle(QStringLiteral("Project Tree - ") +
                 (focus > 0 ? QStringLiteral("Work Request ") + QString::number(focus) : QStringLiteral("New Work Request")));
  outline_->clear();
  // Cleared before reading, so that Add stays off when the root can't be found or the read fails.
  rootFound_ = false;
  auto line = [](QTreeWidgetItem* parent, const QString& text, qint64 id, int part, const QString& status = QString()) {
    auto* item = new QTreeWidgetItem(parent, {text, status});
    item->setData(0, kIdRole, id);
    item->setData(0, kPartRole, part);
    return item;
  };
  auto* treeHeader = new QTreeWidgetItem(outline_, {QStringLiteral("Tree")});
  treeHeader->setData(0, kPartRole, Header);
  QTreeWidgetItem* selected = nullptr;
  QTreeWidgetItem* peersHeader = nullptr;
  try {
    RelationStore store(form_.workData(), form_.log().DatabaseName);
    auto requestText = [&](qint64 id) { return QString::number(id) + QStringLiteral("   ") + store.title(id); };
    QString message;
    qint64 root = -1;
    if (focus > 0) {
      try {
        // Corrupted links are caught here rather than by the outer handler, so the peers are still
        // listed when no root can be found. The reason goes to the trace, not to the user.
        root = store.FindRoot(focus, nullptr, message);
      } catch (const LinksCorrupted& e) {
        message = QString::fromStdString(e.what());
      }
    }
    if (!message.isEmpty()) ui::trace(QStringLiteral("Project Tree"), message);
    if (root > 0 && store.exists(root)) {
      rootFound_ = true;
      // Keeps the recursion finite when the links form a circle. With 5 over 6, 6 over 8 and 8
      // over 5, the walk adds 5, 6 and 8, then skips 5. A request reachable by two paths appears
      // once, where it is met first.
      QSet<qint64> seen;
      std::function<void(QTreeWidgetItem*, qint64)> add = [&](QTreeWidgetItem* parent, qint64 id) {
        seen.insert(id);
        QTreeWidgetItem* item = line(parent, requestText(id), id, TreeLine, store.status(id));
        if (id == focus) selected = item;
        for (qint64 child : store.others(id, kRelChild))
          if (!seen.contains(child) && store.exists(child)) add(item, child);
      };
      add(treeHeader, root);
    }
    peersHeader = new QTreeWidgetItem(outline_, {QStringLiteral("Peers of Work Request ") + QString::number(focus)});
    peersHeader->setData(0, kPartRole, Header);
    const QList<qint64> peers = focus > 0 ? store.others(focus, kRelPeer) : QList<qint64>();
    for (qint64 p : peers) line(peersHeader, store.exists(p) ? requestText(p) : QString::number(p) + QStringLiteral("   (missing)"), p, PeerLine, store.status(p));
    // Marked as Header, so the placeholder can't be opened or deleted like a peer.
    if (peers.isEmpty()) line(peersHeader, QStringLiteral(" None"), 0, Header);
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Project Tree"), errorText(e));
  }
  outline_->expandAll();
  if (selected) outline_->setCurrentItem(selected);
  // Called even though selecting an item already triggers it: when nothing was selected there may
  // be no signal, and rootFound_ and focus_ have changed.
  updateButtons();
}

// Gives the outline as text, each item followed by its children, with one leading space per level
// and the status after a bar. A root 5 titled "Pump" with status "Open" sits at level 1 and gives
// " 5   Pump | Open".
QStringList TDetailTreeForm::lines() const {
  QStringList out;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int level) {
    QString text = QString(level, QLatin1Char(' ')) + item->text(0);
    if (!item->text(1).isEmpty()) text += QStringLiteral(" | ") + item->text(1);
    out << text;
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), level + 1);
  };
  for (int i = 0; i < outline_->topLevelItemCount(); ++i) walk(outline_->topLevelItem(i), 0);
  return out;
}

void TDetailTreeForm::updateButtons() {
  QTreeWidgetItem* item = outline_->currentItem();
  // No current item counts as a header, which also keeps the isRoot test below from using a null
  // item.
  const int part = item ? item->data(0, kPartRole).toInt() : Header;
  const bool request = part != Header;
  // The root hangs directly under the "Tree" header, so it has no parent relation that Delete
  // could remove.
  const bool isRoot = part == TreeLine && item->parent() && item->parent()->data(0, kPartRole).toInt() == Header;
  open_->setEnabled(request);
  delete_->setEnabled(request && !isRoot && mayEditRecords());
  add_->setEnabled(mayEditRecords() && rootFound_ && focus_ > 0);
}

// Serves the Open button and the double click. Unlike a single click it brings the detail window
// to the front, and it works for peer lines too.
void TDetailTreeForm::OpenClick() {
  QTreeWidgetItem* item = outline_->currentItem();
  if (!item || item->data(0, kPartRole).toInt() == Header) return;
  TProbForm::ShowWorkRequest(QString::number(item->data(0, kIdRole).toLongLong()), nullptr, true);
}

void TDetailTreeForm::DeleteClick() {
  QTreeWidgetItem* item = outline_->currentItem();
  if (!item || !mayEditRecords()) return;
  const int part = item->data(0, kPartRole).toInt();
  const qint64 id = item->data(0, kIdRole).toLongLong();
  if (part == PeerLine) {
    // Peers listed here belong to focus_, while deleteRelation acts on the shown request. If the
    // two differ, the wrong pair would be meant, so nothing is done.
    if (form_.shownId() == focus_) page_.deleteRelation(id, kRelPeer);
    return;
  }
  // Lets through just a tree line below another tree line; the root, whose parent is the header,
  // stops here.
  if (part != TreeLine || !item->parent() || item->parent()->data(0, kPartRole).toInt() != TreeLine) return;
  // The parent relation of the selected request: shown in the detail
  // window first, so that the deletion is counted with it.
  const qint64 parent = item->parent()->data(0, kIdRole).toLongLong();
  // Both IDs have been copied by now, because showing another request may rebuild the tree and
  // free the item.
  if (form_.shownId() != id) TProbForm::ShowWorkRequest(QString::number(id), nullptr, false);
  // The form may stay on its old request, for instance when the user keeps editing, so the ID is
  // tested again. For 6 under 5, request 6 is shown first and then its relation to parent 5 is
  // deleted.
  if (form_.shownId() == id) page_.deleteRelation(parent, kRelParent);
}

// The new relation belongs to the request the detail window shows, not to the line selected in the
// tree.
void TDetailTreeForm::AddClick() {
  if (!mayEditRecords() || !rootFound_) return;
  page_.AddRelButtonClick();
}

}  // namespace kesta::client
