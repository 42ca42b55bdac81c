// The C search object: a terminal search bound to a terminal handle, which
// may outlive the handle.
#include "c/search.hpp"

#include <optional>
#include <string_view>

#include "c/terminal.hpp"
#include "terminal/search/terminal.hpp"
#include "vorlen.h"

namespace allocator = vorlen::lib::allocator;
namespace search = vorlen::terminal::search;
using search::terminal::TerminalSearch;
using vorlen::terminal::highlight::Flattened;

struct VorlenSearchImpl {
  explicit VorlenSearchImpl(const VorlenAllocator* host) : kept(host), alloc(kept.get()) {}

  allocator::KeptAllocator kept;
  allocator::Allocator alloc;  // refers to `kept`
  VorlenTerminalImpl* terminal = nullptr;  // null once detached
  std::optional<TerminalSearch> search{};  // present while a needle is set
  bool no_scroll = false;
  // Links in the terminal handle's set.
  VorlenSearchImpl* prev = nullptr;
  VorlenSearchImpl* next = nullptr;

  // Frees the terminal search, untracking its pins while the terminal lives.
  void drop_search() {
    if (!search) return;
    search->deinit(terminal != nullptr ? &terminal->terminal : nullptr);
    search.reset();
  }
};

namespace vorlen::terminal::c {

AttachedSearches::~AttachedSearches() {
  for (VorlenSearchImpl* s = first_; s != nullptr;) {
    VorlenSearchImpl* next = s->next;
    s->terminal = nullptr;
    s->prev = s->next = nullptr;
    s = next;
  }
  first_ = nullptr;
}

void AttachedSearches::add(VorlenSearchImpl* s) {
  s->prev = nullptr;
  s->next = first_;
  if (first_ != nullptr) first_->prev = s;
  first_ = s;
}

void AttachedSearches::remove(VorlenSearchImpl* s) {
  if (s->prev != nullptr) {
    s->prev->next = s->next;
  } else if (first_ == s) {
    first_ = s->next;
  }
  if (s->next != nullptr) s->next->prev = s->prev;
  s->prev = s->next = nullptr;
}

}  // namespace vorlen::terminal::c

namespace {

constexpr std::uint8_t fold(std::uint8_t b) {
  return b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b - 'A' + 'a') : b;
}

bool same_needle(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(static_cast<std::uint8_t>(a[i])) != fold(static_cast<std::uint8_t>(b[i])))
      return false;
  return true;
}

VorlenGridRef grid_ref(vorlen::terminal::page_list::Node* node, std::uint16_t x, std::uint16_t y) {
  VorlenGridRef r{};
  r.size = sizeof(VorlenGridRef);
  r.node = node;
  r.x = x;
  r.y = y;
  return r;
}

VorlenSelection selection_of(const Flattened& m) {
  const std::size_t last = m.chunks.len - 1;
  VorlenSelection s{};
  s.size = sizeof(VorlenSelection);
  s.start = grid_ref(m.chunks.nodes[0], m.top_x, m.chunks.starts[0]);
  s.end = grid_ref(m.chunks.nodes[last], m.bottom_x,
                   static_cast<std::uint16_t>(m.chunks.ends[last] - 1));
  s.rectangle = false;
  return s;
}

// The current screen's search, if a needle is set and it exists.
const search::screen::ScreenSearch* current(const VorlenSearchImpl* s) {
  return s->search ? s->search->current() : nullptr;
}

template <class At>
int32_t write_matches(std::size_t n, At at, VorlenSearchMatches* out) {
  if (n > out->capacity) {
    out->count = n;
    return VORLEN_OUT_OF_SPACE;
  }
  if (n == 0) {
    out->count = 0;
    return VORLEN_SUCCESS;
  }
  if (out->array == nullptr) return VORLEN_INVALID_VALUE;
  for (std::size_t i = 0; i < n; ++i) out->array[i] = selection_of(at(i));
  out->count = n;
  return VORLEN_SUCCESS;
}

int32_t set_needle(VorlenSearchImpl* s, const VorlenString* text) {
  if (text == nullptr || text->len == 0) {
    s->drop_search();
    return VORLEN_SUCCESS;
  }
  if (text->ptr == nullptr) return VORLEN_INVALID_VALUE;
  const std::string_view needle(reinterpret_cast<const char*>(text->ptr), text->len);
  if (s->search && same_needle(s->search->needle(), needle)) return VORLEN_SUCCESS;
  auto fresh = TerminalSearch::init(s->alloc, needle);
  if (!fresh) return VORLEN_OUT_OF_MEMORY;
  s->drop_search();
  s->search = std::move(*fresh);
  return VORLEN_SUCCESS;
}

int32_t select(VorlenSearchImpl* s, search::screen::Select which, const void* value) {
  if (value != nullptr || s->terminal == nullptr) return VORLEN_INVALID_VALUE;
  if (!s->search) return VORLEN_NO_VALUE;
  auto r = s->search->select(s->terminal->terminal, which, s->no_scroll);
  if (!r) return VORLEN_OUT_OF_MEMORY;
  return *r ? VORLEN_SUCCESS : VORLEN_NO_VALUE;
}

}  // namespace

extern "C" int32_t vorlen_search_new(const VorlenAllocator* host, VorlenSearch* out,
                                     VorlenTerminal terminal) {
  if (out == nullptr) return VORLEN_INVALID_VALUE;
  *out = nullptr;
  if (terminal == nullptr) return VORLEN_INVALID_VALUE;
  auto* s = allocator::make<VorlenSearchImpl>(allocator::host_or_default(host), host);
  if (s == nullptr) return VORLEN_OUT_OF_MEMORY;
  s->terminal = terminal;
  terminal->searches.add(s);
  *out = s;
  return VORLEN_SUCCESS;
}

extern "C" void vorlen_search_free(VorlenSearch s) {
  if (s == nullptr) return;
  s->drop_search();
  if (s->terminal != nullptr) s->terminal->searches.remove(s);
  allocator::unmake(s);
}

extern "C" int32_t vorlen_search_set(VorlenSearch s, uint32_t option, const void* value) {
  if (s == nullptr) return VORLEN_INVALID_VALUE;
  switch (option) {
    case VORLEN_SEARCH_OPT_NEEDLE:
      if (s->terminal == nullptr) return VORLEN_INVALID_VALUE;
      return set_needle(s, static_cast<const VorlenString*>(value));
    case VORLEN_SEARCH_OPT_SELECT_NEXT: return select(s, search::screen::Select::next, value);
    case VORLEN_SEARCH_OPT_SELECT_PREVIOUS:
      return select(s, search::screen::Select::previous, value);
    case VORLEN_SEARCH_OPT_NO_SCROLL: {
      if (value == nullptr) {
        s->no_scroll = false;
        return VORLEN_SUCCESS;
      }
      const uint32_t v = *static_cast<const uint32_t*>(value);
      if (v > 1) return VORLEN_INVALID_VALUE;
      s->no_scroll = v == 1;
      return VORLEN_SUCCESS;
    }
    default: return VORLEN_INVALID_VALUE;
  }
}

extern "C" int32_t vorlen_search_get(VorlenSearch s, uint32_t option, void* out) {
  if (s == nullptr || out == nullptr) return VORLEN_INVALID_VALUE;
  const search::screen::ScreenSearch* ss = current(s);
  switch (option) {
    case VORLEN_SEARCH_DATA_STATUS:
      *static_cast<uint32_t*>(out) =
          s->search ? static_cast<uint32_t>(s->search->status()) : VORLEN_SEARCH_STATUS_DONE;
      return VORLEN_SUCCESS;
    case VORLEN_SEARCH_DATA_NEEDLE: {
      if (!s->search) return VORLEN_NO_VALUE;
      const std::string_view n = s->search->needle();
      *static_cast<VorlenString*>(out) = {reinterpret_cast<const uint8_t*>(n.data()),
                                              n.size()};
      return VORLEN_SUCCESS;
    }
    case VORLEN_SEARCH_DATA_MATCH_COUNT:
      *static_cast<uint64_t*>(out) = ss != nullptr ? ss->match_count() : 0;
      return VORLEN_SUCCESS;
    case VORLEN_SEARCH_DATA_SELECTED_INDEX:
      if (ss == nullptr || !ss->selected()) return VORLEN_NO_VALUE;
      *static_cast<uint64_t*>(out) = ss->selected()->idx;
      return VORLEN_SUCCESS;
    case VORLEN_SEARCH_DATA_SELECTED_MATCH: {
      if (ss == nullptr || !ss->selected()) return VORLEN_NO_VALUE;
      const std::size_t i = ss->selected()->idx;
      if (i >= ss->match_count()) return VORLEN_NO_VALUE;
      *static_cast<VorlenSelection*>(out) = selection_of(ss->match(i));
      return VORLEN_SUCCESS;
    }
    case VORLEN_SEARCH_DATA_MATCHES: {
      auto* m = static_cast<VorlenSearchMatches*>(out);
      if (ss == nullptr) return write_matches(0, [](std::size_t) -> Flattened { return {}; }, m);
      return write_matches(
          ss->match_count(), [ss](std::size_t i) -> const Flattened& { return ss->match(i); }, m);
    }
    case VORLEN_SEARCH_DATA_VIEWPORT_MATCHES: {
      auto* m = static_cast<VorlenSearchMatches*>(out);
      if (!s->search) {
        m->count = 0;
        return VORLEN_SUCCESS;
      }
      if (!s->search->update_viewport_matches()) return VORLEN_OUT_OF_MEMORY;
      const auto vm = s->search->viewport_matches();
      return write_matches(
          vm.size(), [vm](std::size_t i) -> const Flattened& { return vm[i]; }, m);
    }
    case VORLEN_SEARCH_DATA_NO_SCROLL:
      *static_cast<uint32_t*>(out) = s->no_scroll ? 1 : 0;
      return VORLEN_SUCCESS;
    default: return VORLEN_INVALID_VALUE;
  }
}

extern "C" int32_t vorlen_search_feed(VorlenSearch s) {
  if (s == nullptr || s->terminal == nullptr) return VORLEN_INVALID_VALUE;
  if (s->search) s->search->feed(s->terminal->terminal, true);
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_search_tick(VorlenSearch s, uint32_t* status) {
  if (s == nullptr || s->terminal == nullptr) return VORLEN_INVALID_VALUE;
  if (s->search) s->search->tick();
  if (status != nullptr)
    *status = s->search ? static_cast<uint32_t>(s->search->status()) : VORLEN_SEARCH_STATUS_DONE;
  return VORLEN_SUCCESS;
}
