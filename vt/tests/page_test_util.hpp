// A page in a freshly mapped, zeroed block, for tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "os/mach.hpp"
#include "terminal/page.hpp"

namespace vorlen::test {

class TestPage {
 public:
  explicit TestPage(terminal::page::Capacity cap = terminal::page::kStdCapacity) {
    alloc_ = os::mach::tagged_page_allocator();
    len_ = terminal::page::Page::layout(cap).total_size;
    mem_ = static_cast<std::uint8_t*>(alloc_.raw_alloc(len_, 12));
    if (mem_ == nullptr) throw std::bad_alloc();
    page = terminal::page::Page::init({mem_, len_}, cap);
  }
  ~TestPage() { alloc_.raw_free(mem_, len_, 12); }
  TestPage(const TestPage&) = delete;
  TestPage& operator=(const TestPage&) = delete;

  terminal::page::Row* row(std::size_t y) { return page.get_row(y); }
  terminal::page::Cell* cell(std::size_t x, std::size_t y) { return page.get_cell(x, y); }

  // Writes `text` (ASCII) from column 0 of row `y`.
  void write(std::size_t y, std::string_view text) {
    for (std::size_t x = 0; x < text.size(); ++x)
      *cell(x, y) = terminal::page::Cell::init(static_cast<unsigned char>(text[x]));
  }

  // Interns `style` and puts it on a cell.
  terminal::style::Id set_style(std::size_t x, std::size_t y, const terminal::style::Style& s) {
    auto id = page.styles.add(page.base(), page.style_ctx(), s);
    EXPECT_TRUE(id.has_value());
    cell(x, y)->set_style_id(*id);
    row(y)->set_has_style(true);
    return *id;
  }

  // Adds an explicit or implicit link and puts it on a cell.
  terminal::hyperlink::Id set_link(std::size_t x, std::size_t y, std::string_view uri,
                                   std::string_view explicit_id = {}, std::uint32_t implicit = 0) {
    terminal::hyperlink::Hyperlink h;
    auto heap = terminal::hyperlink::Hyperlink::init(
        lib::allocator::c_allocator(),
        explicit_id.empty() ? std::nullopt : std::optional<std::string_view>(explicit_id),
        implicit, uri);
    EXPECT_TRUE(heap.has_value());
    auto entry = heap->to_page_entry(page);
    heap->deinit(lib::allocator::c_allocator());
    EXPECT_TRUE(entry.has_value());
    auto id = page.hyperlink_set.add(page.base(), page.hyperlink_ctx(), *entry);
    EXPECT_TRUE(id.has_value());
    EXPECT_TRUE(page.set_hyperlink(row(y), cell(x, y), *id).has_value());
    return *id;
  }

  terminal::page::Page page;

 private:
  lib::allocator::Allocator alloc_;
  std::size_t len_ = 0;
  std::uint8_t* mem_ = nullptr;
};

}  // namespace vorlen::test
