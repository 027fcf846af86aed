/*
 * Starts programs and opens documents as detached processes through an exchangeable launcher,
 * reporting failures as codes in the result. launcher() creates the system launcher on first use,
 * or again after setLauncher() was given null. Documents go to the installed opener function if
 * there is one, otherwise to xdg-open. One mutex guards both the launcher and the opener.
 */
#include "platform/os/Launcher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <mutex>

namespace kesta::os {
namespace {

// Maps a process id into 32 to 32031, above every failure code returned here: 1234 gives 1266 and
// 32000 gives 32. The id cannot be recovered from it.
int instanceOf(qint64 pid) { return 32 + int(pid % 32000); }

// Finds the program file: a name with a "/" is a path, anything else is
// looked up along PATH. Sets code to the failure code when it is not usable.
QString locate(const QString& program, int& code) {
  code = 0;
  if (program.isEmpty()) {
    code = 2;
    return QString();
  }
  QString path = program;
  if (!program.contains(QLatin1Char('/'))) {
    path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
      code = 2;
      return QString();
    }
  }
  const QFileInfo fi(path);
  if (!fi.exists()) {
    // The parent directory decides the code for a missing file: /opt/x/run gives 2 if /opt/x is a
    // directory, otherwise 3.
    code = QFileInfo(fi.absolutePath()).isDir() ? 2 : 3;
    return QString();
  }
  if (fi.isDir() || !fi.isExecutable()) {
    code = fi.isDir() ? 5 : 11;
    return QString();
  }
  return fi.absoluteFilePath();
}

class SystemLauncher : public Launcher {
 public:
  LaunchResult startProgram(const QString& program, const QStringList& arguments,
                            const QString& workingDirectory, ShowState) override {
    int code = 0;
    const QString path = locate(program, code);
    if (code != 0) return {false, code};
    // Tested before the start so that a bad working directory gets its own code instead of the
    // general 11.
    if (!workingDirectory.isEmpty() && !QFileInfo(workingDirectory).isDir()) return {false, 3};
    qint64 pid = 0;
    if (!QProcess::startDetached(path, arguments, workingDirectory, &pid)) return {false, 11};
    return {true, instanceOf(pid)};
  }

  LaunchResult openDocument(const QString& pathOrUrl) override;
};

std::mutex g_mutex;
std::unique_ptr<Launcher> g_launcher;
DocumentOpener g_opener;

LaunchResult SystemLauncher::openDocument(const QString& pathOrUrl) {
  const QUrl url = QUrl::fromUserInput(pathOrUrl, QDir::currentPath(), QUrl::AssumeLocalFile);
  if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return {false, 2};
  DocumentOpener opener;
  {
    // The opener is copied under the lock and called after its release, so it may itself call
    // launcher() or setDocumentOpener() without a deadlock.
    std::lock_guard lock(g_mutex);
    opener = g_opener;
  }
  if (opener) return opener(pathOrUrl) ? LaunchResult{true, 33} : LaunchResult{false, 14};
  qint64 pid = 0;
  const QString arg = url.isLocalFile() ? url.toLocalFile() : url.toString();
  if (!QProcess::startDetached(QStringLiteral("xdg-open"), {arg}, QString(), &pid)) return {false, 14};
  return {true, instanceOf(pid)};
}

}  // namespace

Launcher& launcher() {
  std::lock_guard lock(g_mutex);
  if (!g_launcher) g_launcher = std::make_unique<SystemLauncher>();
  return *g_launcher;
}

// Ownership of the previous launcher passes to the caller, null if there was none. References
// obtained from launcher() last only as long as that object.
std::unique_ptr<Launcher> setLauncher(std::unique_ptr<Launcher> l) {
  std::lock_guard lock(g_mutex);
  std::unique_ptr<Launcher> old = std::move(g_launcher);
  g_launcher = std::move(l);
  return old;
}

void setDocumentOpener(DocumentOpener opener) {
  std::lock_guard lock(g_mutex);
  g_opener = std::move(opener);
}

}  // namespace kesta::os
