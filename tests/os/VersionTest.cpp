/*
 * Checks how a version record is found in raw bytes, read from a file and turned into comparable
 * numbers. The parser is tested on byte strings first, then through readVersionRecord on written
 * files, and last on the running test program itself. Because that program is searched for its own
 * record, test records are put together by rec() at run time.
 */
#include "platform/os/System.h"
#include "platform/os/Version.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kesta::os;

namespace {
// Builds the marker at run time so this test's bytes hold no extra record.
QByteArray rec(const char* body) { return QByteArray("KESTA-") + "VERSION{" + body; }
}  // namespace

TEST(Version, ParseFindsTheFirstWellFormedRecord) {
  struct Case {
    QByteArray bytes;
    bool found;
    FileVersion file, product;
  } cases[] = {
      {"\x7f" "ELF..." + rec("file=1.2.3.4;product=5.6.7.0}") + "tail", true, {1, 2, 3, 4}, {5, 6, 7, 0}},
      {"nothing here", false, {}, {}},
      {rec("file=1.2.3;product=1.2.3.4}"), false, {}, {}},           // three numbers
      {rec("file=1.2.3.4;product=1.2.3.4"), false, {}, {}},          // unterminated
      {rec("file=1.2.3.99999;product=1.2.3.4}"), false, {}, {}},     // above 65535
      {rec("file=a.2.3.4;product=1.2.3.4}"), false, {}, {}},         // not decimal
      {rec("file=1.2.3.4;product=1.2.3.4 }"), false, {}, {}},        // stray blank
      {rec("broken") + rec("file=9.8.7.6;product=9.8.7.6}"), true, {9, 8, 7, 6}, {9, 8, 7, 6}},
      {rec("file=65535.0.0.1;product=0.0.0.0}"), true, {65535, 0, 0, 1}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto r = parseVersionRecord(c.bytes);
    ASSERT_EQ(r.has_value(), c.found) << c.bytes.constData();
    if (r) {
      EXPECT_EQ(r->file, c.file);
      EXPECT_EQ(r->product, c.product);
    }
  }
}

TEST(Version, ReadFileReportsMissingAndUnreadableRecords) {
  QTemporaryDir tmp;
  // The file is closed when f leaves the lambda, so the bytes are on disk before the returned name
  // is read.
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(tmp.path() + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  // The 5000 zero bytes ahead of the record must neither end the search nor hide it. The text is
  // "2.0.1" because a build number of zero is left out.
  EXPECT_EQ(readVersionRecord(write("good", QByteArray(5000, '\0') + rec("file=2.0.1.0;product=2.0.1.0}")))
                .file.toString(),
            "2.0.1");
  // Turns the outcome into text, so a read that wrongly succeeds shows up as "no error" in the
  // comparison.
  auto messageOf = [](const QString& path) {
    try {
      readVersionRecord(path);
      return QString("no error");
    } catch (const VersionError& e) {
      return e.message();
    }
  };
  EXPECT_EQ(messageOf(write("none", "plain bytes")), "No Data Available");
  EXPECT_EQ(messageOf(write("empty", "")), "No Data Available");
  EXPECT_EQ(messageOf(write("malformed", rec("file=1;product=2}"))), "No Data Available");
  EXPECT_EQ(messageOf(tmp.path() + "/missing"), "Error retrieving version info");
  // A directory exists but cannot be read as a file, so it counts as a retrieval error and not as
  // a file without a record.
  EXPECT_EQ(messageOf(tmp.path()), "Error retrieving version info");
}

TEST(Version, TheBuiltProgramCarriesItsRecordExactlyOnce) {
  const QString self = programFilePath();
  const VersionRecord r = readVersionRecord(self);
  EXPECT_EQ(QString("%1.%2.%3.%4").arg(r.file.major).arg(r.file.minor).arg(r.file.release).arg(r.file.build),
            KESTA_VERSION_TEXT);
  EXPECT_EQ(r.product, r.file);
  QFile f(self);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // A second copy of the marker would make the result depend on which one comes first in the
  // program file.
  EXPECT_EQ(bytes.count(rec("")), 1);
}

TEST(Version, FormatPackAndCompare) {
  // The build is printed only when it is not zero: 4.0.1116.0 loses its last number, 4.0.0.1116
  // keeps all four.
  EXPECT_EQ((FileVersion{4, 0, 1116, 0}).toString(), "4.0.1116");
  EXPECT_EQ((FileVersion{4, 0, 0, 1116}).toString(), "4.0.0.1116");
  EXPECT_EQ((FileVersion{1, 2, 3, 4}).packed(), 0x01020304u);
  EXPECT_EQ(FileVersion::fromPacked(0x0A0B0C0Du), (FileVersion{10, 11, 12, 13}));
  // The (major, minor) word decides before the (release, build) word.
  EXPECT_LT((FileVersion{1, 2, 9, 9}), (FileVersion{1, 3, 0, 0}));
  EXPECT_LT((FileVersion{1, 2, 3, 4}), (FileVersion{1, 2, 3, 5}));
  // Release outranks build: even the highest build of release 3 stays below build 0 of release 4.
  EXPECT_LT((FileVersion{1, 2, 3, 65535}), (FileVersion{1, 2, 4, 0}));
  EXPECT_EQ((FileVersion{1, 2, 3, 4}), (FileVersion{1, 2, 3, 4}));
}
