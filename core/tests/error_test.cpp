#include <gtest/gtest.h>

#include <cerrno>

#include "error.hpp"

TEST(ErrorTest, ContextPrefixesTheMessage) {
  Error e("missing field `cwd`");
  EXPECT_EQ(e.context("spawn").message, "spawn: missing field `cwd`");
  EXPECT_EQ(sys_error("cannot start nope", ENOENT).message,
            "cannot start nope: No such file or directory");
}
