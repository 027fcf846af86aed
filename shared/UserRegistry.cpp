/*
 * Turns a settings key path into the path of an ini file below the user's configuration directory,
 * and makes sure that the file exists before the TIniMemo base opens it.
 */
#include "shared/UserRegistry.h"

#include "platform/os/Paths.h"
#include "platform/os/System.h"

#include <QFile>
#include <QFileInfo>

namespace kesta {

QString userRegistryFile(const QString& keyPath) {
  QString rel = os::fromSettingsName(keyPath);
  // The leading "Software" of the key is implied by the configuration
  // directory; anything that would leave that directory is dropped.
  QStringList parts;
  for (const QString& p : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    if (p != QLatin1String(".") && p != QLatin1String("..")) parts.append(p);
  if (!parts.isEmpty() && parts.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
    parts.removeFirst();
  return os::userConfigDirectory() + QLatin1Char('/') + parts.join(QLatin1Char('/')) +
         QStringLiteral("/registry.ini");
}

namespace {
QString prepared(const QString& keyPath) {
  const QString file = userRegistryFile(keyPath);
  os::forceDirectories(QFileInfo(file).absolutePath());
  if (!QFileInfo::exists(file)) {
    QFile f(file);
    // Append keeps what another program may have written between the check and this open;
    // WriteOnly alone would truncate it.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
      throw IniMemoError(QStringLiteral("Cannot create file \"%1\". %2").arg(file, f.errorString()));
  }
  return file;
}
}  // namespace

// The base is constructed before the body runs, so the file has to be made inside its argument.
UserRegistry::UserRegistry(const QString& keyPath) : TIniMemo(prepared(keyPath)) {}

}  // namespace kesta
