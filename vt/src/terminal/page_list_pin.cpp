#include <algorithm>
#include <limits>

#include "terminal/page_list_iterator.hpp"
#include "terminal/page_list_pin.hpp"

namespace vorlen::terminal::page_list {
namespace {

constexpr std::uint16_t clamp_col(std::uint16_t x, const Node* n) {
  const std::uint16_t w = n->data.size.cols;
  return w == 0 ? 0 : std::min<std::uint16_t>(x, static_cast<std::uint16_t>(w - 1));
}

std::uint16_t clamp_row(std::uint64_t y) {
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(y, 65535));
}

}  // namespace

page::Page& Node::restore_compressed() {
  // A damaged compressed page comes back blank (logged by the pool).
  (void)Pool::restore(*this);
  return data;
}

RowAndCell Pin::row_and_cell() const {
  page::Page& p = node->restore();
  page::Row* r = p.get_row(y);
  return {r, p.get_cells(r) + x};
}

Pin::Moved Pin::down_overflow(std::uint64_t n) const {
  const std::uint64_t used = node->rows();
  const std::uint64_t left = used > y ? used - y - 1 : 0;
  if (n <= left) return {Pin{node, clamp_row(y + n), x, false}, 0};
  n -= left;
  Node* last = node;
  for (Node* it = node->next; it != nullptr; it = it->next) {
    if (it->rows() == 0) continue;
    last = it;
    if (it->rows() >= n) return {Pin{it, clamp_row(n - 1), clamp_col(x, it), false}, 0};
    n -= it->rows();
  }
  const std::uint16_t last_row = last->rows() == 0 ? 0 : static_cast<std::uint16_t>(last->rows() - 1);
  const std::uint16_t col = last == node ? x : clamp_col(x, last);
  return {Pin{last, last_row, col, false}, n};
}

Pin::Moved Pin::up_overflow(std::uint64_t n) const {
  if (n <= y) return {Pin{node, static_cast<std::uint16_t>(y - n), x, false}, 0};
  n -= y;
  Node* first = node;
  for (Node* it = node->prev; it != nullptr; it = it->prev) {
    if (it->rows() == 0) continue;
    first = it;
    if (it->rows() >= n)
      return {Pin{it, static_cast<std::uint16_t>(it->rows() - n), clamp_col(x, it), false}, 0};
    n -= it->rows();
  }
  const std::uint16_t col = first == node ? x : clamp_col(x, first);
  return {Pin{first, 0, col, false}, n};
}

std::optional<Pin> Pin::down(std::uint64_t n) const {
  Moved m = down_overflow(n);
  if (m.overflow != 0) return std::nullopt;
  return m.pin;
}

std::optional<Pin> Pin::up(std::uint64_t n) const {
  Moved m = up_overflow(n);
  if (m.overflow != 0) return std::nullopt;
  return m.pin;
}

std::optional<Pin> Pin::right_wrap() const {
  if (x + 1u < node->cols()) {
    Pin p = *this;
    ++p.x;
    return p;
  }
  if (y + 1u < node->rows()) return Pin{node, static_cast<std::uint16_t>(y + 1), 0, false};
  for (Node* it = node->next; it != nullptr; it = it->next)
    if (it->rows() > 0) return Pin{it, 0, 0, false};
  return std::nullopt;
}

std::optional<Pin> Pin::left_wrap() const {
  if (x > 0) {
    Pin p = *this;
    --p.x;
    return p;
  }
  auto last_col = [](const Node* n) {
    return n->cols() == 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(n->cols() - 1);
  };
  if (y > 0) return Pin{node, static_cast<std::uint16_t>(y - 1), last_col(node), false};
  for (Node* it = node->prev; it != nullptr; it = it->prev)
    if (it->rows() > 0) return Pin{it, static_cast<std::uint16_t>(it->rows() - 1), last_col(it), false};
  return std::nullopt;
}

bool Pin::before(const Pin& o) const {
  if (node == o.node) return y < o.y || (y == o.y && x < o.x);
  for (const Node* it = node->next; it != nullptr; it = it->next)
    if (it == o.node) return true;
  return false;
}

// --- PageIterator

PageIterator PageIterator::unlimited(Pin start, Direction dir) {
  PageIterator it;
  it.row_ = start;
  it.dir_ = dir;
  return it;
}

PageIterator PageIterator::counted(Pin start, Direction dir, std::uint64_t count) {
  PageIterator it = unlimited(start, dir);
  it.limit_ = Limit::count;
  it.count_ = count;
  if (count == 0) it.row_.reset();
  return it;
}

PageIterator PageIterator::until(Pin start, Direction dir, Pin final) {
  PageIterator it = unlimited(start, dir);
  it.limit_ = Limit::row;
  it.final_ = final;
  return it;
}

std::optional<Chunk> PageIterator::next() {
  // Empty runs (pages without rows, rows out of range) are passed over.
  while (row_) {
    std::optional<Chunk> c = dir_ == Direction::down ? next_down() : next_up();
    if (c && c->start < c->end) return c;
  }
  return std::nullopt;
}

std::optional<Chunk> PageIterator::next_down() {
  const Pin p = *row_;
  const std::uint16_t used = p.node->rows();
  auto advance_node = [&] {
    if (p.node->next != nullptr) {
      row_ = Pin{p.node->next, 0, 0, false};
    } else {
      row_.reset();
    }
  };
  switch (limit_) {
    case Limit::none: {
      advance_node();
      return Chunk{p.node, p.y, used};
    }
    case Limit::count: {
      const std::uint64_t avail = used > p.y ? used - p.y : 0;
      const std::uint64_t k = std::min<std::uint64_t>(count_, avail);
      count_ -= k;
      if (count_ == 0) {
        row_.reset();
      } else if (k == 0) {
        advance_node();
      } else {
        row_ = p.down(k);
      }
      return Chunk{p.node, p.y, static_cast<std::uint16_t>(p.y + k)};
    }
    case Limit::row: {
      if (p.node == final_.node) {
        row_.reset();
        if (final_.y < p.y) return std::nullopt;
        const std::uint16_t end = std::min<std::uint16_t>(used, final_.y + 1u);
        return Chunk{p.node, p.y, end};
      }
      advance_node();
      return Chunk{p.node, p.y, used};
    }
  }
  return std::nullopt;
}

std::optional<Chunk> PageIterator::next_up() {
  const Pin p = *row_;
  const std::uint16_t used = p.node->rows();
  // Rows up to and including p.y, limited to the rows in use.
  const std::uint16_t end = std::min<std::uint16_t>(used, p.y + 1u);
  auto advance_node = [&] {
    Node* prev = p.node->prev;
    if (prev != nullptr) {
      row_ = Pin{prev, static_cast<std::uint16_t>(prev->rows() == 0 ? 0 : prev->rows() - 1), 0,
                 false};
    } else {
      row_.reset();
    }
  };
  switch (limit_) {
    case Limit::none: {
      advance_node();
      return Chunk{p.node, 0, end};
    }
    case Limit::count: {
      const std::uint64_t k = std::min<std::uint64_t>(count_, end);
      count_ -= k;
      if (count_ == 0) {
        row_.reset();
      } else if (k == 0) {
        advance_node();
      } else {
        row_ = p.up(k);
      }
      return Chunk{p.node, static_cast<std::uint16_t>(end - k), end};
    }
    case Limit::row: {
      if (p.node == final_.node) {
        row_.reset();
        if (final_.y > p.y) return std::nullopt;
        return Chunk{p.node, std::min(final_.y, end), end};
      }
      advance_node();
      return Chunk{p.node, 0, end};
    }
  }
  return std::nullopt;
}

// --- RowIterator

std::optional<Pin> RowIterator::next() {
  while (true) {
    if (chunk_) {
      const std::uint32_t n = static_cast<std::uint32_t>(chunk_->end - chunk_->start);
      if (offset_ < n) {
        const std::uint16_t y = dir_ == Direction::down
                                    ? static_cast<std::uint16_t>(chunk_->start + offset_)
                                    : static_cast<std::uint16_t>(chunk_->end - 1 - offset_);
        ++offset_;
        return Pin{chunk_->node, y, 0, false};
      }
    }
    chunk_ = pages_.next();
    offset_ = 0;
    if (!chunk_) return std::nullopt;
  }
}

// --- CellIterator

CellIterator::CellIterator(RowIterator rows, Direction dir, Pin start, std::optional<Pin> last)
    : rows_(rows), dir_(dir), last_(last) {
  // The first row comes from the row iterator; the column from `start`.
  if (auto r = rows_.next()) {
    Pin p = *r;
    p.x = start.x;
    if (p.x < p.node->cols()) cell_ = p;
  }
}

std::optional<Pin> CellIterator::next() {
  if (!cell_) return std::nullopt;
  const Pin out = *cell_;
  if (last_ && last_->eql(out)) {
    cell_.reset();
    return out;
  }
  if (dir_ == Direction::down) {
    if (out.x + 1u < out.node->cols()) {
      cell_->x = static_cast<std::uint16_t>(out.x + 1);
    } else if (auto r = rows_.next()) {
      cell_ = *r;
    } else {
      cell_.reset();
    }
  } else {
    if (out.x > 0) {
      cell_->x = static_cast<std::uint16_t>(out.x - 1);
    } else if (auto r = rows_.next()) {
      Pin p = *r;
      p.x = p.node->cols() == 0 ? 0 : static_cast<std::uint16_t>(p.node->cols() - 1);
      cell_ = p;
    } else {
      cell_.reset();
    }
  }
  return out;
}

// --- PromptIterator

std::optional<Pin> PromptIterator::next() {
  if (!current_) return std::nullopt;
  return dir_ == Direction::down ? next_down() : next_up();
}

namespace {
page::SemanticPrompt mark(const Pin& p) { return p.row()->prompt(); }
bool valid_row(const Pin& p) { return p.node != nullptr && p.y < p.node->rows(); }
}  // namespace

std::optional<Pin> PromptIterator::next_down() {
  while (current_) {
    Pin cur = *current_;
    cur.x = 0;
    if (!valid_row(cur)) {
      current_.reset();
      return std::nullopt;
    }
    if (mark(cur) != page::SemanticPrompt::none) {
      // Continue after the prompt's continuation rows.
      std::optional<Pin> n = cur;
      while (true) {
        if (is_final(*n)) {
          n.reset();
          break;
        }
        n = n->down(1);
        if (!n || mark(*n) != page::SemanticPrompt::prompt_continuation) break;
      }
      current_ = n;
      return cur;
    }
    current_ = is_final(cur) ? std::nullopt : cur.down(1);
  }
  return std::nullopt;
}

std::optional<Pin> PromptIterator::next_up() {
  using page::SemanticPrompt;
  while (current_) {
    Pin cur = *current_;
    cur.x = 0;
    if (!valid_row(cur)) {
      current_.reset();
      return std::nullopt;
    }
    const SemanticPrompt m = mark(cur);
    if (m == SemanticPrompt::prompt) {
      current_ = is_final(cur) ? std::nullopt : cur.up(1);
      return cur;
    }
    if (m == SemanticPrompt::prompt_continuation) {
      // Up through the continuation rows to the prompt's first row.
      Pin top = cur;
      while (true) {
        std::optional<Pin> above = is_final(top) ? std::nullopt : top.up(1);
        if (!above) {
          current_.reset();
          return top;
        }
        const SemanticPrompt am = mark(*above);
        if (am == SemanticPrompt::prompt_continuation) {
          top = *above;
          continue;
        }
        if (am == SemanticPrompt::prompt) {
          current_ = is_final(*above) ? std::nullopt : above->up(1);
          return *above;
        }
        current_ = above;
        return top;
      }
    }
    current_ = is_final(cur) ? std::nullopt : cur.up(1);
  }
  return std::nullopt;
}

}  // namespace vorlen::terminal::page_list
