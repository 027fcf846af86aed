#pragma once
// The test classes of listwindow_tests. A test file registers each of its
// QtTest classes at namespace scope:
//   KESTA_TEST_CLASS(TabsTest)
// and the one main of the program (TestMain.cpp) runs them in turn. Pass
// "-class NAME" to run only the named class; the other arguments go to QtTest.

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace kesta::test {

struct TestClass {
  const char* name;
  std::function<std::unique_ptr<QObject>()> make;
};

inline std::vector<TestClass>& testClasses() {
  static std::vector<TestClass> classes;
  return classes;
}

struct TestClassRegistrar {
  TestClassRegistrar(const char* name, std::function<std::unique_ptr<QObject>()> make) {
    testClasses().push_back({name, std::move(make)});
  }
};

}  // namespace kesta::test

#define KESTA_TEST_CLASS(Class) \
  static const ::kesta::test::TestClassRegistrar kestaRegister##Class(#Class, [] { return std::make_unique<Class>(); });
