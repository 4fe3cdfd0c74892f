/*
 * Checks that a default board builds with four simulated processors.
 */
#include <gtest/gtest.h>
#include "board/Board.h"
TEST(Smoke, BoardBuilds) { sim::Board b; EXPECT_EQ(b.machine().Processors().size(), 4u); }
