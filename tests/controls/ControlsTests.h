/*
 * Pairs the name of each test class with a function that creates it, so that a runner can select a
 * class by its name and construct each test object only when its turn comes.
 */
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
std::unique_ptr<QObject> makeIndexTabsTest();
std::unique_ptr<QObject> makeTableDetailTest();

inline std::vector<std::pair<const char*, std::unique_ptr<QObject> (*)()>> controlsTestClasses() {
  return {{"FieldLinkTest", makeFieldLinkTest}, {"ControlsTest", makeControlsTest}, {"CalendarTest", makeCalendarTest},
          {"IndexTabsTest", makeIndexTabsTest},
          {"TableDetailTest", makeTableDetailTest}};
}

}  // namespace kesta::client::test
