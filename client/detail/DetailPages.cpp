/*
 * Fits the notes page and the relations page into a request window. installRequestPages finds the
 * page widgets by object name, creates a logic object for each one present, fills it once, and
 * then connects double-clicks, text menus, usage notes and the project tree to it. The logic
 * objects live in the window's object tree, and the two lookup functions at the end find them
 * there by object name. Finding the notes object is also how a repeated installation is
 * recognised.
 */
#include "client/detail/DetailPages.h"

#include "client/controls/TextPopupMenu.h"
#include "client/detail/NotesPage.h"
#include "client/detail/ProbForm.h"
#include "client/detail/RelatedPage.h"

#include "client/data/FilterTable.h"
#include "client/rules/RuleBinding.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"

#include <QAction>
#include <QPointer>
#include <memory>
#include <utility>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace kesta::client {
namespace {

// A double-click on the description or the resolution opens its memo window.
class MemoDoubleClick : public QObject {
 public:
  MemoDoubleClick(TNotesPage& notes, QString field, QObject* parent)
      : QObject(parent), notes_(notes), field_(std::move(field)) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonDblClick) {
      notes_.viewMemoShow(field_);
      // Returning true ends the event here, so the memo does not also select the word under the
      // mouse.
      return true;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  // A plain reference is enough: the filters are created as children of the same notes object and
  // are destroyed with it.
  TNotesPage& notes_;
  QString field_;
};

}  // namespace

void installRequestPages(TProbForm& form) {
  auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl"));
  // Where a notes page exists, a second call stops here, so that no filter, menu or command is
  // connected twice.
  if (!pages || notesPageOf(form)) return;
  QWidget* notesPage = pages->findChild<QWidget*>(QStringLiteral("NotesPage"));
  QWidget* relatedPage = pages->findChild<QWidget*>(QStringLiteral("RelatedPage"));
  TNotesPage* notes = notesPage ? new TNotesPage(form, notesPage, pages) : nullptr;
  TRelatedPage* related = relatedPage ? new TRelatedPage(form, relatedPage, pages) : nullptr;
  if (notes) {
    // Mouse events of a text edit arrive at its viewport, so a filter on the memo itself would
    // miss the double-click.
    notes->memo()->viewport()->installEventFilter(new MemoDoubleClick(*notes, QStringLiteral("_Comments"), notes));
    for (const char* field : {"_Description", "_Resolution"})
      if (auto* memo = qobject_cast<QPlainTextEdit*>(form.controlOf(QString::fromLatin1(field))))
        memo->viewport()->installEventFilter(new MemoDoubleClick(*notes, QString::fromLatin1(field), notes));
    notes->refresh();
    // The text pop-up menu's Delete on the notes memo deletes the note.
    TTextPopupMenu::attach(notes->memo(), {[notes] { return &notes->comments(); }, QStringLiteral("_Comments")});
    TTextPopupMenu::setDeleteHandler(notes->memo(), [notes] { notes->DeleteMemoButtonClick(); });
    for (const auto& [name, field] : {std::pair{"Com_UPDATED_BY", "_UPDATED_BY"}, std::pair{"Com_DATE", "_Comment_Date"}})
      if (auto* edit = notesPage->findChild<QWidget*>(QLatin1String(name)))
        TTextPopupMenu::attach(edit, {[notes] { return &notes->comments(); }, QLatin1String(field)});
  }
  // The text pop-up menu offers the field and rules set-up here; Delete on
  // the description and the resolution asks "Delete Text?".
  TTextPopupMenu::setWindowOffers(&form, true, true);
  for (const char* field : {"_Description", "_Resolution"})
    if (QWidget* memo = form.controlOf(QString::fromLatin1(field)))
      TTextPopupMenu::setDeleteQuestion(memo, QStringLiteral("Delete Text?"));
  // Usage notes: from the menu, then following the focus while shown.
  if (auto* usage = form.findChild<QAction*>(QStringLiteral("Notes1"))) {
    usage->setProperty("unavailable", false);
    usage->setEnabled(true);
    // A control without a field name leaves the window on the field it last showed. Without a
    // display label the field name loses its first character, so "_Title" becomes "Title".
    auto showFor = [&form](TNotesForm& w, QWidget* control) {
      const QString field = control ? control->property(kFieldProperty).toString() : QString();
      if (field.isEmpty()) return;
      db::TField* f = form.log().Active() ? form.log().FindField(field) : nullptr;
      const QString label = f && !f->DisplayLabel.isEmpty() ? f->DisplayLabel : field.mid(1);
      w.ShowUsageNotes(form.log().TableName, field, label);
    };
    // Both handlers below share this one slot: the command fills it and the focus handler reads
    // it. The QPointer turns null if the notes window is destroyed, and the next command then
    // fetches one again.
    auto shared = std::make_shared<QPointer<TNotesForm>>();
    QObject::connect(usage, &QAction::triggered, &form, [&form, shared, showFor] {
      if (!*shared) *shared = TNotesForm::of(&form);
      QWidget* focus = form.lastFocused() ? form.lastFocused() : form.controlOf(QStringLiteral("_Title"));
      showFor(**shared, focus);
      (*shared)->show();
      (*shared)->raise();
    });
    // The handler already installed is kept and called first, because onFocusMoved holds one
    // function and assigning to it would cut off the earlier listener.
    auto previous = form.onFocusMoved;
    form.onFocusMoved = [previous, shared, showFor](QWidget* from, QWidget* to) {
      if (previous) previous(from, to);
      if (*shared && (*shared)->isVisible()) showFor(**shared, to);
    };
  }
  if (related) {
    related->RefreshRelated();
    // The project tree from the menu and the tool button.
    if (auto* tree = form.findChild<QAction*>(QStringLiteral("ProjectTree1"))) {
      tree->setProperty("unavailable", false);
      tree->setEnabled(true);
      QObject::connect(tree, &QAction::triggered, related, [related] { related->ShowProjectTree(true); });
    }
  }
}

// Gives null until the TNotesPage constructor has set this object name. The search goes through
// nested children, which it must, as the notes object is a child of the page widget and not of the
// form.
TNotesPage* notesPageOf(const TProbForm& form) {
  return form.findChild<TNotesPage*>(QStringLiteral("NotesPageLogic"));
}

TRelatedPage* relatedPageOf(const TProbForm& form) {
  return form.findChild<TRelatedPage*>(QStringLiteral("RelatedPageLogic"));
}

}  // namespace kesta::client
