/*
 * Builds one context menu per top-level window and runs its commands on whichever control was
 * right-clicked last. attach hangs a PopupLink on a control; that link filters the control's
 * context-menu event, finds or makes the window's menu through of, and calls popupFor, where
 * prepare stores the control and sets the items up before the menu shows. The commands then work
 * on the stored control_, reading its data set and field from its data link or, for other text
 * controls, from the Source kept in the PopupLink. The setup openers and the file chooser are
 * shared by all windows of the process. A command called directly needs a prepare first, since
 * control_ is null until then.
 */
#include "client/controls/TextPopupMenu.h"

#include "client/controls/KestaComboEdit.h"
#include "client/controls/KestaDataControl.h"
#include "client/controls/NotesForm.h"
#include "client/controls/ZephForm.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/MessageService.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kesta::client {

namespace {

// The name of gives back the existing menu on later calls, so it must be the one the constructor
// sets.
constexpr const char* kMenuName = "MyPopupTextMenu";
// Dynamic property names: setWindowOffers writes them on the window and prepare reads them back.
constexpr const char* kOfferFieldSetup = "kestaOffersFieldSetup";
constexpr const char* kOfferRulesSetup = "kestaOffersRulesSetup";

// Returning a reference to a function-local static lets the same call read and replace the opener,
// and the object is constructed on first use, so even an install during static initialization
// finds it ready.
TTextPopupMenu::FieldCommand& fieldSetupOpener() {
  static TTextPopupMenu::FieldCommand opener;
  return opener;
}

TTextPopupMenu::FieldCommand& rulesSetupOpener() {
  static TTextPopupMenu::FieldCommand opener;
  return opener;
}

// Empty until setFileChooser installs one; chooseFile then falls back to the Qt dialog.
TTextPopupMenu::FileChooser& fileChooser() {
  static TTextPopupMenu::FileChooser chooser;
  return chooser;
}

// What a control carries for the menu: the source of a control that is no
// data control, the window's own delete and question. It also catches the
// right-button request of the control (and of a memo's viewport), whatever
// context-menu policy the control's container gives it.
class PopupLink : public QObject {
 public:
  // The link is a child of its control and is destroyed with it, so the plain control_ pointer
  // cannot outlive the widget. A scroll area receives its mouse and context-menu events on the
  // viewport, so the filter goes there as well.
  PopupLink(QWidget* control, TTextPopupMenu::Source source)
      : QObject(control), source_(std::move(source)), control_(control) {
    setObjectName(QStringLiteral("TextPopupLink"));
    control->installEventFilter(this);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) area->viewport()->installEventFilter(this);
  }
  TTextPopupMenu::Source source_;
  // When set, DeleteText runs this and does nothing else: no question, no read-only test, no
  // change to the field.
  std::function<void()> onDelete;
  // Empty means the default question of DeleteText.
  QString question;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::ContextMenu) return QObject::eventFilter(watched, e);
    auto* ce = static_cast<QContextMenuEvent*>(e);
    // The menu is looked up at each request rather than stored, because the control may have moved
    // to another window since it was attached.
    if (TTextPopupMenu* menu = TTextPopupMenu::of(control_)) menu->popupFor(control_, ce->globalPos());
    // The event is consumed even when popupFor refuses, so the built-in Qt menu of the edit never
    // appears in its place.
    return true;
  }

 private:
  QWidget* control_;
};

// PopupLink declares no Q_OBJECT, so findChild can tell it from other QObjects only by the object
// name. No other direct child of an attached control may use that name, or the cast would be
// wrong.
PopupLink* linkOf(const QWidget* control) {
  return control ? control->findChild<PopupLink*>(QStringLiteral("TextPopupLink"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

// Asks for a file name through the installed chooser or a Qt dialog; an empty result means
// cancelled. When saving, a name without a suffix gets the default one, from either route: "notes"
// becomes "notes.txt", while "notes.log" and an existing directory stay as they are.
QString chooseFile(QWidget* parent, bool save) {
  const QString filter = QString::fromLatin1(TTextPopupMenu::kFileFilter);
  const QString ext = QStringLiteral("txt");
  QString name;
  if (fileChooser()) {
    name = fileChooser()(parent, save, filter, ext);
  } else {
    QFileDialog dialog(parent, save ? QStringLiteral("Copy To File") : QStringLiteral("Paste From File"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(ext);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) name = dialog.selectedFiles().constFirst();
  }
  // The default extension for a name typed without one.
  if (save && !name.isEmpty() && QFileInfo(name).suffix().isEmpty() && !QFileInfo(name).isDir())
    name += QLatin1Char('.') + ext;
  return name;
}

}  // namespace

// ---- attaching ------------------------------------------------------------------------------------

void TTextPopupMenu::attach(QWidget* control) { attach(control, {}); }

// Attaching twice keeps the one link with its delete handler and question. A source replaces the
// stored one only if it carries a data set function or a field name, so the plain attach(control)
// made by setDeleteHandler does not wipe a source given earlier.
void TTextPopupMenu::attach(QWidget* control, Source source) {
  if (!control) return;
  if (PopupLink* link = linkOf(control)) {
    if (source.dataSet || !source.fieldName.isEmpty()) link->source_ = std::move(source);
    return;
  }
  new PopupLink(control, std::move(source));
}

bool TTextPopupMenu::attached(const QWidget* control) { return linkOf(control) != nullptr; }

// Attaches first, so it may be called before or after attach. For a null control both steps do
// nothing.
void TTextPopupMenu::setDeleteHandler(QWidget* control, std::function<void()> run) {
  attach(control);
  if (PopupLink* link = linkOf(control)) link->onDelete = std::move(run);
}

void TTextPopupMenu::setDeleteQuestion(QWidget* control, const QString& text) {
  attach(control);
  if (PopupLink* link = linkOf(control)) link->question = text;
}

// The properties must be on the top-level window, because prepare reads them from the menu's
// parent. They are read at each opening, so a change takes effect the next time the menu shows.
void TTextPopupMenu::setWindowOffers(QWidget* window, bool fieldSetup, bool rulesSetup) {
  if (!window) return;
  window->setProperty(kOfferFieldSetup, fieldSetup);
  window->setProperty(kOfferRulesSetup, rulesSetup);
}

void TTextPopupMenu::setFieldSetupOpener(FieldCommand opener) { fieldSetupOpener() = std::move(opener); }
void TTextPopupMenu::setRulesSetupOpener(FieldCommand opener) { rulesSetupOpener() = std::move(opener); }
bool TTextPopupMenu::hasFieldSetupOpener() { return bool(fieldSetupOpener()); }
bool TTextPopupMenu::hasRulesSetupOpener() { return bool(rulesSetupOpener()); }

// Handing back the old chooser lets a caller restore it afterwards; passing an empty one brings
// back the Qt dialog.
TTextPopupMenu::FileChooser TTextPopupMenu::setFileChooser(FileChooser chooser) {
  FileChooser old = std::move(fileChooser());
  fileChooser() = std::move(chooser);
  return old;
}

// ---- the menu -------------------------------------------------------------------------------------

TTextPopupMenu* TTextPopupMenu::of(QWidget* control) {
  // window() gives the top-level ancestor, so all controls of a form share one menu, which is its
  // child and is destroyed with it.
  QWidget* window = control ? control->window() : nullptr;
  if (!window) return nullptr;
  if (auto* m = window->findChild<TTextPopupMenu*>(QLatin1String(kMenuName), Qt::FindDirectChildrenOnly)) return m;
  return new TTextPopupMenu(window);
}

// Creates every item once, in display order. The pointers are kept so that prepare can enable or
// hide items without rebuilding the menu; the separators are kept where a whole group can
// disappear.
TTextPopupMenu::TTextPopupMenu(QWidget* window) : QMenu(window) {
  setObjectName(QLatin1String(kMenuName));
  undo_ = add(QStringLiteral("Undo"), "PopUndo", QStringLiteral("Undo|Undo last edit"), 179, QKeySequence::Undo,
              &TTextPopupMenu::undo);
  addSeparator();
  cut_ = add(QStringLiteral("Cut"), "PopCut", QStringLiteral("Cut|Cuts the selection and puts it on the Clipboard"), 27,
             QKeySequence::Cut, &TTextPopupMenu::cut);
  copy_ = add(QStringLiteral("Copy"), "PopCopy", QStringLiteral("Copy|Copies the selection and puts it on the Clipboard"),
              263, QKeySequence::Copy, &TTextPopupMenu::copy);
  paste_ = add(QStringLiteral("Paste"), "PopPaste", QStringLiteral("Paste|Inserts the contents of the Clipboard"), 308,
               QKeySequence::Paste, &TTextPopupMenu::paste);
  delete_ = add(QStringLiteral("Delete"), "PopDelete", QStringLiteral("Erases text"), 444, {}, &TTextPopupMenu::DeleteText);
  selectAll_ = add(QStringLiteral("Select All"), "PopSelectAll", QStringLiteral("Selects all text"), 442,
                   QKeySequence::SelectAll, &TTextPopupMenu::selectAll);
  fileSeparator_ = addSeparator();
  copyToFile_ = add(QStringLiteral("Copy To File..."), "PopCopyToFile", QStringLiteral("Copies all text to a file"), 361,
                    {}, &TTextPopupMenu::CopyToFile);
  pasteFromFile_ = add(QStringLiteral("Paste From File..."), "PopPasteFromFile",
                       QStringLiteral("Pastes the text from a file"), 296, {}, &TTextPopupMenu::PasteFromFile);
  setupSeparator_ = addSeparator();
  usageNotes_ = add(QStringLiteral("Usage Notes..."), "PopUsageNotes", QStringLiteral("Shows Usage Notes"), 192, {},
                    &TTextPopupMenu::ShowUsageNotes);
  fieldSetup_ = add(QStringLiteral("Field Setup..."), "PopFieldSetup",
                    QStringLiteral("Set Up Field Values|Set up the values that can be entered in fields"), 122, {},
                    &TTextPopupMenu::FieldSetup);
  rulesSetup_ = add(QStringLiteral("Rules Setup..."), "PopRulesSetup",
                    QStringLiteral("Set Up Field Rules|Modifies the database field attributes and permissions"), 131, {},
                    &TTextPopupMenu::RulesSetup);
}

// Makes one item and ties it to a member function. The object name is what item() searches for, so
// it has to be unique within the menu.
QAction* TTextPopupMenu::add(const QString& text, const char* name, const QString& hint, int helpContext,
                             const QKeySequence& key, void (TTextPopupMenu::*run)()) {
  auto* a = addAction(text);
  a->setObjectName(QLatin1String(name));
  TZephForm::setHint(a, hint);
  a->setProperty("helpContext", helpContext);
  // The keys are shown; the control handles them itself.
  if (!key.isEmpty()) {
    a->setShortcut(key);
    // With the default window-wide context these keys would compete with the edit's own handling
    // of Ctrl+C and the like; the widget context limits them to the menu itself.
    a->setShortcutContext(Qt::WidgetShortcut);
  }
  connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
  return a;
}

QAction* TTextPopupMenu::item(const char* name) const {
  return findChild<QAction*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

// A data control's own link comes first and the attached source second. The source is a function
// called each time, so a window may change its data set after attaching. Null makes prepare refuse
// the menu.
db::TTable* TTextPopupMenu::dataSet() const {
  if (!control_) return nullptr;
  if (TKestaDataControl* dc = kestaDataControl(control_)) return dc->link()->dataSet();
  if (PopupLink* link = linkOf(control_); link && link->source_.dataSet) return link->source_.dataSet();
  return nullptr;
}

QString TTextPopupMenu::fieldName() const {
  if (!control_) return {};
  if (TKestaDataControl* dc = kestaDataControl(control_)) return dc->dataField();
  if (PopupLink* link = linkOf(control_)) return link->source_.fieldName;
  return {};
}

// QPlainTextEdit and QTextEdit are unrelated classes in Qt, neither derived from the other, so
// both are tested here and in each command.
bool TTextPopupMenu::isMemo() const {
  return qobject_cast<QPlainTextEdit*>(control_) || qobject_cast<QTextEdit*>(control_);
}

bool TTextPopupMenu::isCombo() const { return qobject_cast<TKestaComboEdit*>(control_) != nullptr; }

// Either side can forbid changes: the data link through canModify, or the widget's own read-only
// flag. With no control, or a widget of none of the three text classes, the answer is read-only,
// so the changing commands stay off.
bool TTextPopupMenu::controlReadOnly() const {
  if (!control_) return true;
  if (TKestaDataControl* dc = kestaDataControl(control_); dc && !dc->link()->canModify()) return true;
  if (auto* e = qobject_cast<QLineEdit*>(control_)) return e->isReadOnly();
  if (auto* m = qobject_cast<QPlainTextEdit*>(control_)) return m->isReadOnly();
  if (auto* m = qobject_cast<QTextEdit*>(control_)) return m->isReadOnly();
  return true;
}

// True also for a second data set opened on the main table: the same table and database names,
// compared without case, are enough, so "Orders" matches "ORDERS" within one database. A window
// that is no TZephForm or has no main table gives false.
bool TTextPopupMenu::mainTableField() const {
  auto* form = qobject_cast<TZephForm*>(parentWidget());
  db::TTable* t = dataSet();
  if (!form || !t || !form->mainTable()) return false;
  const db::TTable* main = form->mainTable();
  return t == main || (t->TableName.compare(main->TableName, Qt::CaseInsensitive) == 0 &&
                       t->DatabaseName.compare(main->DatabaseName, Qt::CaseInsensitive) == 0);
}

// Collects what the openers and the usage notes need. With an active data set the name takes the
// field's own spelling and the label its display label; otherwise the given name stays.
TTextPopupField TTextPopupMenu::field() const {
  TTextPopupField f;
  f.control = control_;
  f.window = parentWidget();
  f.dataSet = dataSet();
  f.fieldName = fieldName();
  if (f.dataSet) {
    f.tableName = f.dataSet->TableName;
    if (f.dataSet->Active())
      if (const db::TField* field = f.dataSet->FindField(f.fieldName)) {
        f.fieldName = field->FieldName();
        f.label = field->DisplayLabel;
      }
  }
  // Without a display label the field name serves, less one leading underscore: "_Code" gives
  // "Code".
  if (f.label.isEmpty()) f.label = f.fieldName.startsWith(QLatin1Char('_')) ? f.fieldName.mid(1) : f.fieldName;
  if (auto* e = qobject_cast<QLineEdit*>(control_)) f.text = e->text();
  else if (auto* m = qobject_cast<QPlainTextEdit*>(control_)) f.text = m->toPlainText();
  else if (auto* t = qobject_cast<QTextEdit*>(control_)) f.text = t->toPlainText();
  return f;
}

// Must run before each showing, since the item states are a snapshot of the selection, undo stack,
// clipboard and rights at that moment. control_ is set before the test for a data set, so after a
// refusal the menu already points at the new control.
bool TTextPopupMenu::prepare(QWidget* control) {
  control_ = control;
  if (!control || !dataSet()) return false;
  const bool readOnly = controlReadOnly();
  bool canUndo = false, hasSelection = false, hasText = false;
  if (auto* e = qobject_cast<QLineEdit*>(control)) {
    canUndo = e->isUndoAvailable();
    hasSelection = e->hasSelectedText();
    hasText = !e->text().isEmpty();
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(control)) {
    canUndo = m->document()->isUndoAvailable();
    hasSelection = m->textCursor().hasSelection();
    hasText = !m->document()->isEmpty();
  } else if (auto* t = qobject_cast<QTextEdit*>(control)) {
    canUndo = t->document()->isUndoAvailable();
    hasSelection = t->textCursor().hasSelection();
    hasText = !t->document()->isEmpty();
  }
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  // A clipboard holding only an image or an empty string leaves Paste disabled.
  const bool clipboardText = clip && clip->hasText() && !clip->text().isEmpty();
  undo_->setEnabled(canUndo);
  cut_->setEnabled(hasSelection && !readOnly);
  copy_->setEnabled(hasSelection && !readOnly);
  paste_->setEnabled(!readOnly && clipboardText);
  delete_->setEnabled(!readOnly && hasText);
  selectAll_->setEnabled(true);

  const bool memo = isMemo();
  fileSeparator_->setVisible(memo);
  copyToFile_->setVisible(memo);
  pasteFromFile_->setVisible(memo);
  pasteFromFile_->setEnabled(!readOnly);

  QWidget* window = parentWidget();
  const bool combo = isCombo();
  // Usage Notes goes with combos of any table and with other controls on the main table. Field
  // Setup needs a combo, Rules Setup needs notes, and both also need the window's offer and an
  // installed opener. A plain edit on the main table can thus show Usage Notes and Rules Setup but
  // not Field Setup.
  const bool notes = combo || mainTableField();
  const bool fieldSetup = combo && window->property(kOfferFieldSetup).toBool() && hasFieldSetupOpener();
  const bool rulesSetup = notes && window->property(kOfferRulesSetup).toBool() && hasRulesSetupOpener();
  usageNotes_->setVisible(notes);
  fieldSetup_->setVisible(fieldSetup);
  rulesSetup_->setVisible(rulesSetup);
  setupSeparator_->setVisible(notes || fieldSetup || rulesSetup);
  return true;
}

// popup returns at once and the chosen command runs later, when the control may already be gone;
// control_ is a QPointer and is null by then, which the commands' casts and tests handle.
bool TTextPopupMenu::popupFor(QWidget* control, const QPoint& globalPos) {
  if (!prepare(control)) return false;
  popup(globalPos);
  return true;
}

// ---- the commands ---------------------------------------------------------------------------------

void TTextPopupMenu::undo() {
  if (auto* e = qobject_cast<QLineEdit*>(control_)) e->undo();
  else if (auto* m = qobject_cast<QPlainTextEdit*>(control_)) m->undo();
  else if (auto* t = qobject_cast<QTextEdit*>(control_)) t->undo();
}

void TTextPopupMenu::cut() {
  // Tested again because the item's enabled state dates from the opening of the menu, and rights
  // or the record may have changed since.
  if (controlReadOnly()) return;
  if (auto* e = qobject_cast<QLineEdit*>(control_)) e->cut();
  else if (auto* m = qobject_cast<QPlainTextEdit*>(control_)) m->cut();
  else if (auto* t = qobject_cast<QTextEdit*>(control_)) t->cut();
}

void TTextPopupMenu::copy() {
  if (auto* e = qobject_cast<QLineEdit*>(control_)) e->copy();
  else if (auto* m = qobject_cast<QPlainTextEdit*>(control_)) m->copy();
  else if (auto* t = qobject_cast<QTextEdit*>(control_)) t->copy();
}

void TTextPopupMenu::paste() {
  if (controlReadOnly()) return;
  if (auto* e = qobject_cast<QLineEdit*>(control_)) e->paste();
  else if (auto* m = qobject_cast<QPlainTextEdit*>(control_)) m->paste();
  else if (auto* t = qobject_cast<QTextEdit*>(control_)) t->paste();
}

void TTextPopupMenu::selectAll() {
  if (auto* e = qobject_cast<QLineEdit*>(control_)) e->selectAll();
  else if (auto* m = qobject_cast<QPlainTextEdit*>(control_)) m->selectAll();
  else if (auto* t = qobject_cast<QTextEdit*>(control_)) t->selectAll();
}

// Clears the whole field, not just the selection. The window's own handler takes over completely
// if set; otherwise the data set must be active, a memo asks first, and the record is put into
// editing before the field is cleared.
void TTextPopupMenu::DeleteText() {
  if (!control_) return;
  if (PopupLink* link = linkOf(control_); link && link->onDelete) {
    link->onDelete();
    return;
  }
  db::TTable* t = dataSet();
  if (!t || !t->Active()) {
    QApplication::beep();
    return;
  }
  const bool inserting = t->State() == db::TDataSetState::Insert;
  if (isMemo()) {
    // A memo asks first; a memo whose data set cannot be changed beeps.
    if (!inserting && (t->ReadOnly || controlReadOnly())) {
      QApplication::beep();
      return;
    }
    PopupLink* link = linkOf(control_);
    const QString question = link && !link->question.isEmpty() ? link->question : QStringLiteral("Delete Note?");
    if (ui::messageBox(QStringLiteral("Confirm Delete"), question, ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes)
      return;
  } else if (t->ReadOnly || controlReadOnly()) {
    QApplication::beep();
    return;
  }
  // The record into editing, then the field cleared.
  QPointer<QWidget> control = control_;
  if (TKestaDataControl* dc = kestaDataControl(control_)) {
    // If editing is refused, the field and the shown text stay untouched.
    if (!dc->link()->edit()) return;
    if (db::TField* f = dc->field()) f->Clear();
    // Clearing a field can set off handlers that destroy the control, so the QPointer is checked
    // before the link is used again. The refresh brings the empty value to the screen.
    if (control) dc->link()->refresh();
    return;
  }
  // Only a browsing record needs Edit; one already in edit or insert goes on as it is.
  if (t->State() == db::TDataSetState::Browse) t->Edit();
  if (db::TField* f = t->FindField(fieldName())) f->Clear();
  // A control attached through a source has no data link to refresh it, so its text is emptied
  // directly.
  if (auto* m = qobject_cast<QPlainTextEdit*>(control)) m->clear();
  else if (auto* e = qobject_cast<QLineEdit*>(control)) e->clear();
}

void TTextPopupMenu::CopyToFile() {
  if (!control_ || !isMemo()) return;
  // The text is taken before the dialog opens, since the dialog runs its own event loop and the
  // control may change or vanish meanwhile.
  const QString text = field().text;
  const QString name = chooseFile(parentWidget(), true);
  if (name.isEmpty()) return;
  QFile file(name);
  // QFile buffers its writes, so a full disk may show only at flush; without that test a failed
  // copy could pass unnoticed. The text is written as UTF-8, which PasteFromFile reads back.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 || !file.flush()) {
    ui::messageBox(QStringLiteral("Copy To File"),
                   QStringLiteral("Cannot write the file\r\r") + name + QStringLiteral("\r\r") + file.errorString(),
                   ui::MsgIcon::Error, ui::OK);
  }
}

// Replaces the whole memo rather than inserting at the cursor. The file is read before the record
// goes into editing, so a cancelled dialog or an unreadable file leaves the record alone.
void TTextPopupMenu::PasteFromFile() {
  if (!control_ || !isMemo() || controlReadOnly()) return;
  const QString name = chooseFile(parentWidget(), false);
  if (name.isEmpty()) return;
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) {
    ui::messageBox(QStringLiteral("Paste From File"),
                   QStringLiteral("Cannot read the file\r\r") + name + QStringLiteral("\r\r") + file.errorString(),
                   ui::MsgIcon::Error, ui::OK);
    return;
  }
  const QString text = QString::fromUtf8(file.readAll());
  // The record into editing first: a refusal (a lock, no right) keeps the
  // memo as it was.
  QPointer<QWidget> control = control_;
  if (TKestaDataControl* dc = kestaDataControl(control_)) {
    if (!dc->link()->edit()) return;
  } else if (db::TTable* t = dataSet(); t && t->Active() && t->State() == db::TDataSetState::Browse) {
    t->Edit();
  }
  // A control destroyed in the meantime makes both casts null, and nothing is set. setPlainText
  // also drops the undo history, so Undo cannot bring the former text back.
  if (auto* m = qobject_cast<QPlainTextEdit*>(control)) m->setPlainText(text);
  else if (auto* e = qobject_cast<QTextEdit*>(control)) e->setPlainText(text);
}

// Notes are looked up by table and field name, so without a data set or a name there is nothing to
// show.
void TTextPopupMenu::ShowUsageNotes() {
  const TTextPopupField f = field();
  if (!f.dataSet || f.fieldName.isEmpty()) return;
  TNotesForm::showFor(parentWidget(), f.tableName, f.fieldName, f.label);
}

void TTextPopupMenu::FieldSetup() {
  // Calling an empty std::function throws, so the opener is tested here even though prepare hides
  // the item when none is installed.
  if (fieldSetupOpener() && control_) fieldSetupOpener()(field());
}

void TTextPopupMenu::RulesSetup() {
  if (rulesSetupOpener() && control_) rulesSetupOpener()(field());
}

}  // namespace kesta::client
