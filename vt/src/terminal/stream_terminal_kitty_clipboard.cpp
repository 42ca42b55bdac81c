// The kitty clipboard protocol (OSC 5522): reads of several types at once,
// write transactions over several commands, and remembered permissions.
#include <algorithm>
#include <array>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

#include "lib/log.hpp"
#include "lib/writer.hpp"
#include "terminal/osc/base64_scalar.hpp"
#include "terminal/osc/encoding.hpp"
#include "terminal/stream_terminal.hpp"

namespace vorlen::terminal::stream_terminal {
namespace {

constexpr std::string_view kScope = "stream_terminal";
using osc::base64_scalar::kAlphabet;
constexpr std::size_t kMaxId = 512;
constexpr std::size_t kMaxReadTypes = 4;
constexpr std::size_t kMaxGrants = 32;
constexpr std::size_t kMaxPassword = 128;
constexpr std::size_t kMaxItems = 64;
constexpr std::size_t kMaxAliases = 64;
constexpr std::size_t kMaxType = 256;
constexpr std::size_t kPiece = 4096;
constexpr std::size_t kMaxTypeList = 4095;
// Longest reply without a MIME type or payload: the fixed text, the longest
// operation and status, and an id.
constexpr std::size_t kMaxStatusReply = 64 + kMaxId;

enum class Op : std::uint8_t { read, walias, wdata, write };

constexpr std::string_view op_text(Op op) {
  switch (op) {
    case Op::read: return "read";
    case Op::walias: return "walias";
    case Op::wdata: return "wdata";
    case Op::write: return "write";
  }
  return "";
}

bool is_alphabet(char c) { return kAlphabet.find(c) != std::string_view::npos; }
bool is_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// A reply built on the stack, appended to as a string; a part that does not
// fit marks it.
template <std::size_t N>
class FixedText {
 public:
  FixedText& operator+=(char c) { return *this += std::string_view(&c, 1); }
  FixedText& operator+=(std::string_view s) {
    if (!writer_.write(s)) overflow_ = true;
    return *this;
  }
  bool overflow() const { return overflow_; }
  std::string_view view() const { return writer_.buffered(); }

 private:
  std::array<char, N> buf_;
  lib::writer::Fixed writer_{buf_};
  bool overflow_ = false;
};

// Padded standard base64 decoded exactly; nothing when malformed.
std::optional<std::pmr::string> decode_padded(std::string_view text, std::pmr::memory_resource* memory) {
  if (text.empty()) return std::pmr::string(memory);
  if (text.size() % 4 != 0) return std::nullopt;
  const std::size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  const std::size_t size = text.size() / 4 * 3 - pad;
  std::pmr::string out(size, '\0', memory);
  auto n = osc::base64_scalar::decode(text, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  if (!n || *n != size) return std::nullopt;
  return out;
}

enum class ValueError : std::uint8_t { too_long, invalid };

// A base64 metadata value: at most limit bytes of valid UTF-8 once decoded.
std::expected<std::pmr::string, ValueError> decode_value(std::string_view text, std::size_t limit,
                                                         std::pmr::memory_resource* memory) {
  if (text.size() > 4 * ((limit + 2) / 3)) return std::unexpected(ValueError::too_long);
  auto bytes = decode_padded(text, memory);
  if (!bytes || !osc::encoding::is_valid_utf8(*bytes)) return std::unexpected(ValueError::invalid);
  if (bytes->size() > limit) return std::unexpected(ValueError::too_long);
  return std::move(*bytes);
}

struct RawMetadata {
  std::optional<std::string_view> type, loc, id, mime, pw, name;
};

// ":"-separated key=value pairs; nothing when a part has no "=".
std::optional<RawMetadata> parse_raw(std::string_view text) {
  RawMetadata m;
  while (true) {
    const std::size_t colon = text.find(':');
    const std::string_view part = text.substr(0, colon);
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = part.substr(0, eq);
    const std::string_view value = part.substr(eq + 1);
    if (key == "type") m.type = value;
    else if (key == "loc") m.loc = value;
    else if (key == "id") m.id = value;
    else if (key == "mime") m.mime = value;
    else if (key == "pw") m.pw = value;
    else if (key == "name") m.name = value;
    if (colon == std::string_view::npos) return m;
    text.remove_prefix(colon + 1);
  }
}

std::optional<Op> operation(std::string_view type) {
  if (type == "read") return Op::read;
  if (type == "walias") return Op::walias;
  if (type == "wdata") return Op::wdata;
  if (type == "write") return Op::write;
  return std::nullopt;
}

std::pmr::string sanitise_id(std::string_view id, std::pmr::memory_resource* memory) {
  std::pmr::string out(memory);
  for (char c : id) {
    if (out.size() == kMaxId) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
        c == '.' || c == '_')
      out += c;
  }
  return out;
}

std::pmr::vector<std::string_view> tokens(std::string_view text, std::pmr::memory_resource* memory) {
  std::pmr::vector<std::string_view> out(memory);
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// One reply: ESC ] 5522 ; type=op:status=S[:loc=primary][:id=I][:mime=M][;P] terminator.
template <class Out>
void encode_reply(Out& out, std::string_view op, std::string_view status, bool primary, std::string_view id,
                  std::string_view mime, std::string_view payload, bool bel) {
  out += "\x1b]5522;type=";
  out += op;
  out += ":status=";
  out += status;
  if (primary) out += ":loc=primary";
  if (!id.empty()) {
    out += ":id=";
    out += id;
  }
  if (!mime.empty()) {
    out += ":mime=";
    osc::base64_scalar::encode(mime, out);
  }
  if (!payload.empty()) {
    out += ';';
    osc::base64_scalar::encode(payload, out);
  }
  out += bel ? std::string_view("\x07") : std::string_view("\x1b\\");
}

std::string_view write_status(ClipboardWriteResult::Outcome o) {
  using O = ClipboardWriteResult::Outcome;
  switch (o) {
    case O::denied: return "EPERM";
    case O::unsupported: return "ENOSYS";
    case O::busy: return "EBUSY";
    case O::invalid: return "EINVAL";
    case O::io_error: return "EIO";
    case O::done: return "DONE";
  }
  return "EPERM";
}

}  // namespace

// A decoded command.
struct Handler::KittyCommand {
  explicit KittyCommand(std::pmr::memory_resource* memory) : id(memory), mime(memory), password(memory), name(memory) {}

  Op op = Op::read;
  bool primary = false;
  std::pmr::string id;
  std::pmr::string mime;
  std::pmr::string password;  // decoded "pw"
  std::pmr::string name;
  std::string_view payload;
  bool bel = false;

  // The password grants are kept under: only with a name.
  std::string_view effective_password() const { return name.empty() ? std::string_view() : password; }
};

struct Handler::KittyReadState {
  Handler* handler;
  const KittyCommand* cmd;
  std::pmr::vector<std::string_view> types;
  bool list_types = false;
  bool replied = false;
};

struct Handler::KittyWriteReplyState {
  Handler* handler;
  std::string_view password;
  std::string_view status = "EPERM";
  bool replied = false;
};

void Handler::kitty_respond(std::string_view op, std::string_view status, std::string_view id, bool bel) {
  if (effects.write_pty == nullptr) return;
  FixedText<kMaxStatusReply> out;
  encode_reply(out, op, status, false, id, {}, {}, bel);
  if (out.overflow()) {
    lib::log::warn(kScope, "kitty clipboard reply does not fit, dropping op={} status={}", op, status);
    return;
  }
  effects.reply(out.view());
}

void Handler::kitty_grant(std::string_view password, bool write) {
  if (password.empty() || password.size() > kMaxPassword) return;
  auto it = std::find_if(kitty_grants_.begin(), kitty_grants_.end(),
                         [&](const KittyClipboardGrant& g) { return g.password == password; });
  if (it == kitty_grants_.end()) {
    if (kitty_grants_.size() == kMaxGrants) kitty_grants_.erase(kitty_grants_.begin());
    kitty_grants_.emplace_back(password);
    it = kitty_grants_.end() - 1;
  }
  (write ? it->write : it->read) = true;
}

void Handler::kitty_clipboard(const osc::KittyClipboardProtocol& raw) {
  try {
    const auto meta = parse_raw(raw.metadata);
    if (!meta || !meta->type) return;
    const auto op = operation(*meta->type);
    if (!op) return;

    KittyCommand cmd(memory_);
    cmd.op = *op;
    cmd.primary = meta->loc == std::optional<std::string_view>("primary");
    cmd.id = sanitise_id(meta->id.value_or(""), memory_);
    cmd.payload = raw.payload.value_or("");
    cmd.bel = raw.terminator == osc::Terminator::bel;

    bool metadata_error = false;
    if (auto v = decode_value(meta->mime.value_or(""), kMaxType, memory_)) cmd.mime = std::move(*v);
    else metadata_error = true;
    if (auto v = decode_value(meta->pw.value_or(""), kMaxPassword, memory_)) cmd.password = std::move(*v);
    else if (v.error() != ValueError::too_long) metadata_error = true;
    if (auto v = decode_value(meta->name.value_or(""), kMaxType, memory_)) cmd.name = std::move(*v);
    else metadata_error = true;
    if (metadata_error) {
      if (kitty_write_ && (cmd.op == Op::walias || cmd.op == Op::wdata)) kitty_finish("EINVAL", cmd.bel);
      return;
    }

    switch (cmd.op) {
      case Op::read: return kitty_read(cmd);
      case Op::write: return kitty_write_open(cmd);
      case Op::wdata: return kitty_wdata(cmd);
      case Op::walias: return kitty_walias(cmd);
    }
  } catch (const std::bad_alloc&) {
    // A write that lost a command cannot be completed; its reply needs no memory.
    lib::log::warn(kScope, "error handling kitty clipboard err=error.OutOfMemory");
    if (kitty_write_) kitty_finish("EIO", raw.terminator == osc::Terminator::bel);
  }
}

// --- Reads -----------------------------------------------------------------

void Handler::kitty_read(const KittyCommand& cmd) {
  const auto text = decode_padded(cmd.payload, memory_);
  if (!text || !osc::encoding::is_valid_utf8(*text)) return;
  if (effects.clipboard_read == nullptr) return kitty_respond("read", "EPERM", cmd.id, cmd.bel);

  KittyReadState state{this, &cmd, std::pmr::vector<std::string_view>(memory_)};
  for (std::string_view token : tokens(*text, memory_)) {
    if (token == ".") state.list_types = true;
    else if (state.types.size() < kMaxReadTypes) state.types.push_back(token);
  }
  const std::string_view password = cmd.effective_password();
  bool granted = false;
  if (!state.types.empty() && !password.empty()) {
    for (const KittyClipboardGrant& g : kitty_grants_)
      if (g.password == password) granted = g.read;
  }
  ClipboardReadRequest request;
  request.types = state.types;
  request.name = cmd.name;
  request.reply_ctx = &state;
  request.reply = &Handler::kitty_read_reply;
  request.clipboard = cmd.primary ? ClipboardKind::primary : ClipboardKind::standard;
  request.list_types = state.list_types;
  request.granted = granted;
  request.password_present = !password.empty();
  effects.clipboard_read(effects.ctx, request);
  if (!state.replied) kitty_respond("read", "EPERM", cmd.id, cmd.bel);
}

void Handler::kitty_read_reply(void* ctx, const ClipboardReadResult& result) {
  auto& state = *static_cast<KittyReadState*>(ctx);
  Handler& h = *state.handler;
  const KittyCommand& cmd = *state.cmd;
  if (state.replied) {
    lib::log::warn(kScope, "clipboard read replied more than once, ignoring");
    return;
  }
  state.replied = true;
  using O = ClipboardReadResult::Outcome;
  switch (result.outcome) {
    case O::denied: return h.kitty_respond("read", "EPERM", cmd.id, cmd.bel);
    case O::unsupported: return h.kitty_respond("read", "ENOSYS", cmd.id, cmd.bel);
    case O::busy: return h.kitty_respond("read", "EBUSY", cmd.id, cmd.bel);
    case O::io_error: return h.kitty_respond("read", "EIO", cmd.id, cmd.bel);
    case O::data: break;
  }
  if (result.remember) {
    try {
      h.kitty_grant(cmd.effective_password(), false);
    } catch (const std::bad_alloc&) {
      lib::log::warn(kScope, "error recording clipboard grant err=error.OutOfMemory");
    }
  }
  if (h.effects.write_pty == nullptr) return;
  try {
    std::pmr::string out(h.memory_);
    encode_reply(out, "read", "OK", cmd.primary, cmd.id, {}, {}, cmd.bel);
    if (state.list_types) {
      std::pmr::string list(h.memory_);
      for (std::string_view type : result.available_types) {
        const std::size_t grown = list.size() + (list.empty() ? 0 : 1) + type.size();
        if (grown > kMaxTypeList) break;
        if (!list.empty()) list += ' ';
        list += type;
      }
      if (!result.available_types.empty()) list += '\n';
      encode_reply(out, "read", "DATA", false, cmd.id, ".", list, cmd.bel);
    }
    for (std::string_view type : state.types) {
      const auto item = std::find_if(result.items.begin(), result.items.end(),
                                     [&](const ClipboardItem& i) { return i.mime == type; });
      if (item == result.items.end()) continue;
      for (std::size_t at = 0; at < item->data.size(); at += kPiece)
        encode_reply(out, "read", "DATA", false, cmd.id, type, item->data.substr(at, kPiece), cmd.bel);
    }
    encode_reply(out, "read", "DONE", false, cmd.id, {}, {}, cmd.bel);
    h.effects.reply(out);
  } catch (const std::bad_alloc&) {
    lib::log::warn(kScope, "error replying to clipboard read err=error.OutOfMemory");
    h.kitty_respond("read", "EIO", cmd.id, cmd.bel);
  }
}

// --- Write transactions ----------------------------------------------------

void Handler::kitty_finish(std::string_view status, bool bel) {
  if (kitty_write_) kitty_respond("write", status, kitty_write_->id, bel);
  kitty_write_.reset();
}

void Handler::kitty_write_open(const KittyCommand& cmd) {
  kitty_write_.reset();
  if (effects.clipboard_write == nullptr) return kitty_respond("write", "ENOSYS", cmd.id, cmd.bel);
  KittyClipboardWrite& w = kitty_write_.emplace(memory_);
  w.id = cmd.id;
  w.password = cmd.password;
  w.name = cmd.name;
  w.clipboard = cmd.primary ? ClipboardKind::primary : ClipboardKind::standard;
  w.size_cap = kitty_clipboard_write_max;
}

void Handler::kitty_wdata(const KittyCommand& cmd) {
  if (!kitty_write_) return;
  if (cmd.mime.empty()) return kitty_commit(cmd.bel);
  KittyClipboardWrite& w = *kitty_write_;

  const bool continues = w.open_item && w.items[*w.open_item].mime == cmd.mime;
  if (!continues) {
    if (w.open_item) {
      if (!w.carry.empty()) return kitty_finish("EINVAL", cmd.bel);
      KittyClipboardWrite::Item& open = w.items[*w.open_item];
      open.length = w.data.size() - open.start;
      w.open_item.reset();
    }
    auto it = std::find_if(w.items.begin(), w.items.end(),
                           [&](const KittyClipboardWrite::Item& i) { return i.mime == cmd.mime; });
    if (it != w.items.end()) {
      it->start = w.data.size();
      it->length = 0;
      w.open_item = static_cast<std::size_t>(it - w.items.begin());
    } else if (w.items.size() == kMaxItems) {
      lib::log::warn("kitty_clipboard", "clipboard write has too many MIME types, ignoring mime={}",
                     std::string_view(cmd.mime));
      return;
    } else {
      w.items.emplace_back(cmd.mime, w.data.size());
      w.open_item = w.items.size() - 1;
    }
  }

  // Decode the payload as the continuation of the item's base64 text.
  std::string_view rest = cmd.payload;
  std::pmr::string bytes(memory_);
  bool padded_end = false;
  if (!w.carry.empty()) {
    while (w.carry.size() < 4 && !rest.empty()) {
      const char c = rest.front();
      if (!is_alphabet(c) && !(c == '=' && w.carry.size() >= 2)) return kitty_finish("EINVAL", cmd.bel);
      w.carry += c;
      rest.remove_prefix(1);
    }
    if (w.carry.size() == 4) {
      auto group = decode_padded(w.carry, memory_);
      if (!group) return kitty_finish("EINVAL", cmd.bel);
      if (w.carry[3] == '=') {
        if (!rest.empty()) return kitty_finish("EINVAL", cmd.bel);
        padded_end = true;
      }
      bytes += *group;
      w.carry.clear();
    }
  }
  if (!padded_end && w.carry.empty()) {
    const std::size_t whole = rest.size() / 4 * 4;
    const std::string_view groups = rest.substr(0, whole);
    const std::string_view left = rest.substr(whole);
    if (!groups.empty()) {
      auto decoded = decode_padded(groups, memory_);
      if (!decoded) return kitty_finish("EINVAL", cmd.bel);
      if (groups.back() == '=' && !left.empty()) return kitty_finish("EINVAL", cmd.bel);
      bytes += *decoded;
    }
    for (std::size_t i = 0; i < left.size(); ++i)
      if (!is_alphabet(left[i]) && !(i == 2 && left[i] == '=')) return kitty_finish("EINVAL", cmd.bel);
    w.carry.assign(left);
  }
  const std::uint64_t room = w.size_cap > w.data.size() ? w.size_cap - w.data.size() : 0;
  if (bytes.size() > room) return kitty_finish("EFBIG", cmd.bel);
  w.data += bytes;
}

void Handler::kitty_walias(const KittyCommand& cmd) {
  if (!kitty_write_) return;
  if (cmd.mime.empty()) return kitty_finish("EINVAL", cmd.bel);
  const auto text = decode_padded(cmd.payload, memory_);
  if (!text || !osc::encoding::is_valid_utf8(*text)) return kitty_finish("EINVAL", cmd.bel);
  KittyClipboardWrite& w = *kitty_write_;
  for (std::string_view token : tokens(*text, memory_)) {
    if (token.size() > kMaxType) continue;
    auto it = std::find_if(w.aliases.begin(), w.aliases.end(),
                           [&](const KittyClipboardWrite::Alias& a) { return a.type == token; });
    if (it != w.aliases.end()) {
      it->target = cmd.mime;
    } else if (w.aliases.size() == kMaxAliases) {
      lib::log::warn("kitty_clipboard", "clipboard write has too many aliases, ignoring");
      return;
    } else {
      w.aliases.emplace_back(token, cmd.mime);
    }
  }
}

void Handler::kitty_write_reply(void* ctx, const ClipboardWriteResult& result) {
  auto& state = *static_cast<KittyWriteReplyState*>(ctx);
  if (state.replied) {
    lib::log::warn(kScope, "clipboard write replied more than once, ignoring");
    return;
  }
  state.status = write_status(result.outcome);
  if (result.outcome == ClipboardWriteResult::Outcome::done && result.remember && !state.password.empty()) {
    try {
      state.handler->kitty_grant(state.password, true);
    } catch (const std::bad_alloc&) {
      lib::log::warn(kScope, "error recording clipboard grant err=error.OutOfMemory");
    }
  }
  state.replied = true;
}

void Handler::kitty_commit(bool bel) {
  KittyClipboardWrite& w = *kitty_write_;
  if (w.open_item) {
    if (!w.carry.empty()) return kitty_finish("EINVAL", bel);
    KittyClipboardWrite::Item& open = w.items[*w.open_item];
    open.length = w.data.size() - open.start;
    w.open_item.reset();
  }
  std::pmr::vector<ClipboardItem> list(memory_);
  for (const KittyClipboardWrite::Item& i : w.items)
    list.push_back({i.mime, std::string_view(w.data).substr(i.start, i.length)});
  for (const KittyClipboardWrite::Alias& a : w.aliases) {
    auto target = std::find_if(list.begin(), list.end(), [&](const ClipboardItem& i) { return i.mime == a.target; });
    if (target == list.end()) continue;
    const std::string_view data = target->data;
    auto same = std::find_if(list.begin(), list.end(), [&](const ClipboardItem& i) { return i.mime == a.type; });
    if (same != list.end()) same->data = data;
    else list.push_back({a.type, data});
  }
  if (effects.clipboard_write == nullptr) return kitty_finish("ENOSYS", bel);

  const std::string_view password = w.name.empty() ? std::string_view() : std::string_view(w.password);
  bool granted = false;
  if (!password.empty()) {
    for (const KittyClipboardGrant& g : kitty_grants_)
      if (g.password == password) granted = g.write;
  }
  KittyWriteReplyState state{this, password};
  ClipboardWriteRequest request;
  request.items = list;
  request.name = w.name;
  request.reply_ctx = &state;
  request.reply = &Handler::kitty_write_reply;
  request.clipboard = w.clipboard;
  request.granted = granted;
  request.password_present = !password.empty();
  effects.clipboard_write(effects.ctx, request);
  kitty_finish(state.status, bel);
}

}  // namespace vorlen::terminal::stream_terminal
