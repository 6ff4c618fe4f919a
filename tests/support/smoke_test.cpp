/*
 * Passes whenever the test program builds, links and runs.
 */
#include <gtest/gtest.h>

TEST(Build, Configured) { SUCCEED(); }
