#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c/sys.hpp"
#include "lib/allocator.hpp"
#include "lib/log.hpp"
#include "vorlen.h"

namespace {

using namespace vorlen::terminal::c;

struct Seen {
  std::vector<std::string> messages;
  std::vector<std::uint32_t> levels;
  std::vector<std::string> scopes;
};

void sink(void* user, std::uint32_t level, const char* scope, std::size_t scope_len,
          const char* msg, std::size_t len) {
  auto* s = static_cast<Seen*>(user);
  s->levels.push_back(level);
  s->scopes.emplace_back(scope, scope_len);
  s->messages.emplace_back(msg, len);
}

bool decode_null_pixels(void*, const VorlenAllocator*, const std::uint8_t*, std::size_t,
                        VorlenImage* out) {
  out->width = 1;
  out->height = 1;
  return true;
}

bool decode_one_pixel(void* user, const VorlenAllocator* a, const std::uint8_t* data,
                      std::size_t len, VorlenImage* out) {
  *static_cast<bool*>(user) = data != nullptr && len == 0;
  void* p = a->vtable->alloc(a->ctx, 4, 0, 0);
  if (p == nullptr) return false;
  std::memset(p, 0xab, 4);
  *out = VorlenImage{1, 1, static_cast<std::uint8_t*>(p), 4};
  return true;
}

bool random_fill(void*, std::uint8_t* buf, std::size_t len) {
  std::memset(buf, 7, len);
  return true;
}
bool random_refuse(void*, std::uint8_t*, std::size_t) { return false; }

class SysHooks : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int code = 0; code <= 3; ++code) vorlen_sys_set(code, nullptr);
  }
};

TEST_F(SysHooks, LogSinkGetsUserDataAndSplitsLongMessages) {
  Seen seen;
  ASSERT_EQ(vorlen_sys_set(VORLEN_SYS_OPT_USERDATA, &seen), VORLEN_SUCCESS);
  ASSERT_EQ(vorlen_sys_set(VORLEN_SYS_OPT_LOG, reinterpret_cast<const void*>(&sink)),
            VORLEN_SUCCESS);
  vorlen::lib::log::warn("stream", "{}", std::string(5000, 'x'));
  ASSERT_EQ(seen.messages.size(), 3u);
  std::size_t total = 0;
  for (std::size_t i = 0; i < seen.messages.size(); ++i) {
    EXPECT_LE(seen.messages[i].size(), 2048u);
    EXPECT_EQ(seen.levels[i], VORLEN_SYS_LOG_WARNING);
    EXPECT_EQ(seen.scopes[i], "stream");
    total += seen.messages[i].size();
  }
  EXPECT_EQ(total, 5000u);

  ASSERT_EQ(vorlen_sys_set(VORLEN_SYS_OPT_LOG, nullptr), VORLEN_SUCCESS);
  EXPECT_FALSE(vorlen::lib::log::has_sink());
  vorlen::lib::log::err("stream", "gone");
  EXPECT_EQ(seen.messages.size(), 3u);
}

TEST_F(SysHooks, UnknownCodesAreRejected) {
  EXPECT_EQ(vorlen_sys_set(4, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_sys_set(-1, nullptr), VORLEN_INVALID_VALUE);
}

TEST_F(SysHooks, PngDecoding) {
  const auto alloc = vorlen::lib::allocator::c_allocator();
  EXPECT_FALSE(sys::has_png_decoder());
  EXPECT_EQ(sys::decode_png(alloc, {}).error(), sys::Error::InvalidData);

  vorlen_sys_set(VORLEN_SYS_OPT_DECODE_PNG, reinterpret_cast<const void*>(&decode_null_pixels));
  EXPECT_TRUE(sys::has_png_decoder());
  EXPECT_EQ(sys::decode_png(alloc, {}).error(), sys::Error::InvalidData);

  bool empty_input_non_null = false;
  vorlen_sys_set(VORLEN_SYS_OPT_USERDATA, &empty_input_non_null);
  vorlen_sys_set(VORLEN_SYS_OPT_DECODE_PNG, reinterpret_cast<const void*>(&decode_one_pixel));
  auto img = sys::decode_png(alloc, {});
  ASSERT_TRUE(img.has_value());
  EXPECT_TRUE(empty_input_non_null);
  EXPECT_EQ(img->width, 1u);
  ASSERT_EQ(img->pixels.size(), 4u);
  EXPECT_EQ(img->pixels[0], 0xab);
  alloc.free(img->pixels);
}

TEST_F(SysHooks, RandomSecure) {
  std::uint8_t buf[8] = {};
  EXPECT_EQ(sys::random_secure(buf).error(), sys::Error::EntropyUnavailable);
  vorlen_sys_set(VORLEN_SYS_OPT_RANDOM_SECURE, reinterpret_cast<const void*>(&random_refuse));
  EXPECT_EQ(sys::random_secure(buf).error(), sys::Error::EntropyUnavailable);
  vorlen_sys_set(VORLEN_SYS_OPT_RANDOM_SECURE, reinterpret_cast<const void*>(&random_fill));
  EXPECT_TRUE(sys::random_secure(buf).has_value());
  EXPECT_EQ(buf[7], 7);
}

}  // namespace
