#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/log.hpp"
#include "page_test_util.hpp"
#include "terminal/page.hpp"

namespace vorlen::terminal::page {
namespace {

using test::TestPage;

style::Style bold_red() {
  style::Style s;
  s.fg_color = style::Color::rgb(255, 0, 0);
  s.flags = style::Style::kBold;
  return s;
}

style::Style palette_dummy() {
  style::Style s;
  s.bg_color = style::Color::palette(4);
  return s;
}

Capacity small(std::uint16_t cols = 10) {
  Capacity c = kStdCapacity;
  c.cols = cols;
  c.rows = 4;
  return c;
}

struct LogCapture {
  LogCapture() { lib::log::set_sink(&sink, this); }
  ~LogCapture() { lib::log::set_sink(nullptr, nullptr); }
  static void sink(void* user, std::uint32_t level, const char* scope, std::size_t scope_len,
                   const char* msg, std::size_t msg_len) {
    auto* self = static_cast<LogCapture*>(user);
    self->lines.push_back(std::to_string(level) + " " + std::string(scope, scope_len) + " " +
                          std::string(msg, msg_len));
  }
  std::vector<std::string> lines;
};

TEST(MoveCells, WholeRowCarriesManagedMemoryAndEmptiesTheSource) {
  TestPage p(small());
  Row* src = p.row(0);
  Row* dst = p.row(2);
  p.write(0, "abcdefghij");
  src->set_wraps(true);
  src->set_prompt(SemanticPrompt::prompt);
  ASSERT_TRUE(p.page.append_grapheme(src, p.cell(1, 0), 0x301));
  const auto sid = p.set_style(2, 0, bold_red());
  const auto lid = p.set_link(3, 0, "https://move");
  *p.cell(4, 0) = Cell::init(kKittyPlaceholder);

  p.page.move_cells(src, 0, dst, 0, 10);

  for (std::size_t x = 0; x < 10; ++x) EXPECT_EQ(p.cell(x, 0)->raw, 0u);
  EXPECT_FALSE(src->has_grapheme() || src->has_style() || src->has_hyperlink() ||
               src->kitty_virtual_placeholder());
  EXPECT_TRUE(src->wraps());
  EXPECT_EQ(src->prompt(), SemanticPrompt::prompt);

  EXPECT_TRUE(dst->has_grapheme() && dst->has_style() && dst->has_hyperlink() &&
              dst->kitty_virtual_placeholder());
  EXPECT_EQ(p.cell(0, 2)->codepoint(), static_cast<std::uint32_t>('a'));
  auto g = p.page.lookup_grapheme(p.cell(1, 2));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ((*g)[0], 0x301u);
  EXPECT_EQ(p.cell(2, 2)->style_id(), sid);
  EXPECT_EQ(p.page.styles.ref_count(p.page.base(), sid), 1);
  EXPECT_EQ(p.page.lookup_hyperlink(p.cell(3, 2)), lid);
  EXPECT_EQ(p.page.hyperlink_set.ref_count(p.page.base(), lid), 1);
  EXPECT_EQ(p.page.grapheme_map.count(p.page.base()), 1u);
}

TEST(MoveCells, PartialMoveLeavesTheSourceHint) {
  TestPage p(small());
  p.write(0, "abcdefghij");
  ASSERT_TRUE(p.page.append_grapheme(p.row(0), p.cell(6, 0), 0x301));
  p.write(1, "0123456789");
  p.set_style(7, 1, bold_red());  // released when overwritten

  p.page.move_cells(p.row(0), 5, p.row(1), 5, 5);

  EXPECT_TRUE(p.row(0)->has_grapheme());  // hint only
  EXPECT_EQ(p.cell(6, 0)->raw, 0u);
  EXPECT_TRUE(p.row(1)->has_grapheme());
  EXPECT_TRUE(p.page.lookup_grapheme(p.cell(6, 1)).has_value());
  EXPECT_FALSE(p.row(1)->has_style());  // recomputed after the overwrite
  EXPECT_EQ(p.page.styles.living, 0u);
  EXPECT_EQ(p.cell(4, 1)->codepoint(), static_cast<std::uint32_t>('4'));
}

TEST(ClonePartialRow, AcrossPagesReinternsEverything) {
  TestPage src(small());
  TestPage dst(small());
  src.write(0, "hello link");
  src.set_style(0, 0, palette_dummy());
  const auto sid = src.set_style(1, 0, bold_red());
  const auto lid = src.set_link(2, 0, "https://example.org/x", "doc-7");
  src.set_link(3, 0, "https://example.org/x", "doc-7");
  ASSERT_TRUE(src.page.append_grapheme(src.row(0), src.cell(4, 0), 0x308));
  src.row(0)->set_wraps(true);

  ASSERT_TRUE(dst.page.clone_partial_row_from(src.page, dst.row(1), src.row(0), 0, 10));

  EXPECT_TRUE(dst.row(1)->wraps());
  EXPECT_EQ(dst.cell(0, 1)->codepoint(), static_cast<std::uint32_t>('h'));
  // Same ids where possible, values equal, references counted in the copy.
  EXPECT_EQ(dst.cell(1, 1)->style_id(), sid);
  EXPECT_TRUE(dst.page.styles.get(dst.page.base(), sid).eql(bold_red()));
  auto dl = dst.page.lookup_hyperlink(dst.cell(2, 1));
  ASSERT_TRUE(dl.has_value());
  EXPECT_EQ(*dl, lid);
  EXPECT_EQ(dst.page.lookup_hyperlink(dst.cell(3, 1)), lid);
  EXPECT_EQ(dst.page.hyperlink_set.ref_count(dst.page.base(), lid), 2);
  const auto& entry = dst.page.hyperlink_set.get(dst.page.base(), lid);
  EXPECT_EQ(entry.uri_text(dst.page), "https://example.org/x");
  EXPECT_EQ(entry.id_text(dst.page), "doc-7");
  // The strings live in the destination block.
  EXPECT_GE(entry.uri.offset, dst.page.string_alloc.chunks);
  auto g = dst.page.lookup_grapheme(dst.cell(4, 1));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ((*g)[0], 0x308u);
  EXPECT_NE(dst.page.grapheme_map.get(dst.page.base(), dst.page.offset_of(dst.cell(4, 1))),
            std::nullopt);
  // The source is untouched.
  EXPECT_EQ(src.page.hyperlink_set.ref_count(src.page.base(), lid), 2);

  // Cloning over the same row again releases what the first copy took.
  ASSERT_TRUE(dst.page.clone_partial_row_from(src.page, dst.row(1), src.row(0), 0, 10));
  EXPECT_EQ(dst.page.hyperlink_set.ref_count(dst.page.base(), lid), 2);
  EXPECT_EQ(dst.page.styles.ref_count(dst.page.base(), sid), 1);
  EXPECT_EQ(dst.page.grapheme_map.count(dst.page.base()), 1u);
}

TEST(ClonePartialRow, EqualStyleUnderTheSameIdTakesAReference) {
  TestPage src(small());
  TestPage dst(small());
  const auto sid = src.set_style(0, 0, bold_red());
  ASSERT_EQ(dst.set_style(5, 3, bold_red()), sid);
  ASSERT_TRUE(dst.page.clone_partial_row_from(src.page, dst.row(0), src.row(0), 0, 10));
  EXPECT_EQ(dst.cell(0, 0)->style_id(), sid);
  EXPECT_EQ(dst.page.styles.ref_count(dst.page.base(), sid), 2);
  EXPECT_EQ(dst.page.styles.next_id, sid + 1);
}

TEST(ClonePartialRow, SamePageOnlyCountsReferences) {
  TestPage p(small());
  const auto sid = p.set_style(0, 0, bold_red());
  const auto lid = p.set_link(1, 0, "https://same");
  ASSERT_TRUE(p.page.append_grapheme(p.row(0), p.cell(2, 0), 0x301));
  ASSERT_TRUE(p.page.clone_partial_row_from(p.page, p.row(1), p.row(0), 0, 10));
  EXPECT_EQ(p.page.styles.ref_count(p.page.base(), sid), 2);
  EXPECT_EQ(p.page.hyperlink_set.ref_count(p.page.base(), lid), 2);
  EXPECT_EQ(p.page.grapheme_map.count(p.page.base()), 2u);
  EXPECT_EQ(p.page.styles.living, 1u);
}

TEST(ClonePartialRow, GraphemeCappedAt64AndWrapPlaceholderFixed) {
  TestPage src(small(10));
  TestPage dst(small(20));
  // A grapheme of 70 extra codepoints, written straight into the map.
  Cell* c = src.cell(0, 0);
  *c = Cell::init('x');
  const Offset run = src.page.grapheme_alloc.alloc(src.page.base(), 18).value();
  for (std::uint32_t i = 0; i < 70; ++i) size::at<std::uint32_t>(src.page.base(), run)[i] = 0x300 + i;
  src.page.grapheme_map.put_new(src.page.base(), src.page.offset_of(c), OffsetSlice{70, run, 0});
  c->set_content_kind(ContentKind::grapheme);
  src.row(0)->set_has_grapheme(true);
  src.cell(9, 0)->set_wide(Wide::spacer_wrap);

  ASSERT_TRUE(dst.page.clone_partial_row_from(src.page, dst.row(0), src.row(0), 0, 20));
  auto g = dst.page.lookup_grapheme(dst.cell(0, 0));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->size(), 64u);
  EXPECT_EQ((*g)[63], 0x300u + 63);
  EXPECT_EQ(dst.cell(9, 0)->wide(), Wide::narrow);
}

TEST(ClonePartialRow, FullDestinationNamesTheCapacityToGrow) {
  struct Case {
    const char* name;
    Capacity dst_cap;
    void (*fill)(TestPage&);
    CloneError want;
  };
  auto with = [](auto f) {
    Capacity c = small();
    f(c);
    return c;
  };
  const Case cases[] = {
      {"styles", with([](Capacity& c) { c.styles = 0; }),
       [](TestPage& s) { s.set_style(0, 0, bold_red()); }, CloneError::StyleSetOutOfMemory},
      {"graphemes", with([](Capacity& c) { c.grapheme_bytes = 0; }),
       [](TestPage& s) { ASSERT_TRUE(s.page.append_grapheme(s.row(0), s.cell(0, 0), 0x301)); },
       CloneError::GraphemeAllocOutOfMemory},
      {"strings", with([](Capacity& c) { c.string_bytes = 0; }),
       [](TestPage& s) { s.set_link(0, 0, "https://s"); }, CloneError::StringAllocOutOfMemory},
      {"link map", with([](Capacity& c) { c.hyperlink_bytes = 0; }),
       [](TestPage& s) { s.set_link(0, 0, "https://m"); }, CloneError::HyperlinkMapOutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPage src(small());
    TestPage dst(c.dst_cap);
    c.fill(src);
    auto r = dst.page.clone_partial_row_from(src.page, dst.row(0), src.row(0), 0, 10);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.want);
  }
}

TEST(ClonePartialRow, FullHyperlinkSetAsksForGrowthOrRehash) {
  Capacity more_links = small();
  more_links.hyperlink_bytes = 8 * 48;
  TestPage src(more_links);
  src.set_link(0, 0, "https://a");
  src.set_link(0, 1, "https://b");
  ASSERT_EQ(src.set_link(1, 0, "https://c"), 3);

  TestPage dst(small());  // 3 items: ids 1 and 2
  const auto a = dst.set_link(5, 3, "https://x");
  dst.set_link(6, 3, "https://y");
  auto r = dst.page.clone_partial_row_from(src.page, dst.row(0), src.row(0), 1, 2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CloneError::HyperlinkSetOutOfMemory);

  dst.page.clear_hyperlink(dst.row(3), dst.cell(5, 3));  // id 1 dead, id 2 live
  ASSERT_EQ(dst.page.hyperlink_set.ref_count(dst.page.base(), a), 0);
  r = dst.page.clone_partial_row_from(src.page, dst.row(0), src.row(0), 1, 2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CloneError::HyperlinkSetNeedsRehash);
}

TEST(ClonePartialRow, LinkMapAtItsLimitFailsBeforeCopyingStrings) {
  TestPage dst;
  TestPage src;
  for (std::size_t x = 0; x < 102; ++x) dst.set_link(x, 0, "https://full");
  ASSERT_TRUE(dst.page.hyperlink_map.full(dst.page.base()));
  src.set_link(0, 0, "https://another");
  const auto words = dst.page.string_alloc.words(dst.page.base())[0];
  auto r = dst.page.clone_partial_row_from(src.page, dst.row(5), src.row(0), 0, 215);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CloneError::HyperlinkMapOutOfMemory);
  EXPECT_EQ(dst.page.string_alloc.words(dst.page.base())[0], words);
}

TEST(ClonePartialRow, DegradedCopyDropsWhatDoesNotFitAndLogsOnce) {
  LogCapture log;
  Capacity none = small();
  none.styles = 0;
  none.grapheme_bytes = 0;
  none.hyperlink_bytes = 0;
  TestPage src(small());
  TestPage dst(none);
  src.write(0, "abc");
  src.set_style(0, 0, bold_red());
  src.set_link(1, 0, "https://gone");
  ASSERT_TRUE(src.page.append_grapheme(src.row(0), src.cell(2, 0), 0x301));

  dst.page.clone_partial_row_degraded(src.page, dst.row(0), src.row(0), 0, 10);

  EXPECT_EQ(dst.cell(0, 0)->codepoint(), static_cast<std::uint32_t>('a'));
  EXPECT_EQ(dst.cell(0, 0)->style_id(), 0);
  EXPECT_FALSE(dst.cell(1, 0)->hyperlink());
  EXPECT_EQ(dst.cell(1, 0)->codepoint(), static_cast<std::uint32_t>('b'));
  EXPECT_EQ(dst.cell(2, 0)->content_kind(), ContentKind::codepoint);
  EXPECT_EQ(dst.cell(2, 0)->codepoint(), static_cast<std::uint32_t>('c'));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            "1 page_list row copied without managed memory that did not fit "
            "err=error.StyleSetOutOfMemory");  // the first failure, column 0
}

TEST(ExactRowCapacity, CountsWhatTheRowsNeed) {
  TestPage p(small());
  p.write(0, "plain");
  Capacity c = p.page.exact_row_capacity(0, 1);
  EXPECT_EQ(c.styles, 0);
  EXPECT_EQ(c.grapheme_bytes, 0u);
  EXPECT_EQ(c.string_bytes, 0u);
  EXPECT_EQ(c.hyperlink_bytes, 0);
  EXPECT_EQ(c.cols, 10);
  EXPECT_EQ(c.rows, 1);

  p.set_style(0, 1, bold_red());
  p.set_style(1, 1, bold_red());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(p.page.append_grapheme(p.row(1), p.cell(2, 1), 0x300));
  p.set_link(3, 1, std::string(40, 'u'), "id");
  p.set_link(4, 1, std::string(40, 'u'), "id");
  c = p.page.exact_row_capacity(0, 2);
  EXPECT_EQ(c.rows, 2);
  EXPECT_EQ(c.styles, 3);           // ceil(2 / 0.8125)
  EXPECT_EQ(c.grapheme_bytes, 32u);  // align16(5 * 4)
  EXPECT_EQ(c.string_bytes, 64u + 32u);
  EXPECT_EQ(c.hyperlink_bytes, 3 * 48);  // max(ceil(2 / 16), 3) entries
}

TEST(ExactRowCapacity, SaturatesInsteadOfWrapping) {
  Capacity cap{0, 0, 1000, 55, 0, 0};
  TestPage p(cap);
  std::size_t n = 0;
  for (std::size_t y = 0; y < 55; ++y) {
    for (std::size_t x = 0; x < 1000; ++x, ++n) {
      Cell* c = p.cell(x, y);
      if (n < 53247) c->set_style_id(static_cast<style::Id>(n + 1));
      if (n < 21841) c->set_hyperlink(true);  // bits only; no ids behind them
    }
  }
  const Capacity c = p.page.exact_row_capacity(0, 55);
  EXPECT_EQ(c.styles, 65535);            // ceil(53248 / 0.8125) = 65536
  EXPECT_EQ(c.hyperlink_bytes, 65535);   // ceil(21841 / 16) * 48 = 65568
}

}  // namespace
}  // namespace vorlen::terminal::page
