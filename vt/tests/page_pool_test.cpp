#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/mach.hpp"
#include "terminal/compress/lz4.hpp"
#include "terminal/page_pool.hpp"

namespace vorlen::terminal {
namespace {

struct TestNode {
  TestNode* next = nullptr;
  page::Page data;
  CompressedBytes compressed_bytes;
  bool is_compressed = false;
  bool unpooled = false;
};
struct TestPin {
  TestNode* node = nullptr;
  std::uint16_t x = 0, y = 0;
};
using Pool = MemoryPool<TestNode, TestPin>;

struct LogCapture {
  LogCapture() { lib::log::set_sink(&sink, this); }
  ~LogCapture() { lib::log::set_sink(nullptr, nullptr); }
  static void sink(void* user, std::uint32_t, const char* scope, std::size_t scope_len,
                   const char* msg, std::size_t msg_len) {
    static_cast<LogCapture*>(user)->lines.push_back(std::string(scope, scope_len) + " " +
                                                    std::string(msg, msg_len));
  }
  std::vector<std::string> lines;
};

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = Pool::init(lib::allocator::c_allocator(), os::mach::tagged_page_allocator());
    ASSERT_TRUE(p.has_value());
    pool = *p;
  }
  void TearDown() override { pool.deinit(); }

  // A node with a fresh page of `cap` in a block from the pool.
  TestNode* new_node(page::Capacity cap = page::kStdCapacity) {
    TestNode* n = pool.create_node().value();
    bool unpooled = false;
    auto block = pool.create_block(page::Page::layout(cap).total_size, unpooled).value();
    n->data = page::Page::init(block, cap);
    n->unpooled = unpooled;
    return n;
  }

  // Puts text, a style, a link and a grapheme on a page.
  static void fill(page::Page& p) {
    for (std::size_t y = 0; y < p.size.rows; y += 7) {
      for (std::size_t x = 0; x < p.size.cols; ++x)
        *p.get_cell(x, y) = page::Cell::init(static_cast<std::uint32_t>('a' + (x + y) % 26));
    }
    style::Style s;
    s.flags = style::Style::kItalic;
    auto id = p.styles.add(p.base(), p.style_ctx(), s).value();
    p.get_cell(0, 0)->set_style_id(id);
    p.get_row(0)->set_has_style(true);
    ASSERT_TRUE(p.append_grapheme(p.get_row(1), p.get_cell(3, 1), 0x301));
  }

  Pool pool;
};

TEST_F(PoolTest, NewPoolIsPreheatedAndGrowsItsFreeListAhead) {
  EXPECT_EQ(pool.node_pool.free_len, 1u);
  EXPECT_EQ(pool.page_pool.free_len, 4u);
  EXPECT_EQ(pool.page_pool.created, 4u);
  EXPECT_EQ(pool.pin_pool.free_count(), 2u);

  std::vector<TestNode*> nodes;
  for (int i = 0; i < 5; ++i) nodes.push_back(new_node());
  EXPECT_EQ(pool.page_pool.created, 5u);
  EXPECT_GE(pool.page_pool.free_cap, 5u);
  std::uint64_t total = 5 * page::kStdSize;
  for (TestNode* n : nodes) pool.destroy_node_ext(n, &total);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(pool.page_pool.free_len + (pool.warm_block != nullptr ? 1u : 0u), 5u);

  TestPin* a = pool.create_pin().value();
  TestPin* b = pool.create_pin().value();
  TestPin* c = pool.create_pin().value();  // carved on demand
  pool.destroy_pin(a);
  pool.destroy_pin(b);
  pool.destroy_pin(c);
}

TEST_F(PoolTest, ReturnedBlockReadsAsZeros) {
  TestNode* n = new_node();
  std::uint8_t* addr = n->data.memory.data();
  std::fill(addr, addr + page::kStdSize, 0xAB);
  pool.destroy_node_ext(n);
  TestNode* again = pool.create_node().value();
  bool unpooled = true;
  auto block = pool.create_block(page::kStdSize, unpooled).value();
  EXPECT_FALSE(unpooled);
  EXPECT_EQ(block.data(), addr);  // last in, first out
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; }));
  pool.destroy_block(block, false);
  pool.destroy_node_record(again);
}

TEST_F(PoolTest, UnpooledBlocksCountTheirOwnLength) {
  page::Capacity big = page::kStdCapacity;
  big.rows = 400;
  TestNode* n = new_node(big);
  ASSERT_TRUE(n->unpooled);
  const std::uint64_t len = page::Page::layout(big).total_size;
  std::uint64_t total = len + page::kStdSize;
  pool.destroy_node_ext(n, &total);
  EXPECT_EQ(total, page::kStdSize);
  EXPECT_EQ(pool.page_pool.created, 4u);
}

TEST_F(PoolTest, CompressThenRestoreGivesThePageBackByteForByte) {
  TestNode* n = new_node();
  fill(n->data);
  std::vector<std::uint8_t> before(n->data.memory.begin(), n->data.memory.end());

  ASSERT_TRUE(pool.compress(*n));
  EXPECT_TRUE(n->is_compressed);
  EXPECT_LT(n->compressed_bytes.bytes.size(), page::kStdSize / 4);
  EXPECT_EQ(n->data.memory[n->data.offset_of(n->data.get_cell(0, 0))], 0);  // released
  EXPECT_FALSE(pool.compress(*n));  // already compressed

  // A reader's copy leaves the node compressed.
  auto view = pool.page_preserving_state(*n, os::mach::tagged_page_allocator());
  ASSERT_TRUE(view.has_value());
  EXPECT_TRUE(n->is_compressed);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), view->page.memory.begin()));
  EXPECT_TRUE(view->page.lookup_grapheme(view->page.get_cell(3, 1)).has_value());
  view->free(os::mach::tagged_page_allocator());

  auto restored = pool.restore(*n);
  ASSERT_TRUE(restored.has_value());
  EXPECT_FALSE(n->is_compressed);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), n->data.memory.begin()));
  EXPECT_EQ((*restored)->lookup_grapheme((*restored)->get_cell(3, 1))->front(), 0x301u);
  pool.destroy_node_ext(n);
}

TEST_F(PoolTest, DamagedCompressedPageIsReportedAndComesBackBlank) {
  LogCapture log;
  TestNode* n = new_node();
  n->data.size.rows = 10;
  fill(n->data);
  ASSERT_TRUE(pool.compress(*n));
  // Cut the compressed form short.
  auto& bytes = n->compressed_bytes.bytes;
  std::span<std::uint8_t> whole = bytes;
  bytes = bytes.first(bytes.size() / 2);

  auto view = pool.page_preserving_state(*n, lib::allocator::c_allocator());
  ASSERT_FALSE(view.has_value());
  EXPECT_EQ(view.error(), PoolError::CompressedPageDamaged);

  auto restored = pool.restore(*n);
  ASSERT_FALSE(restored.has_value());
  EXPECT_EQ(restored.error(), PoolError::CompressedPageDamaged);
  EXPECT_FALSE(n->is_compressed);
  EXPECT_EQ(n->data.size.rows, 10);
  EXPECT_EQ(n->data.get_cell(0, 0)->raw, 0u);
  EXPECT_EQ(n->data.styles.living, 0u);
  EXPECT_EQ(n->data.get_row(9)->cells(), page::Page::layout(page::kStdCapacity).cells_start +
                                             9u * 215 * 8);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].rfind("page_list failed to clone compressed page err=error.", 0), 0u);
  EXPECT_EQ(log.lines[1].rfind("page_list failed to restore compressed page err=error.", 0), 0u);
  (void)whole;
  pool.destroy_node_ext(n);
}

TEST_F(PoolTest, DiscardingRestoreAndReleasePages) {
  TestNode* a = new_node();
  TestNode* b = new_node();
  a->next = b;
  ASSERT_TRUE(pool.compress(*b));
  pool.restore_discarding(*b);
  EXPECT_FALSE(b->is_compressed);
  pool.release_pages(a);
  EXPECT_EQ(pool.page_pool.created, 2u);
  // The compression scratch block stays warm.
  EXPECT_EQ(pool.page_pool.free_len + (pool.warm_block != nullptr ? 1u : 0u), 2u);
}

TEST(Lz4Decompress, ErrorTable) {
  using compress::lz4::Error;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> in;
    std::size_t out_len;
    std::optional<Error> want;  // none: success
    std::string expect;
  };
  const Case cases[] = {
      {"literals only", {0x50, 'h', 'e', 'l', 'l', 'o'}, 5, std::nullopt, "hello"},
      {"offset 1 repeats the byte", {0x14, 'a', 0x01, 0x00}, 9, std::nullopt, "aaaaaaaaa"},
      {"offset 2 repeats a pair", {0x20, 'a', 'b', 0x02, 0x00}, 6, std::nullopt, "ababab"},
      {"long literal length", [] {
         std::vector<std::uint8_t> v = {0xF0, 0x05};
         v.insert(v.end(), 20, 'z');
         return v;
       }(), 20, std::nullopt, std::string(20, 'z')},
      {"one byte short of the block", {0x14, 'a', 0x01, 0x00}, 10, Error::OutputSizeMismatch, ""},
      {"literals past the output", {0x50, 'h', 'e', 'l', 'l', 'o'}, 4, Error::OutputTooSmall, ""},
      {"match past the output", {0x14, 'a', 0x01, 0x00}, 8, Error::OutputTooSmall, ""},
      {"offset zero", {0x10, 'a', 0x00, 0x00}, 5, Error::InvalidOffset, ""},
      {"offset beyond output", {0x10, 'a', 0x02, 0x00}, 5, Error::InvalidOffset, ""},
      {"literals cut", {0x50, 'h', 'e'}, 5, Error::TruncatedInput, ""},
      {"length cut", {0xF0}, 15, Error::TruncatedInput, ""},
      {"offset cut", {0x10, 'a', 0x01}, 5, Error::TruncatedInput, ""},
      {"match length cut", {0x1F, 'a', 0x01, 0x00, 0xFF}, 300, Error::TruncatedInput, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out(c.out_len);
    auto r = compress::lz4::decompress(c.in, out);
    if (c.want) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.want);
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, c.out_len);
      EXPECT_EQ(std::string(out.begin(), out.end()), c.expect);
    }
  }
}

TEST(Lz4Decompress, ReadsWhatLiblz4Writes) {
  std::vector<std::uint8_t> in(70000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>((i * 7) % 13 + (i / 5000));
  std::vector<std::uint8_t> packed(in.size() + in.size() / 255 + 16);
  const std::size_t n = compress::lz4::compress(in, packed);
  ASSERT_GT(n, 0u);
  std::vector<std::uint8_t> out(in.size());
  auto r = compress::lz4::decompress(std::span(packed).first(n), out);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace vorlen::terminal
