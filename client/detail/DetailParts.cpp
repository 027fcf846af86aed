/*
 * Connects the history, discuss, flag, cancel and days-open functions of a request window and puts
 * the attachment panel on its page. connectDetailParts does the wiring, finding actions by object
 * name and passing over those the window lacks. refreshDetailParts then brings these parts into
 * step with the request shown. Commands that may change a marker end in UpdateTabs, because the
 * note tabs carry the marker icons.
 */
#include "client/detail/DetailParts.h"

#include "client/data/RequestSave.h"
#include "client/detail/AttachPanel.h"
#include "client/detail/AttentionForm.h"
#include "client/detail/DateInfoForm.h"
#include "client/detail/DetailPages.h"
#include "client/detail/NotesPage.h"
#include "client/detail/ProbForm.h"
#include "client/history/ChangeInfoForm.h"

#include <QAction>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kesta::client {

void connectDetailParts(TProbForm& form) {
  if (QAction* a = form.findChild<QAction*>(QStringLiteral("ChangeHistory1"))) {
    // The menu is built with the command disabled; its window is here.
    a->setProperty("unavailable", false);
    a->setEnabled(true);
    QObject::connect(a, &QAction::triggered, &form, [&form] {
      // An id of zero or below is passed as "0", so -3 does not reach the history as a request
      // number.
      const qint64 id = form.shownId();
      TChangeInfoForm::ShowChangeHistory(id > 0 ? QString::number(id) : QStringLiteral("0"), true);
    });
  }
  // The discuss and flag notes; the markers' panels follow.
  if (QAction* a = form.findChild<QAction*>(QStringLiteral("Discuss1"))) {
    // Enabling is left to refreshDetailParts here, since it depends on the edit right and on which
    // request is shown.
    a->setProperty("unavailable", false);
    QObject::connect(a, &QAction::triggered, &form, [&form] {
      TAttentionForm::ShowDiscussDialog(form);
      if (auto* notes = form.findChild<TNotesPage*>()) notes->UpdateTabs();
    });
  }
  if (QAction* a = form.findChild<QAction*>(QStringLiteral("Flags1"))) {
    a->setProperty("unavailable", false);
    QObject::connect(a, &QAction::triggered, &form, [&form] {
      bool recipient = false;
      TAttentionForm::ShowFlagDialog(form, recipient);
      if (auto* notes = form.findChild<TNotesPage*>()) notes->UpdateTabs();
    });
  }
  // After a cancelled edit the references follow the notes saved meanwhile.
  if (QAction* a = form.findChild<QAction*>(QStringLiteral("Cancel1")))
    QObject::connect(a, &QAction::triggered, &form, [&form] {
      // While the editor is still in an edit, the references are left as they are.
      if (!form.editor().IsEditing()) RepairMarkers(form);
    });
  TDateInfoForm::connectDaysOpen(form);
  auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl"));
  QWidget* page = form.findChild<QWidget*>(QStringLiteral("AttachPage"));
  // The panel itself marks the page as built; a page that has one gets no second layout.
  if (pages && page && !page->findChild<TAttachPanel*>()) {
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new TAttachPanel(form, page));
    pages->setTabEnabled(pages->indexOf(page), true);
  }
}

void refreshDetailParts(TProbForm& form) {
  if (auto* attach = form.cachedChild<TAttachPanel>()) attach->RefreshAttachments();
  // The callback may be unset, which counts as having no right and keeps both commands disabled.
  const bool mayEdit = form.editor().user.mayEditRecords && form.editor().user.mayEditRecords();
  for (const char* name : {"Discuss1", "Flags1"})
    if (QAction* a = form.cachedAction(name)) a->setEnabled(mayEdit && form.shownId() > 0);
  // A save ends the notes' edit after the request's: only then do they
  // show what was written meanwhile.
  if (auto* notes = form.cachedChild<TNotesPage>()) notes->followTable();
  refreshMarkerPanels(form);
  // A hidden window stops here and leaves the history on what it shows.
  if (!form.isVisible()) return;
  const qint64 id = form.shownId();
  if (id > 0) TChangeInfoForm::ShowChangeHistory(QString::number(id), false);
}

}  // namespace kesta::client
