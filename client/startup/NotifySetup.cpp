/*
 * Builds the notification context from the login, its template settings and the system settings,
 * and hooks a check that uses it into a request editor.
 */
#include "client/startup/NotifySetup.h"

#include "client/data/Lookups.h"
#include "client/data/RequestSave.h"
#include "client/startup/AppState.h"

namespace kesta::client {

NotifyContext notifyContext() {
  AppState& a = app();
  NotifyContext c;
  c.systemSettings = a.systemSettings.get();
  c.lookupsAlias = a.lookupsAlias;
  c.userName = a.login.userId;
  c.fullName = a.login.fullName;
  QString dir = a.printTemplateDirectory;
  // An empty print template directory falls back to the folder below the server path.
  if (dir.isEmpty()) dir = a.serverPath + QStringLiteral("/Template/Print");
  const TemplateInfoType& t = a.loginSettings.templates;
  c.templateFile = dir + QLatin1Char('/') + t.notifyTemplate;
  c.templateDir = dir;
  c.images = t.notifyImages;
  c.attach = t.notifyAttach;
  c.lookups = &lookups();
  return c;
}

void installNotificationCheck(TRequestEditor& editor) {
  TRequestEditor* e = &editor;
  keepOriginalValues(editor.dataset());
  editor.checkNotifications = [e](db::TTable& log) {
    // Built anew for each check, so later changes of login or settings count; the window title is
    // also read then.
    NotifyContext c = notifyContext();
    c.windowTitle = e->CaptionText();
    notificationCheck().Run(log, c);
  };
}

}  // namespace kesta::client
