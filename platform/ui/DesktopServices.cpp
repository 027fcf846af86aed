/*
 * Turns document names into URLs and recognises web and mail addresses. The opener that
 * installDesktopServices registers does not ask isWebAddress, so that check is left to the caller.
 */
#include "platform/ui/DesktopServices.h"

#include "platform/os/Launcher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace kesta::ui {

QUrl documentUrl(const QString& pathOrUrl) {
  if (!pathOrUrl.startsWith(u'/')) {
    const QUrl url(pathOrUrl, QUrl::StrictMode);
    // A single letter before the colon is no scheme here, so "C:/notes.txt" is treated as a path.
    if (url.isValid() && url.scheme().size() >= 2) return url;
  }
  return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(pathOrUrl).absoluteFilePath()));
}

bool isWebAddress(const QUrl& url, bool mail) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) return mail && !url.path().isEmpty();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void installDesktopServices() {
  os::setDocumentOpener(
      [](const QString& pathOrUrl) { return QDesktopServices::openUrl(documentUrl(pathOrUrl)); });
}

}  // namespace kesta::ui
