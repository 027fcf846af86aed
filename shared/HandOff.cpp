/*
 * Passes a client's process id, directory and arguments to the updater through one section of the
 * per-user settings. The writer clears the section and fills it; the reader accepts it only for
 * its own directory and erases it after reading, so a hand-off is used once.
 */
#include "shared/HandOff.h"

#include "platform/os/Paths.h"
#include "shared/UserRegistry.h"

#include <QUrl>

namespace kesta {
namespace {
const QString kSection = QStringLiteral("Update");

// Both sides normalise the directory in the same way, so "/opt/kesta/" and "/opt/kesta" compare
// equal; a lone "/" is kept.
QString normalDir(const QString& dir) {
  QString d = os::universalName(dir);
  while (d.size() > 1 && d.endsWith(QLatin1Char('/'))) d.chop(1);
  return d;
}
}  // namespace

void leaveHandOff(const ClientHandOff& h) {
  UserRegistry reg;
  // Clearing first removes the higher ArgN keys that an earlier, longer command line left.
  reg.eraseSection(kSection);
  reg.writeString(kSection, QStringLiteral("ClientPid"), QString::number(h.pid));
  reg.writeString(kSection, QStringLiteral("LocalPath"), normalDir(h.localDirectory));
  reg.writeInteger(kSection, QStringLiteral("ArgCount"), int(h.arguments.size()));
  for (int i = 0; i < h.arguments.size(); ++i)
    // Percent-encoded, so that blanks, quotes and line breaks survive.
    reg.writeString(kSection, QStringLiteral("Arg%1").arg(i),
                    QString::fromLatin1(QUrl::toPercentEncoding(h.arguments[i])));
}

std::optional<ClientHandOff> takeHandOff(const QString& localDirectory) {
  UserRegistry reg;
  if (!reg.sectionExists(kSection)) return std::nullopt;
  ClientHandOff h;
  h.localDirectory = reg.readString(kSection, QStringLiteral("LocalPath"));
  // A hand-off for another directory is not erased, so it stays for the updater it belongs to.
  if (h.localDirectory != normalDir(localDirectory)) return std::nullopt;
  h.pid = reg.readString(kSection, QStringLiteral("ClientPid")).toLongLong();
  const int count = reg.readInteger(kSection, QStringLiteral("ArgCount"), 0);
  for (int i = 0; i < count; ++i) h.arguments.append(
        QUrl::fromPercentEncoding(reg.readString(kSection, QStringLiteral("Arg%1").arg(i)).toLatin1()));
  reg.eraseSection(kSection);
  return h;
}

}  // namespace kesta
