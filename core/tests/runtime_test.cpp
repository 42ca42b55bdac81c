#include <gtest/gtest.h>

#include "runtime.hpp"

TEST(TerminalAddressTest, Table) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {1, "t1"},     {9, "t9"},       {10, "t10"},    {11, "t11"},     {20, "t1b"},
      {39, "t1z"},   {40, "t20"},     {279, "t9z"},   {280, "t100"},   {281, "t101"},
      {8379, "t9zz"}, {8380, "t1000"}, {4294967295u, "t6kf3jk5"}};
  for (auto [id, want] : cases) EXPECT_EQ(runtime::terminal_address(id), want) << id;
}
