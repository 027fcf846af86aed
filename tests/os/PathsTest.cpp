/*
 * Runs the path helpers, the temporary-directory lookup and the login-name lookup against the real
 * file system and process environment. Most cases build a QTemporaryDir first, because
 * canonicalising, creating and testing directories need entries on disk. The tests share no
 * fixture; the one state they have in common is the process environment, which the
 * temporary-directory test changes and then puts back.
 */
#include "platform/os/OsError.h"
#include "platform/os/Paths.h"
#include "platform/os/System.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kesta::os;

TEST(Paths, ResolveJoinsRelativeNamesAndCanonicalisesAbsoluteOnes) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  // The temporary path may itself run through a link. Resolving it first keeps the expected values
  // equal to the canonical results below.
  const QString root = QFileInfo(tmp.path()).canonicalFilePath();
  QDir(root).mkpath("Data/Log");
  QFile::link(root + "/Data", root + "/Link");

  // A relative name is joined to the base with one slash and its backslashes turned; an absolute
  // name ignores the base. Existing paths are followed through links, so Link/Log gives Data/Log,
  // while /nowhere/a/../b can be shortened by its text alone.
  struct Case {
    QString base, name, expected;
  } cases[] = {
      {"/srv/kesta", "Log", "/srv/kesta/Log"},
      {"/srv/kesta/", "Log", "/srv/kesta/Log"},
      {"/srv/kesta", "", "/srv/kesta"},
      {"/srv/kesta", "Template\\Print", "/srv/kesta/Template/Print"},
      {"/srv/kesta", root + "/Data/./Log/../Log", root + "/Data/Log"},
      {"/srv/kesta", root + "/Link/Log", root + "/Data/Log"},
      {"/srv/kesta", "/nowhere/a/../b", "/nowhere/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolvePath(c.base, c.name), c.expected) << c.name.toStdString();
}

TEST(Paths, UniversalNameAndProperCase) {
  EXPECT_EQ(universalName(""), "");
  EXPECT_EQ(universalName("/usr/./bin/../bin/"), QFileInfo("/usr/bin").canonicalFilePath());
  // File systems are case-sensitive: proper-casing must not change a real path.
  EXPECT_EQ(properCasePath("/Srv/DATA/log"), "/Srv/DATA/log");
}

TEST(Paths, ForceDirectoriesCreatesParentsAndRejectsEmpty) {
  QTemporaryDir tmp;
  const QString deep = tmp.path() + "/a/b/c/";
  forceDirectories(deep);
  EXPECT_TRUE(directoryExists(tmp.path() + "/a/b/c"));
  forceDirectories(deep);  // already there: nothing to do
  forceDirectories("/");   // the root: nothing to do

  try {
    forceDirectories("");
    FAIL() << "no error for an empty path";
  } catch (const OsError& e) {
    EXPECT_EQ(e.message(), "Unable to create directory");
  }
  // A plain file stands where a parent directory is needed, so creating "sub" below it has to
  // fail.
  QFile f(tmp.path() + "/file");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_THROW(forceDirectories(tmp.path() + "/file/sub"), OsError);
}

TEST(Paths, NetworkPathAndExistence) {
  QTemporaryDir tmp;
  EXPECT_FALSE(isNetworkPath(tmp.path()));
  EXPECT_FALSE(isNetworkPath(tmp.path() + "/not/yet/there"));
  EXPECT_FALSE(isNetworkPath(""));
  EXPECT_TRUE(directoryExists(tmp.path()));
  EXPECT_FALSE(directoryExists(tmp.path() + "/none"));
  // The directory exists, yet with false as the second argument it does not count.
  EXPECT_FALSE(pathExists(tmp.path(), false));
}

TEST(Paths, CannotAccessText) {
  EXPECT_EQ(cannotAccessText("/srv/k", true, "Zephlon Kesta"),
            "Cannot Access directory :\r/srv/k\r\rMake sure that the path is correct and \r"
            "that your server is available.\r\rZephlon Kesta cannot continue.");
  EXPECT_TRUE(cannotAccessText("/srv/k/KestaSys.ini", false, "T").startsWith("Cannot Access file :\r"));
}

TEST(System, TemporaryDirectoryPrefersTempThenTmpdir) {
  QTemporaryDir tmp;
  const QByteArray oldTemp = qgetenv("TEMP"), oldTmpdir = qgetenv("TMPDIR");
  qputenv("TEMP", (tmp.path() + "/t1/").toUtf8());
  qputenv("TMPDIR", (tmp.path() + "/t2").toUtf8());
  EXPECT_EQ(temporaryDirectory(), tmp.path() + "/t1");
  // The test never creates t1, so the lookup itself must have made it.
  EXPECT_TRUE(directoryExists(tmp.path() + "/t1"));
  qunsetenv("TEMP");
  EXPECT_EQ(temporaryDirectory(), tmp.path() + "/t2");
  qunsetenv("TMPDIR");
  EXPECT_EQ(temporaryDirectory(), "/tmp");
  if (!oldTemp.isNull()) qputenv("TEMP", oldTemp);
  if (!oldTmpdir.isNull()) qputenv("TMPDIR", oldTmpdir);
}

TEST(System, NetworkUserNameIsTheUpperCasedLoginName) {
  const QString name = networkUserName();
  EXPECT_FALSE(name.isEmpty());
  EXPECT_EQ(name, name.toUpper());
}
