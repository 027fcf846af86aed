/*
 * Replaces the installed client with the newer one beside this updater and starts it again. The
 * run reads the local directory from its arguments, waits for the client that handed over to end,
 * then copies by way of a temporary file and a rename. If the client is not copied, or a step
 * throws an update, version or other standard exception, the setup program is started instead and
 * the client is not restarted. The directories local_ and source_ must end in a slash, because
 * file names are appended to them directly.
 */
#include "update/UpdateRun.h"

#include "platform/base/QtError.h"
#include "platform/os/Launcher.h"
#include "platform/os/Paths.h"
#include "platform/os/Terminator.h"
#include "platform/os/ProgramFiles.h"
#include "platform/os/System.h"
#include "platform/os/Trust.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "shared/HandOff.h"
#include "shared/TKestaParam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesta::update {
namespace {

const QString kCaption = QStringLiteral("Zephlon Kesta Client Update");

QString withSlash(const QString& dir) {
  return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// Copies source to a temporary file beside target, checks it, gives it the
// run permission and renames it into place. The old target stays whole
// until the rename, which replaces it in one step.
void installCopy(const QString& source, const QString& target, const os::VersionRecord& expected) {
  const QFileInfo tfi(target);
  // The temporary file must share the target's directory, since a rename works only within one
  // file system. For a target /opt/k/app the pattern is /opt/k/.app.update.XXXXXX, and mkstemp
  // writes the chosen name into this buffer.
  QByteArray tmpl = QFile::encodeName(tfi.absolutePath() + QStringLiteral("/.") + tfi.fileName() +
                                      QStringLiteral(".update.XXXXXX"));
  const int out = ::mkstemp(tmpl.data());
  if (out < 0) throw UpdateError(QString::fromLocal8Bit(std::strerror(errno)));
  const QString tmpPath = QFile::decodeName(tmpl);
  // Does not return: it closes and removes the temporary file, then throws, so the calls below
  // need no return after them.
  auto fail = [&](const QString& why) {
    ::close(out);
    ::unlink(tmpl.constData());
    throw UpdateError(why);
  };
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) fail(in.errorString());
  qint64 copied = 0;
  QByteArray buf(1 << 16, Qt::Uninitialized);
  for (;;) {
    const qint64 n = in.read(buf.data(), buf.size());
    if (n < 0) fail(in.errorString());
    if (n == 0) break;
    // A write may take fewer bytes than asked, so the loop goes on from off until the block is
    // out; an interrupted write is repeated from the same place.
    for (qint64 off = 0; off < n;) {
      const ssize_t w = ::write(out, buf.constData() + off, size_t(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(QString::fromLocal8Bit(std::strerror(errno)));
      }
      off += w;
    }
    copied += n;
  }
  if (copied != in.size()) fail(QStringLiteral("short copy"));
  // mkstemp creates the file for its owner alone, hence the new mode. The sync comes before the
  // rename so that the target's name does not come to stand for data not yet on disk.
  if (::fchmod(out, 0755) != 0 || ::fsync(out) != 0) fail(QString::fromLocal8Bit(std::strerror(errno)));
  // Does not use fail, which would close the descriptor a second time.
  if (::close(out) != 0) {
    ::unlink(tmpl.constData());
    throw UpdateError(QString::fromLocal8Bit(std::strerror(errno)));
  }
  // The copy must be the file that was checked: same size, same record.
  try {
    const os::VersionRecord got = os::readVersionRecord(tmpPath);
    if (QFileInfo(tmpPath).size() != in.size() || !(got.product == expected.product) ||
        !(got.file == expected.file))
      throw UpdateError(QStringLiteral("the copy differs from its source"));
  } catch (const std::exception& e) {
    ::unlink(tmpl.constData());
    throw UpdateError(errorText(e));
  }
  if (::rename(tmpl.constData(), QFile::encodeName(target).constData()) != 0) {
    // Kept because unlink may overwrite errno.
    const int err = errno;
    ::unlink(tmpl.constData());
    throw UpdateError(QString::fromLocal8Bit(std::strerror(err)));
  }
}

}  // namespace

// Factor for the waits, from KESTA_PAUSE_SCALE: 0.5 halves them and 0 removes them. An unset,
// unreadable or negative value gives 1.0.
double pauseScale() {
  bool ok = false;
  const double s = qEnvironmentVariable("KESTA_PAUSE_SCALE").toDouble(&ok);
  return ok && s >= 0 ? s : 1.0;
}

UpdateRun::UpdateRun(UpdateView view) : view_(std::move(view)) {
  source_ = withSlash(os::programDirectory());
}

void UpdateRun::setSourceDirectory(const QString& dir) { source_ = withSlash(dir); }

bool UpdateRun::parseCommandLine() {
  TKestaParam p;
  p.setItems({QStringLiteral("/Localpath"), QStringLiteral("/L")});
  p.setArguments(arguments_);
  p.onMatch = [this](TKestaParam& s, bool&) {
    // An argument that matches neither switch is itself taken as the local directory; a later
    // match overwrites an earlier one.
    if (s.matchedIndex() < 0) {
      local_ = s.currentArgument();
      return;
    }
    QString value;
    s.getArgument(value, QString(), true, QStringLiteral("Invalid Parameter. Cannot run Client Update. "));
    local_ = value;
  };
  return p.parse();
}

void UpdateRun::run() {
  view_.showStatus(QStringLiteral("Updating Zephlon Kesta Client..."));
  view_.pause(4000);
  try {
    if (!parseCommandLine()) return;
    if (local_.isEmpty()) {
      ui::messageBox(kCaption,
                     QStringLiteral("The Zephlon Kesta Client Update program\rcannot be directly run by a user.\r"),
                     ui::MsgIcon::Error, ui::OK);
      return;
    }
    local_ = withSlash(local_);
    // The client that started us may still be on its way out; its program
    // file must not be replaced under it.
    if (auto handOff = takeHandOff(local_)) {
      // Kept for restartClient, so that the client starts again with the arguments it handed over.
      // A client that outlasts the wait is only traced, and the update goes on.
      clientArguments_ = handOff->arguments;
      if (!os::waitForProcessEnd(handOff->pid, kClientExitWaitMs))
        ui::trace(QStringLiteral("Update"), QStringLiteral("The client %1 has not ended").arg(handOff->pid));
    }
    const QString localClient = local_ + QString::fromLatin1(os::programs::Client);
    if (!QFileInfo::exists(localClient)) {
      ui::messageBox(QStringLiteral("Cannot Locate Kesta"),
                     QStringLiteral("Cannot locate the Zephlon Kesta Client Program:\r\r   ") + localClient +
                         QStringLiteral("\r\r"),
                     ui::MsgIcon::Error, ui::OK);
      return;
    }
    // Only the client's result decides between restart and setup. The library's result is ignored,
    // but an exception from its copy still leads to setup, even after the client was replaced.
    const bool copied = CopyTheFile(QString::fromLatin1(os::programs::Client));
    // The image library of the old client has no counterpart here.
    if (const QString lib = QString::fromLatin1(os::programs::ImageLibrary); !lib.isEmpty()) CopyTheFile(lib);
    if (!copied) {
      RunSetupProgram();
      return;
    }
  } catch (const os::ProgramHalted&) {
    // Passed on ahead of the handlers below, so that a halt brings up neither a message nor the
    // setup program.
    throw;
  } catch (const UpdateError& e) {
    ui::messageBox(kCaption, e.message(), ui::MsgIcon::Error, ui::OK);
    RunSetupProgram();
    return;
  } catch (const os::VersionError& e) {
    ui::messageBox(kCaption, e.message(), ui::MsgIcon::Error, ui::OK);
    RunSetupProgram();
    return;
  } catch (const std::exception& e) {
    ui::messageBox(kCaption, errorText(e), ui::MsgIcon::Error, ui::OK);
    RunSetupProgram();
    return;
  }
  restartClient();
}

// Returns true only after the file was replaced. False means that source and target are the same
// file or that the installed one is not older; a failed copy throws instead. An unreadable version
// record also throws, before any status is shown.
bool UpdateRun::CopyTheFile(const QString& name) {
  const QString target = local_ + name;
  const QString source = source_ + name;
  if (QFileInfo(target).absoluteFilePath() == QFileInfo(source).absoluteFilePath() ||
      os::universalName(target) == os::universalName(source))
    return false;
  const os::VersionRecord offered = os::readVersionRecord(source);
  // Each file is compared with its own installed copy; a missing copy is
  // older than any.
  if (QFileInfo::exists(target)) {
    const os::VersionRecord installed = os::readVersionRecord(target);
    // Only the product version decides: an equal one is not copied, even if the file versions
    // differ.
    if (!(installed.product < offered.product)) return false;
  }
  const QString status = QStringLiteral("Copying ") + name + QStringLiteral("...");
  view_.showStatus(status);
  QString why;
  try {
    if (!os::isTrustedProgramFile(source, &why)) throw UpdateError(why);
    installCopy(source, target, offered);
  } catch (const UpdateError& e) {
    // The exact reason goes to the trace alone; the error thrown below carries just the file name,
    // which run shows in its message.
    ui::trace(QStringLiteral("Update"), QStringLiteral("Copy of %1 failed: %2").arg(name, e.message()));
    view_.showStatus(status + QStringLiteral(" ") + QStringLiteral("Copy Failed."));
    view_.pause(3000);
    throw UpdateError(QStringLiteral("Copy of ") + name + QStringLiteral(" failed."));
  }
  view_.showStatus(status + QStringLiteral(" Done."));
  return true;
}

void UpdateRun::RunSetupProgram() {
  const QString setup = source_ + QString::fromLatin1(os::programs::SetupProgram);
  const os::TrustedStart r = os::startTrustedProgram(setup, {}, source_, os::ShowState::Normal);
  // A refusal is traced and not thrown, because run calls this from its exception handlers too.
  if (r.refused) ui::trace(QStringLiteral("Update"), QStringLiteral("Setup not started: %1").arg(r.reason));
}

// Reached only when the client was copied and nothing threw. A failed start is reported in the
// status line alone.
void UpdateRun::restartClient() {
  const QString status = QStringLiteral("Restarting Kesta...");
  view_.showStatus(status);
  view_.pause(2000);
  const os::LaunchResult r = os::launcher().startProgram(local_ + QString::fromLatin1(os::programs::Client),
                                                         clientArguments_, source_, os::ShowState::Normal);
  view_.showStatus(status + (r.ok ? QStringLiteral(" Ok.") : QStringLiteral(" Failed.")));
}

}  // namespace kesta::update
