#include "client/detail/DetailParts.h"

#include "client/detail/AttachPanel.h"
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
      const qint64 id = form.shownId();
      TChangeInfoForm::ShowChangeHistory(id > 0 ? QString::number(id) : QStringLiteral("0"), true);
    });
  }
  auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl"));
  QWidget* page = form.findChild<QWidget*>(QStringLiteral("AttachPage"));
  if (pages && page && !page->findChild<TAttachPanel*>()) {
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new TAttachPanel(form, page));
    pages->setTabEnabled(pages->indexOf(page), true);
  }
}

void refreshDetailParts(TProbForm& form) {
  if (auto* attach = form.findChild<TAttachPanel*>()) attach->RefreshAttachments();
  if (!form.isVisible()) return;
  const qint64 id = form.shownId();
  if (id > 0) TChangeInfoForm::ShowChangeHistory(QString::number(id), false);
}

}  // namespace kesta::client
