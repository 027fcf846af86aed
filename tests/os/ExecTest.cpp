/*
 * Tests program starts at two levels. A recording launcher shows what TExec passes on and how it
 * turns a result into return code, reason code, message and instance; real starts then show which
 * reason codes actual failures give.
 */
#include "platform/os/TExec.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kesta::os;

namespace {
class RecordingLauncher : public Launcher {
 public:
  // Success by default. A test changes it between calls to play a failure.
  LaunchResult result{true, 1234};
  QString program, workdir;
  QStringList args;
  LaunchResult startProgram(const QString& p, const QStringList& a, const QString& w, ShowState) override {
    program = p;
    args = a;
    workdir = w;
    return result;
  }
  LaunchResult openDocument(const QString&) override { return result; }
};
}  // namespace

TEST(TExec, FailureCodesMapToTheirMessages) {
  const std::pair<int, const char*> table[] = {
      {0, "Out Of Memory"},           {2, "File Not Found"},
      {3, "Path Not Found"},          {5, "Sharing Violation"},
      {6, "Library/Segment Error"},   {8, "Out of Memory"},
      {10, "Incorrect Windows Version"}, {15, "Incorrect Windows Version"},
      {11, "Invalid File"},           {12, "Incorrect DOS Version"},
      {13, "Incorrect DOS Version"},  {14, "No Association for File Type"},
      {16, "Program Already Running"}, {19, "File is Compressed"},
      {20, "Invalid DLL"},            {21, "Program Requires 32-bit Extensions"},
      {31, "File Not Found"},
  };
  for (auto [code, text] : table) EXPECT_EQ(TExec::messageForCode(code), text) << code;
}

TEST(TExec, ParametersAreSplitWithoutAShell) {
  auto* rec = new RecordingLauncher;
  // The launcher now belongs to the unique_ptr handed over; "rec" stays usable until the old
  // launcher is put back at the end.
  auto old = setLauncher(std::unique_ptr<Launcher>(rec));
  TExec e;
  e.ProgName = "/opt/kesta/KestaAdm";
  e.ProgParams = "/P \"/srv/my kesta\" /T; rm -rf x";
  e.execute();
  EXPECT_EQ(rec->program, "/opt/kesta/KestaAdm");
  // Quotes keep a blank inside one argument and are removed. The semicolon has no meaning and
  // stays part of "/T;".
  EXPECT_EQ(rec->args, (QStringList{"/P", "/srv/my kesta", "/T;", "rm", "-rf", "x"}));
  EXPECT_EQ(e.returncode(), 0);
  EXPECT_EQ(e.instance(), 1234);
  rec->result = {false, 3};
  e.execute();
  EXPECT_EQ(e.returncode(), 1);
  EXPECT_EQ(e.reasoncode(), 3);
  EXPECT_EQ(e.message(), "Path Not Found");
  EXPECT_EQ(e.instance(), 0);
  setLauncher(std::move(old));
}

TEST(TExec, RealStartsReportMissingAndInvalidPrograms) {
  QTemporaryDir tmp;
  // Created without execute permission, so the file exists but cannot be started, which gives code
  // 11. A missing file gives 2, a missing directory 3.
  QFile plain(tmp.path() + "/notexec");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("data");
  plain.close();

  struct Case {
    QString program;
    int returncode, reasoncode;
    const char* message;
  } cases[] = {
      {"/bin/true", 0, 0, ""},
      {"true", 0, 0, ""},
      {tmp.path() + "/missing", 1, 2, "File Not Found"},
      {tmp.path() + "/no/dir/prog", 1, 3, "Path Not Found"},
      {tmp.path() + "/notexec", 1, 11, "Invalid File"},
      {"", 1, 2, "File Not Found"},
  };
  for (const Case& c : cases) {
    TExec e;
    e.ProgName = c.program;
    e.execute();
    EXPECT_EQ(e.returncode(), c.returncode) << c.program.toStdString();
    EXPECT_EQ(e.reasoncode(), c.reasoncode) << c.program.toStdString();
    EXPECT_EQ(e.message(), c.message) << c.program.toStdString();
    if (c.returncode == 0) {
      // The failure codes in the message table lie below 32, so a started program's instance
      // cannot be mistaken for one.
      EXPECT_GE(e.instance(), 32);
    }
  }
}
