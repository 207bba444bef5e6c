#include <gtest/gtest.h>

// Keeps the collectors test program buildable until its first real suite lands.
TEST(CollectorsModule, Links) { SUCCEED(); }
