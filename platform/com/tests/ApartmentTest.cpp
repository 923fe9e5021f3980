// Each thread's apartment: counted joins, the other kind refused while joined,
// threads independent of each other.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/Apartment.h"

namespace {

using namespace platform::com;

TEST(ComApartment, JoinsAreCountedAndTheOtherKindIsRefused) {
  EXPECT_EQ(currentApartment(), -1);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  // Another thread has its own apartment.
  std::thread([] {
    EXPECT_EQ(currentApartment(), -1);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
  CoUninitialize();
  EXPECT_EQ(currentApartment(), static_cast<int32_t>(COINIT_APARTMENTTHREADED));
  CoUninitialize();
  EXPECT_EQ(currentApartment(), -1);
  // Once left, the thread may join the other kind.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
  CoUninitialize();  // one too many changes nothing
  EXPECT_EQ(currentApartment(), -1);
  int reserved = 0;
  EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
}

}  // namespace
