#include "vantrel/gui_harness.hpp"

#include <gtest/gtest.h>

TEST(Storage, KeepsValues) {
    vantrel::gui::Storage s;
    s.set_string("a", "1");
    EXPECT_EQ(s.get_string("a"), "1");
    s.remove("a");
    EXPECT_FALSE(s.get_string("a"));
}
