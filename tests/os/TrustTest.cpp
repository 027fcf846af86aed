// The trust rule for program files of a shared directory, and the one way
// such a program is started.
#include "platform/os/Launcher.h"
#include "platform/os/Trust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kesta::os;

namespace {

// Records each program start instead of running it. Both methods report success, so a result that
// is not ok shows that the launcher was never reached.
class CountingLauncher : public Launcher {
 public:
  QStringList started;
  LaunchResult startProgram(const QString& p, const QStringList& a, const QString& w, ShowState) override {
    // One string per start, with program, arguments and working directory parted by bars, as in
    // "/d/KestaAdm|/P /d|/d".
    started << p + "|" + a.join(' ') + "|" + w;
    return {true, 40};
  }
  LaunchResult openDocument(const QString&) override { return {true, 40}; }
};

// A numeric ID is enough for chown, so no account has to exist for it.
constexpr uid_t kOtherUser = 54321;

// One arrangement of directory and program file with the expected verdict. Rows that stop early
// take the defaults: nothing owned by another user, no link, file present, trusted.
struct Layout {
  const char* name;
  mode_t dirMode;
  mode_t fileMode;
  bool fileOwnedByOther = false;  // needs root
  bool dirOwnedByOther = false;   // needs root
  // The name started is a link in the directory to a file elsewhere, in a
  // directory of this mode (0: no link).
  mode_t linkTargetDirMode = 0;
  bool missing = false;
  bool trusted = true;
  const char* reason = "";  // part of the refusal
};

}  // namespace

// Builds each layout on disk, then asks isTrustedProgramFile and startTrustedProgram about the
// same path; the two must agree. The modes alone do not decide: 01777 passes because of the sticky
// bit, while 0777 is refused.
TEST(Trust, ProgramsOfASharedDirectoryStartOnlyWhenNoOtherUserCouldHavePutThemThere) {
  const Layout layouts[] = {
      {"owner-only directory and file", 0755, 0755},
      {"sticky directory writable by all", 01777, 0755},
      {"file writable by its group", 0755, 0775, false, false, 0, false, false, "writable by users other than its owner"},
      {"file writable by all", 0755, 0757, false, false, 0, false, false, "writable by users other than its owner"},
      {"directory writable by its group", 0775, 0755, false, false, 0, false, false,
       "writable by users other than its owner"},
      {"directory writable by all, not sticky", 0777, 0755, false, false, 0, false, false,
       "writable by users other than its owner"},
      {"missing file", 0755, 0755, false, false, 0, true, false, "does not exist"},
      {"link to a file in a directory writable by all", 0755, 0755, false, false, 0777, false, false,
       "writable by users other than its owner"},
      {"link to a file in an owner-only directory", 0755, 0755, false, false, 0755},
      {"file of another user in root's directory", 0755, 0755, true, false, 0, false, false,
       "owned by neither root nor the owner of its directory"},
      {"file of the directory's owner", 0755, 0755, true, true},
  };
  const bool root = ::geteuid() == 0;
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    if ((l.fileOwnedByOther || l.dirOwnedByOther) && !root) continue;  // chown needs root
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    const QString dir = tmp.path() + "/server";
    const QString program = dir + "/KestaAdm";
    ASSERT_TRUE(QDir().mkpath(dir));
    // The path that gets the content, mode and owner. It differs from the started name when the
    // layout uses a link, so the directory of the link's target is tested too.
    QString real = program;
    if (l.linkTargetDirMode) {
      const QString elsewhere = tmp.path() + "/elsewhere";
      ASSERT_TRUE(QDir().mkpath(elsewhere));
      real = elsewhere + "/KestaAdm";
    }
    if (!l.missing) {
      QFile f(real);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("#!/bin/sh\n");
      f.close();
      // The mode is set explicitly, since the umask could drop the group and other write bits that
      // these cases depend on.
      ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), l.fileMode), 0);
      if (l.fileOwnedByOther) ASSERT_EQ(::chown(QFile::encodeName(real).constData(), kOtherUser, kOtherUser), 0);
    }
    if (l.linkTargetDirMode) {
      ASSERT_TRUE(QFile::link(real, program));
      ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(real).path()).constData(), l.linkTargetDirMode), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), l.dirMode), 0);
    // With the file given to the same user above, this makes the row where file and directory
    // share an owner other than root.
    if (l.dirOwnedByOther) ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), kOtherUser, kOtherUser), 0);

    QString why;
    EXPECT_EQ(isTrustedProgramFile(program, &why), l.trusted) << why.toStdString();
    // setLauncher takes ownership; the raw pointer is kept to read the record afterwards.
    auto* launcher = new CountingLauncher;
    std::unique_ptr<Launcher> old = setLauncher(std::unique_ptr<Launcher>(launcher));
    const TrustedStart r = startTrustedProgram(program, {"/P", dir}, dir, ShowState::Normal);
    // Copied before the old launcher returns: the counting launcher handed back by the next call
    // is dropped at once, and the pointer dangles from then on.
    const QStringList started = launcher->started;
    setLauncher(std::move(old));
    EXPECT_EQ(r.refused, !l.trusted);
    EXPECT_EQ(r.launch.ok, l.trusted);
    if (l.trusted) {
      EXPECT_EQ(started, QStringList{program + "|/P " + dir + "|" + dir});
      EXPECT_TRUE(r.reason.isEmpty());
    } else {
      // A refusal must come before any start and carry both the special code and a readable
      // reason.
      EXPECT_TRUE(started.isEmpty());
      EXPECT_EQ(r.launch.code, kUntrustedProgram);
      EXPECT_TRUE(r.reason.contains(l.reason)) << r.reason.toStdString();
    }
    // QTemporaryDir removes what it can; give the files back first.
    ::chmod(QFile::encodeName(dir).constData(), 0755);
  }
}
