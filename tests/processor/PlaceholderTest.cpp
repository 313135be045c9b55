/*
 * Checks that a new processor reports the expected plug-in name.
 */
#include "VeskProcessor.h"
#include <gtest/gtest.h>
TEST(Processor, Name) { QzVeskProcessor p; EXPECT_EQ(p.getName(), "Qz Vesk"); }
