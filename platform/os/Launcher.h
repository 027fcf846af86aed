#pragma once
// Starting programs and opening documents, behind a seam tests replace.
// Programs are started directly with an argument list, never through a
// shell, and are not waited for.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kesta::os {

enum class ShowState { Normal, Minimized, Maximized };

struct LaunchResult {
  bool ok = false;
  // On success a positive instance value; on failure a result code of the
  // table TExec knows (2 file not found, 3 path not found, 5 access denied,
  // 8 out of memory, 11 invalid file, 14 no association).
  int code = 0;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual LaunchResult startProgram(const QString& program, const QStringList& arguments,
                                    const QString& workingDirectory, ShowState show) = 0;
  // Opens a document or URL with the desktop's application for it.
  virtual LaunchResult openDocument(const QString& pathOrUrl) = 0;
};

// The launcher in use (the system launcher until another is installed).
Launcher& launcher();
std::unique_ptr<Launcher> setLauncher(std::unique_ptr<Launcher> l);

// The system launcher's way to open documents; the user interface layer
// installs the desktop services here. The default starts "xdg-open".
using DocumentOpener = std::function<bool(const QString& pathOrUrl)>;
void setDocumentOpener(DocumentOpener opener);

}  // namespace kesta::os
