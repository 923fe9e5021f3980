#include <gtest/gtest.h>
TEST(VornRun, Placeholder) {}
