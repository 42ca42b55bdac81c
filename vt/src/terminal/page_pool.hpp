// Memory of a page list: pools of nodes, standard page blocks and pins, the
// release of nodes and their blocks, and pages held compressed.
//
// `Node` must have the fields `page::Page data`, `CompressedBytes
// compressed_bytes`, `bool is_compressed`, `bool unpooled` and `Node* next`.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "datastruct/untouched_pool.hpp"
#include "lib/allocator.hpp"
#include "lib/log.hpp"
#include "terminal/compress/lz4.hpp"
#include "terminal/mem.hpp"
#include "terminal/page.hpp"

namespace vorlen::terminal {

using lib::allocator::Allocator;

enum class PoolError : std::uint8_t { OutOfMemory, CompressedPageDamaged };
constexpr std::string_view error_name(PoolError e) {
  return e == PoolError::OutOfMemory ? "OutOfMemory" : "CompressedPageDamaged";
}

inline constexpr std::size_t kPageAlign = 4096;
inline constexpr std::uint8_t kPageAlignLog2 = 12;

// A page's block contents in LZ4 block format and the allocator owning them.
struct CompressedBytes {
  std::span<std::uint8_t> bytes{};
  Allocator alloc{};
};

// Fixed-size records carved from an arena on the general allocator.
template <class T>
class ArenaPool {
 public:
  static constexpr std::size_t kChunkItems = 16;

  explicit ArenaPool(Allocator alloc = {}) : alloc_(alloc) {}

  // Carves `n` records into the free list.
  std::expected<void, lib::allocator::Error> preheat(std::size_t n) { return add_chunk(n); }

  std::expected<T*, lib::allocator::Error> create() {
    if (free_ == nullptr) {
      if (auto r = add_chunk(kChunkItems); !r) return std::unexpected(r.error());
    }
    Slot* s = free_;
    free_ = s->next;
    return std::construct_at(reinterpret_cast<T*>(s->storage));
  }

  void destroy(T* item) {
    std::destroy_at(item);
    auto* s = reinterpret_cast<Slot*>(item);
    s->next = free_;
    free_ = s;
  }

  std::size_t free_count() const {
    std::size_t n = 0;
    for (Slot* s = free_; s != nullptr; s = s->next) ++n;
    return n;
  }

  void deinit() {
    while (chunks_ != nullptr) {
      Chunk* next = chunks_->next;
      alloc_.raw_free(chunks_, chunk_bytes(chunks_->count), lib::allocator::align_log2<Chunk>());
      chunks_ = next;
    }
    free_ = nullptr;
  }

 private:
  union Slot {
    Slot* next;
    alignas(T) unsigned char storage[sizeof(T)];
  };
  struct alignas(alignof(Slot) > 16 ? alignof(Slot) : 16) Chunk {
    Chunk* next;
    std::size_t count;
  };
  static std::size_t chunk_bytes(std::size_t n) { return sizeof(Chunk) + n * sizeof(Slot); }

  std::expected<void, lib::allocator::Error> add_chunk(std::size_t n) {
    void* mem = alloc_.raw_alloc(chunk_bytes(n), lib::allocator::align_log2<Chunk>());
    if (mem == nullptr) return std::unexpected(lib::allocator::Error::OutOfMemory);
    auto* c = static_cast<Chunk*>(mem);
    c->next = chunks_;
    c->count = n;
    chunks_ = c;
    auto* slots = reinterpret_cast<Slot*>(c + 1);
    for (std::size_t i = n; i-- > 0;) {
      slots[i].next = free_;
      free_ = &slots[i];
    }
    return {};
  }

  Allocator alloc_;
  Chunk* chunks_ = nullptr;
  Slot* free_ = nullptr;
};

template <class Node, class Pin>
struct MemoryPool {
  using UntouchedPool = datastruct::untouched_pool::UntouchedPool;

  Allocator alloc{};
  UntouchedPool node_pool{};
  UntouchedPool page_pool{};
  ArenaPool<Pin> pin_pool{};
  Allocator page_alloc{};
  // The last standard block returned, kept mapped: a list at its scrollback
  // limit frees and takes a block for every page of output, and zeroing one
  // block by hand is much cheaper than faulting its memory back in.
  std::uint8_t* warm_block = nullptr;
  // Likewise the last larger block (pages grown for their graphemes, styles
  // or links come back at the same sizes).
  std::span<std::uint8_t> warm_unpooled{};

  static std::expected<MemoryPool, PoolError> init(Allocator general, Allocator pages) {
    MemoryPool p;
    p.alloc = general;
    p.page_alloc = pages;
    p.node_pool = UntouchedPool::init(general, general, sizeof(Node),
                                      lib::allocator::align_log2<Node>());
    p.page_pool = UntouchedPool::init(pages, general, page::kStdSize, kPageAlignLog2);
    p.pin_pool = ArenaPool<Pin>(general);
    if (!p.node_pool.preheat(1) || !p.page_pool.preheat(4) || !p.pin_pool.preheat(2)) {
      p.deinit();
      return std::unexpected(PoolError::OutOfMemory);
    }
    return p;
  }

  // Frees the pools; every node and block must have been returned.
  void deinit() {
    if (warm_block != nullptr) page_pool.put(warm_block);
    warm_block = nullptr;
    if (!warm_unpooled.empty()) page_alloc.raw_free(warm_unpooled.data(), warm_unpooled.size(), kPageAlignLog2);
    warm_unpooled = {};
    page_pool.deinit();
    node_pool.deinit();
    pin_pool.deinit();
  }

  std::expected<Node*, PoolError> create_node() {
    auto raw = node_pool.create();
    if (!raw) return std::unexpected(PoolError::OutOfMemory);
    return std::construct_at(static_cast<Node*>(*raw));
  }
  void destroy_node_record(Node* node) {
    std::destroy_at(node);
    node_pool.put(node);
  }

  // A zeroed block for a page of `len` bytes: pooled when it fits a standard
  // block, else mapped for it alone (`unpooled`).
  std::expected<std::span<std::uint8_t>, PoolError> create_block(std::size_t len, bool& unpooled) {
    bool zeroed = false;
    auto b = create_block_unzeroed(len, unpooled, zeroed);
    if (b && !zeroed) std::memset(b->data(), 0, b->size());
    return b;
  }

  // Like create_block, but a warm block comes back with its old contents
  // (`zeroed` false); fresh memory is zero already.
  std::expected<std::span<std::uint8_t>, PoolError> create_block_unzeroed(std::size_t len,
                                                                          bool& unpooled,
                                                                          bool& zeroed) {
    if (len <= page::kStdSize) {
      unpooled = false;
      if (warm_block != nullptr) {
        std::uint8_t* b = warm_block;
        warm_block = nullptr;
        zeroed = false;
        return std::span<std::uint8_t>(b, page::kStdSize);
      }
      auto raw = page_pool.create();
      if (!raw) return std::unexpected(PoolError::OutOfMemory);
      mem::recommit(static_cast<std::uint8_t*>(*raw), page::kStdSize);
      zeroed = true;
      return std::span<std::uint8_t>(static_cast<std::uint8_t*>(*raw), page::kStdSize);
    }
    unpooled = true;
    if (warm_unpooled.size() == len) {
      std::span<std::uint8_t> b = warm_unpooled;
      warm_unpooled = {};
      zeroed = false;
      return b;
    }
    void* raw = page_alloc.raw_alloc(len, kPageAlignLog2);
    if (raw == nullptr) return std::unexpected(PoolError::OutOfMemory);
    zeroed = true;
    return std::span<std::uint8_t>(static_cast<std::uint8_t*>(raw), len);
  }

  // Returns a block: pooled blocks are zeroed, given back and kept reserved.
  void destroy_block(std::span<std::uint8_t> block, bool unpooled) {
    if (unpooled) {
      if (!warm_unpooled.empty())
        page_alloc.raw_free(warm_unpooled.data(), warm_unpooled.size(), kPageAlignLog2);
      warm_unpooled = block;
      return;
    }
    if (warm_block == nullptr) {
      warm_block = block.data();
      return;
    }
    mem::give_back(block.first(page::kStdSize));
    page_pool.put(block.data());
  }

  std::expected<Pin*, PoolError> create_pin() {
    auto p = pin_pool.create();
    if (!p) return std::unexpected(PoolError::OutOfMemory);
    return *p;
  }
  void destroy_pin(Pin* pin) { pin_pool.destroy(pin); }

  static std::size_t block_bytes(const Node& node) {
    return node.unpooled ? node.data.memory.size() : page::kStdSize;
  }
  static std::span<std::uint8_t> node_block(const Node& node) {
    return {node.data.memory.data(), block_bytes(node)};
  }

  // Frees the node's compressed contents, if any.
  static void discard_compressed(Node& node) {
    if (!node.is_compressed) return;
    node.compressed_bytes.alloc.free(node.compressed_bytes.bytes);
    node.compressed_bytes = {};
    node.is_compressed = false;
  }

  // Returns an unlinked node and its block; lowers `total` by the block size.
  void destroy_node_ext(Node* node, std::uint64_t* total = nullptr) {
    discard_compressed(*node);
    if (total != nullptr) *total -= block_bytes(*node);
    destroy_block(node_block(*node), node->unpooled);
    destroy_node_record(node);
  }

  // Returns every node of a detached chain; blocks go straight to the system.
  void release_pages(Node* first) {
    for (Node* n = first; n != nullptr;) {
      Node* next = n->next;
      discard_compressed(*n);
      page_alloc.raw_free(n->data.memory.data(), block_bytes(*n), kPageAlignLog2);
      if (!n->unpooled) page_pool.forget_one();
      destroy_node_record(n);
      n = next;
    }
  }

  // Holds the node's page compressed and releases its block's memory. False
  // when it was left plain (already compressed, too small or large, or the
  // compressed form did not fit the budget).
  bool compress(Node& node) {
    if (node.is_compressed) return false;
    std::span<std::uint8_t> block = node_block(node);
    if (block.size() <= 33 || block.size() > compress::lz4::max_input_size()) return false;
    // The compressed form holds the whole block: rows never in use compress
    // as zeros, not as an earlier page's cells.
    node.data.zero_unused_rows();
    bool scratch_unpooled = false;
    bool scratch_zeroed = false;  // only written to
    auto scratch = create_block_unzeroed(block.size(), scratch_unpooled, scratch_zeroed);
    if (!scratch) return false;
    const std::size_t n = compress::lz4::compress(block, scratch->first(block.size()));
    std::span<std::uint8_t> out{};
    if (n != 0) {
      if (auto buf = alloc.template alloc<std::uint8_t>(n)) {
        std::memcpy(buf->data(), scratch->data(), n);
        out = *buf;
      }
    }
    destroy_block(*scratch, scratch_unpooled);
    if (out.empty()) return false;
    if (auto r = mem::release(block); !r) {
      lib::log::warn("terminal_mem", "madvise(FREE_REUSABLE) failed err={}", r.error());
      alloc.free(out);
      return false;
    }
    node.compressed_bytes = CompressedBytes{out, alloc};
    node.is_compressed = true;
    return true;
  }

  // The node's page, decompressed into its own block first when needed.
  // Damaged compressed data loses the page: it comes back blank with the same
  // capacity and rows in use, and CompressedPageDamaged is reported.
  static std::expected<page::Page*, PoolError> restore(Node& node) {
    if (!node.is_compressed) return &node.data;
    std::span<std::uint8_t> block = node_block(node);
    mem::recommit(block.data(), block.size());
    auto r = compress::lz4::decompress(node.compressed_bytes.bytes, block);
    discard_compressed(node);
    if (!r) {
      lib::log::err("page_list", "failed to restore compressed page err={}", r.error());
      mem::give_back(block);
      const std::uint16_t used = node.data.size.rows;
      node.data = page::Page::init(block, node.data.capacity);
      node.data.size.rows = used;
      node.data.dirty = true;
      return std::unexpected(PoolError::CompressedPageDamaged);
    }
    return &node.data;
  }

  // Drops compressed contents without decompressing them, for a page about to
  // be destroyed or overwritten.
  static page::Page* restore_discarding(Node& node) {
    discard_compressed(node);
    return &node.data;
  }

  // A read-only view that leaves the node unchanged.
  struct PreservedPage {
    page::Page page;
    std::span<std::uint8_t> owned{};  // freed by `free`

    void free(Allocator a) {
      if (!owned.empty()) a.raw_free(owned.data(), owned.size(), kPageAlignLog2);
      owned = {};
    }
  };

  std::expected<PreservedPage, PoolError> page_preserving_state(Node& node, Allocator a) {
    if (!node.is_compressed) return PreservedPage{node.data, {}};
    const std::size_t len = block_bytes(node);
    auto* mem = static_cast<std::uint8_t*>(a.raw_alloc(len, kPageAlignLog2));
    if (mem == nullptr) return std::unexpected(PoolError::OutOfMemory);
    std::span<std::uint8_t> copy(mem, len);
    auto r = compress::lz4::decompress(node.compressed_bytes.bytes, copy);
    if (!r) {
      lib::log::err("page_list", "failed to clone compressed page err={}", r.error());
      a.raw_free(mem, len, kPageAlignLog2);
      return std::unexpected(PoolError::CompressedPageDamaged);
    }
    PreservedPage out{node.data, copy};
    rebase(out.page, copy);
    return out;
  }

 private:
  // Points a page record at another block; offsets stay as they are.
  static void rebase(page::Page& p, std::span<std::uint8_t> block) {
    p.memory = block.first(p.memory.size());
  }
};

}  // namespace vorlen::terminal
