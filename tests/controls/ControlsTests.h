#pragma once
// The test classes of controls_tests.

#include <QObject>
#include <memory>
#include <utility>
#include <vector>

namespace kesta::client::test {

std::unique_ptr<QObject> makeFieldLinkTest();
std::unique_ptr<QObject> makeControlsTest();
std::unique_ptr<QObject> makeCalendarTest();

inline std::vector<std::pair<const char*, std::unique_ptr<QObject> (*)()>> controlsTestClasses() {
  return {{"FieldLinkTest", makeFieldLinkTest}, {"ControlsTest", makeControlsTest}, {"CalendarTest", makeCalendarTest}};
}

}  // namespace kesta::client::test
