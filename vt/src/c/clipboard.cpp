#include "c/clipboard.hpp"

#include <array>
#include <cstddef>

#include "c/terminal.hpp"
#include "lib/log.hpp"
#include "vorlen.h"

namespace vorlen::c::clipboard {
namespace {

namespace st = terminal::stream_terminal;
using Impl = VorlenTerminalImpl;

static_assert(sizeof(VorlenClipboardEntry) == 32);
static_assert(sizeof(VorlenClipboardWriteRequest) == 72);
static_assert(sizeof(VorlenClipboardReadRequest) == 80);
static_assert(offsetof(VorlenClipboardReadAnswer, kind) == 8);
static_assert(offsetof(VorlenClipboardReadAnswer, entries) == 16);
static_assert(offsetof(VorlenClipboardReadAnswer, types) == 32);
static_assert(offsetof(VorlenClipboardWriteResult, kind) == 8);

constexpr std::size_t kStackEntries = 4;    // 128 bytes of write entries
constexpr std::size_t kStackTypes = 8;      // 128 bytes of MIME types
constexpr std::size_t kStackItems = 8;      // 256 bytes of read reply items
constexpr std::size_t kMaxCount = std::size_t{1} << 59;

VorlenString text(std::string_view s) {
  static constexpr std::uint8_t kEmpty = 0;
  return {s.empty() ? &kEmpty : reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string_view view(const VorlenString& t) {
  if (t.ptr == nullptr) return {};
  return {reinterpret_cast<const char*>(t.ptr), t.len};
}

// A buffer of n elements: on the stack up to N, else from the handle's
// allocator. Empty `data()` with n > 0 means the allocation failed.
template <class T, std::size_t N>
class Scratch {
 public:
  Scratch(const lib::allocator::Allocator& alloc, std::size_t n) : alloc_(alloc), n_(n) {
    if (n <= N) {
      data_ = stack_.data();
    } else if (n < kMaxCount) {
      if (auto s = alloc.alloc<T>(n)) {
        data_ = s->data();
        heap_ = true;
      }
    }
  }
  ~Scratch() {
    if (heap_) alloc_.free(std::span<T>(data_, n_));
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  bool ok() const { return data_ != nullptr; }
  T* data() const { return data_; }
  std::span<T> span() const { return {data_, n_}; }

 private:
  std::array<T, N> stack_{};
  const lib::allocator::Allocator& alloc_;
  std::size_t n_;
  T* data_ = nullptr;
  bool heap_ = false;
};

// --- Write ---

st::ClipboardWriteResult::Outcome write_outcome(std::uint32_t kind) {
  using O = st::ClipboardWriteResult::Outcome;
  switch (kind) {
    case VORLEN_CLIPBOARD_WRITE_DONE: return O::done;
    case VORLEN_CLIPBOARD_WRITE_DENIED: return O::denied;
    case VORLEN_CLIPBOARD_WRITE_UNSUPPORTED: return O::unsupported;
    case VORLEN_CLIPBOARD_WRITE_BUSY: return O::busy;
    case VORLEN_CLIPBOARD_WRITE_INVALID: return O::invalid;
    case VORLEN_CLIPBOARD_WRITE_IO_ERROR: return O::io_error;
    default: return O::unsupported;
  }
}

void answer_write(const st::ClipboardWriteRequest& request, st::ClipboardWriteResult::Outcome outcome) {
  if (request.reply != nullptr) request.reply(request.reply_ctx, {outcome, false});
}

void write_reply(void* context, const VorlenClipboardWriteResult* result) {
  const auto& request = *static_cast<const st::ClipboardWriteRequest*>(context);
  if (result == nullptr) return answer_write(request, st::ClipboardWriteResult::Outcome::unsupported);
  st::ClipboardWriteResult out;
  out.outcome = write_outcome(result->kind);
  out.remember = out.outcome == st::ClipboardWriteResult::Outcome::done && result->value != 0;
  if (request.reply != nullptr) request.reply(request.reply_ctx, out);
}

void write_trampoline(void* ctx, const st::ClipboardWriteRequest& request) {
  Impl& t = *static_cast<Impl*>(ctx);
  if (t.clipboard.write == nullptr) return answer_write(request, st::ClipboardWriteResult::Outcome::unsupported);
  Scratch<VorlenClipboardEntry, kStackEntries> entries(t.alloc, request.items.size());
  if (!entries.ok()) return answer_write(request, st::ClipboardWriteResult::Outcome::io_error);
  for (std::size_t i = 0; i < request.items.size(); ++i)
    entries.data()[i] = {text(request.items[i].mime), text(request.items[i].data)};

  st::ClipboardWriteRequest copy = request;
  VorlenClipboardWriteRequest c{};
  c.size = sizeof c;
  c.selector = static_cast<std::uint32_t>(request.clipboard);
  c.entries = entries.data();
  c.entry_count = request.items.size();
  c.name = text(request.name);
  c.granted = request.granted;
  c.password_present = request.password_present;
  c.reply_context = &copy;
  c.reply = &write_reply;
  t.clipboard.write(&t, t.host.userdata, &c);
}

// --- Read ---

st::ClipboardReadResult::Outcome read_outcome(std::uint32_t kind) {
  using O = st::ClipboardReadResult::Outcome;
  switch (kind) {
    case VORLEN_CLIPBOARD_READ_DATA:
    case VORLEN_CLIPBOARD_READ_NO_DATA: return O::data;
    case VORLEN_CLIPBOARD_READ_UNSUPPORTED: return O::unsupported;
    case VORLEN_CLIPBOARD_READ_BUSY: return O::busy;
    default: return O::denied;
  }
}

struct ReadContext {
  Impl* t;
  const st::ClipboardReadRequest* request;
};

void read_reply(void* context, const VorlenClipboardReadAnswer* answer) {
  const auto& rc = *static_cast<const ReadContext*>(context);
  const st::ClipboardReadRequest& request = *rc.request;
  if (request.reply == nullptr) return;
  st::ClipboardReadResult result;
  if (answer == nullptr) {
    request.reply(request.reply_ctx, result);
    return;
  }
  result.outcome = read_outcome(answer->kind);
  if (answer->kind != VORLEN_CLIPBOARD_READ_DATA) {
    request.reply(request.reply_ctx, result);
    return;
  }
  const std::size_t entry_count = answer->entries == nullptr ? 0 : answer->entry_count;
  const std::size_t type_count = answer->types == nullptr ? 0 : answer->type_count;
  Scratch<st::ClipboardItem, kStackItems> items(rc.t->alloc, entry_count);
  Scratch<std::string_view, kStackTypes> types(rc.t->alloc, type_count);
  if (!items.ok() || !types.ok()) {
    lib::log::warn("terminal_c", "out of memory converting clipboard read reply");
    return;
  }
  for (std::size_t i = 0; i < entry_count; ++i)
    items.data()[i] = {view(answer->entries[i].mime), view(answer->entries[i].data)};
  for (std::size_t i = 0; i < type_count; ++i) types.data()[i] = view(answer->types[i]);
  result.items = items.span();
  result.available_types = types.span();
  result.remember = answer->size >= offsetof(VorlenClipboardReadAnswer, remember) + 1 && answer->remember;
  request.reply(request.reply_ctx, result);
}

void read_trampoline(void* ctx, const st::ClipboardReadRequest& request) {
  Impl& t = *static_cast<Impl*>(ctx);
  if (t.clipboard.read == nullptr) return;
  Scratch<VorlenString, kStackTypes> types(t.alloc, request.types.size());
  if (!types.ok()) {
    lib::log::warn("terminal_c", "out of memory converting clipboard read request");
    return;
  }
  for (std::size_t i = 0; i < request.types.size(); ++i) types.data()[i] = text(request.types[i]);

  ReadContext rc{&t, &request};
  VorlenClipboardReadRequest c{};
  c.size = sizeof c;
  c.selector = static_cast<std::uint32_t>(request.clipboard);
  c.mime_types = types.data();
  c.mime_type_count = request.types.size();
  c.list_types = request.list_types;
  c.name = text(request.name);
  c.granted = request.granted;
  c.password_present = request.password_present;
  c.reply_context = &rc;
  c.reply = &read_reply;
  t.clipboard.read(&t, t.host.userdata, &c);
}

}  // namespace

std::int32_t set_callback(VorlenTerminalImpl& t, int code, const void* fn) {
  auto& effects = t.stream.handler.effects;
  switch (code) {
    case kWriteOption:
      t.clipboard.write = reinterpret_cast<VorlenClipboardWriteFn>(const_cast<void*>(fn));
      effects.clipboard_write = fn != nullptr ? &write_trampoline : nullptr;
      break;
    case kReadOption:
      t.clipboard.read = reinterpret_cast<VorlenClipboardReadFn>(const_cast<void*>(fn));
      effects.clipboard_read = fn != nullptr ? &read_trampoline : nullptr;
      break;
    default:
      return VORLEN_INVALID_VALUE;
  }
  // The trampolines find the handle through the effects' context.
  effects.ctx = &t;
  return VORLEN_SUCCESS;
}

}  // namespace vorlen::c::clipboard
