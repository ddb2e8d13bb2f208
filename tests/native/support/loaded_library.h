// The set-up every end-to-end test shares: libkelmiro_qor.so loaded through a
// FakeRuntime (initialised afresh for each test), the stand-ins back to their
// defaults, the application granted the privilege the library checks; after
// the test, injected faults cleared and the privileges and device back to the
// environment's.
//
//   class MyTest : public qortest::LoadedLibraryTest {};
//   TEST_F(MyTest, X) { XW_Instance page = runtime_.CreateInstance(); ... }
//
// OnePageTest opens a page for the test as well. LoadedLibrary<Base> and
// LoadedLibraryPage<Base> take another GoogleTest base (TestWithParam<...>).
#ifndef QOR_TESTS_SUPPORT_LOADED_LIBRARY_H_
#define QOR_TESTS_SUPPORT_LOADED_LIBRARY_H_

#include <gtest/gtest.h>
#include <string>

#include "support/fake_runtime.h"
#include "support/test_paths.h"

namespace qortest {

// The privilege every command of the library checks.
extern const char kPrivilege[];

// The stand-ins as a test starts: a fresh simulated television, the default
// device, the privilege granted.
void PrepareStandIns();
// What a test leaves behind: no injected fault, the environment's privileges
// and device.
void RestoreStandIns();

template <class Base = ::testing::Test>
class LoadedLibrary : public Base {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, runtime_.Load(LibraryPath()));
    PrepareStandIns();
  }
  void TearDown() override { RestoreStandIns(); }

  FakeRuntime runtime_;
};

using LoadedLibraryTest = LoadedLibrary<>;

// The same with one page open for the test (page_); the page is closed,
// emptying every registry, before the stand-ins are restored.
template <class Base = ::testing::Test>
class LoadedLibraryPage : public LoadedLibrary<Base> {
 protected:
  void SetUp() override {
    LoadedLibrary<Base>::SetUp();
    ASSERT_FALSE(this->HasFatalFailure());
    page_ = this->runtime_.CreateInstance();
    ASSERT_NE(nullptr, this->runtime_.instance_data(page_));
  }
  void TearDown() override {
    if (this->runtime_.is_open(page_)) this->runtime_.DestroyInstance(page_);
    LoadedLibrary<Base>::TearDown();
  }

  XW_Instance page_ = 0;
};

using OnePageTest = LoadedLibraryPage<>;

}  // namespace qortest

#endif  // QOR_TESTS_SUPPORT_LOADED_LIBRARY_H_
