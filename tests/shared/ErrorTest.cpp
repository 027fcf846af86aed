/*
 * Checks the text that describeError() and describeCurrentError() build from exceptions, and the
 * code and message that survive when an error is caught as its base class. A table pairs throwing
 * lambdas with expected texts, and describeThrown() runs one lambda and passes what it caught to
 * the matching describe function. Stacked engine entries and nested exceptions both become several
 * lines.
 */
#include "platform/base/QtError.h"
#include "platform/db/DbError.h"
#include "platform/engine/EngineError.h"
#include "platform/os/Version.h"
#include "shared/TIniMemo.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kesta;

namespace {

// The text describeError() gives for whatever the thrower throws.
std::string describeThrown(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (const std::exception& e) {
    return describeError(e);
  } catch (...) {
    // A thrown int is no std::exception, so there is no object to pass; the call must stay inside
    // the handler, while that exception is still the current one.
    return describeCurrentError();
  }
  // Records a failure without throwing, so the remaining cases of the table still run.
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

}  // namespace

TEST(DescribeError, EveryKindOfException) {
  struct Case {
    const char* what;
    std::function<void()> thrower;
    std::string expected;
  };
  const Case cases[] = {
      {"engine error", [] { throw engine::EngineError(engine::code::KeyViolation, "Key violation"); },
       "Key violation"},
      {"engine error with its stack",
       [] {
         engine::EngineError e(engine::code::Corrupt, "The table Log cannot be rebuilt");
         // The constructor's entry stays first and pushed entries follow, one line each.
         e.push(engine::code::StorageError, "disk I/O error");
         throw e;
       },
       "The table Log cannot be rebuilt\ndisk I/O error"},
      {"engine stack with an empty entry",
       [] { throw engine::EngineError({{1, "first"}, {2, ""}, {3, "third"}}); }, "first\nthird"},
      {"empty engine stack", [] { throw engine::EngineError(std::vector<engine::ErrorEntry>{}); }, "Engine error"},
      {"data-access error", [] { throw db::DbError(QStringLiteral("Field 'X' not found")); }, "Field 'X' not found"},
      {"settings error", [] { throw IniMemoError(QStringLiteral("Cannot write a.ini")); }, "Cannot write a.ini"},
      {"version error", [] { throw os::VersionError(os::kNoVersionData); }, "No Data Available"},
      {"standard exception", [] { throw std::out_of_range("index 7"); }, "index 7"},
      {"nested errors, outermost first",
       [] {
         try {
           try {
             throw engine::EngineError(engine::code::Busy, "Table Log is busy");
           } catch (...) {
             // throw_with_nested captures the exception being handled, so it has to run inside the
             // catch block. Busy is wrapped here and the result wrapped once more below, which
             // gives three lines.
             std::throw_with_nested(db::DbError(QStringLiteral("Cannot post")));
           }
         } catch (...) {
           std::throw_with_nested(std::runtime_error("Saving the request failed"));
         }
       },
       "Saving the request failed\nCannot post\nTable Log is busy"},
      {"nested unknown exception",
       [] {
         try {
           throw 42;
         } catch (...) {
           std::throw_with_nested(std::runtime_error("outer"));
         }
       },
       "outer\nUnknown error"},
      {"unknown exception", [] { throw 42; }, "Unknown error"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(describeThrown(k.thrower), k.expected);
  }
}

TEST(DescribeError, CodesAndTextSurviveTheBaseClass) {
  // Every error is caught as the base with its code and message, and the
  // QString text keeps characters outside ASCII.
  const QString text = QStringLiteral("Fichier « Zürich » illisible");
  try {
    throw db::DbError(text);
  } catch (const Error& e) {
    // An error built from text alone carries code 0.
    EXPECT_EQ(e.code(), 0);
    EXPECT_EQ(errorText(e), text);
    // toStdString() gives UTF-8, so what() must hold the same bytes.
    EXPECT_STREQ(e.what(), text.toStdString().c_str());
  }
  try {
    throw engine::EngineError(engine::code::RecordLocked, "Record locked by ANN");
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), engine::code::RecordLocked);
    EXPECT_EQ(e.message(), "Record locked by ANN");
  }
  EXPECT_EQ(db::DbError(text).message(), text);
}
