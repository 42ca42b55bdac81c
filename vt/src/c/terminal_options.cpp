#include "c/terminal_options.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>

#include "c/effects.hpp"
#include "c/terminal.hpp"
#include "terminal/checksum.hpp"
#include "vorlen.h"

namespace {

using vorlen::terminal::Screen;
using vorlen::terminal::Terminal;
namespace color = vorlen::terminal::color;
namespace modes = vorlen::terminal::modes;
namespace screen = vorlen::terminal::screen;
namespace style = vorlen::terminal::style;

// The grid interface's records, by layout.
struct Rgb {
  std::uint8_t r, g, b;
};
static_assert(sizeof(Rgb) == 3);

struct StyleRecord {
  std::uint64_t size;
  std::uint64_t fg_tag, fg_value;
  std::uint64_t bg_tag, bg_value;
  std::uint64_t underline_tag, underline_value;
  bool bold, italic, faint, blink, inverse, invisible, strikethrough, overline;
  std::uint32_t underline;
};
static_assert(sizeof(StyleRecord) == 72);

struct GridRefRecord {
  std::uint64_t size;
  void* node;
  std::uint16_t x;
  std::uint16_t y;
};
static_assert(sizeof(GridRefRecord) == 24);

struct SelectionRecord {
  std::uint64_t size;
  GridRefRecord start;
  GridRefRecord end;
  bool rectangle;
};
static_assert(sizeof(SelectionRecord) == 64);
static_assert(sizeof(VorlenMemoryStats) == 112);

constexpr std::size_t kMaxTempDir = 1024;
constexpr std::uint8_t kEmpty[1] = {0};

// Modes whose default a host may not change.
constexpr modes::Mode kFixedDefaults[] = {
    modes::Mode::column_132,
    modes::Mode::origin,
    modes::Mode::mouse_event_x10,
    modes::Mode::cursor_blinking,
    modes::Mode::alt_screen_legacy,
    modes::Mode::enable_left_and_right_margin,
    modes::Mode::mouse_event_normal,
    modes::Mode::mouse_event_button,
    modes::Mode::mouse_event_any,
    modes::Mode::mouse_format_utf8,
    modes::Mode::mouse_format_sgr,
    modes::Mode::mouse_format_urxvt,
    modes::Mode::mouse_format_sgr_pixels,
    modes::Mode::alt_screen,
    modes::Mode::save_cursor,
    modes::Mode::alt_screen_save_cursor_clear_enter,
    modes::Mode::synchronized_output,
    modes::Mode::report_visibility,
};

// Words of a screen's image-storage settings that the loader consults.
constexpr std::size_t kSettingAllowFile = 0;
constexpr std::size_t kSettingAllowShm = 3;

template <class T>
void put(void* out, const T& value) {
  std::memcpy(out, &value, sizeof(T));
}

template <class T>
T read(const void* value) {
  T v;
  std::memcpy(&v, value, sizeof(T));
  return v;
}

VorlenString text_of(const vorlen::terminal::terminal::StoredText& stored) {
  // Stored with a terminating NUL that readers drop.
  std::size_t n = stored.size();
  if (n > 0 && stored.back() == 0) --n;
  if (n == 0) return {kEmpty, 0};
  return {stored.data(), n};
}

std::span<const std::uint8_t> bytes_of(const VorlenString* s) {
  if (s == nullptr || s->ptr == nullptr || s->len == 0) return {};
  return {s->ptr, s->len};
}

Rgb rgb_of(color::RGB c) { return {c.r, c.g, c.b}; }

std::int32_t put_optional_rgb(void* out, const std::optional<color::RGB>& c) {
  if (!c) return VORLEN_NO_VALUE;
  put(out, rgb_of(*c));
  return VORLEN_SUCCESS;
}

void put_palette(void* out, const color::Palette& p) {
  std::array<Rgb, 256> v;
  for (std::size_t i = 0; i < 256; ++i) v[i] = rgb_of(p[i]);
  std::memcpy(out, v.data(), sizeof(v));
}

void color_fields(const style::Color& c, std::uint64_t& tag, std::uint64_t& value) {
  tag = static_cast<std::uint64_t>(c.kind);
  switch (c.kind) {
    case style::Color::Kind::none:
      value = 0;
      break;
    case style::Color::Kind::palette:
      value = c.payload[0];
      break;
    case style::Color::Kind::rgb:
      value = std::uint64_t{c.payload[0]} | (std::uint64_t{c.payload[1]} << 8) |
              (std::uint64_t{c.payload[2]} << 16);
      break;
  }
}

StyleRecord style_record(const style::Style& s) {
  using S = style::Style;
  StyleRecord r{};
  r.size = sizeof(StyleRecord);
  color_fields(s.fg_color, r.fg_tag, r.fg_value);
  color_fields(s.bg_color, r.bg_tag, r.bg_value);
  color_fields(s.underline_color, r.underline_tag, r.underline_value);
  r.bold = s.flags & S::kBold;
  r.italic = s.flags & S::kItalic;
  r.faint = s.flags & S::kFaint;
  r.blink = s.flags & S::kBlink;
  r.inverse = s.flags & S::kInverse;
  r.invisible = s.flags & S::kInvisible;
  r.strikethrough = s.flags & S::kStrikethrough;
  r.overline = s.flags & S::kOverline;
  r.underline = static_cast<std::uint32_t>(s.underline());
  return r;
}

std::optional<modes::Mode> mode_of(std::uint16_t tag) {
  return modes::mode_from_int(tag & 0x7FFF, (tag & modes::kAnsiBit) != 0);
}

bool cursor_at_prompt(const Terminal& t) {
  if (t.screens.active_key != vorlen::terminal::terminal::ScreenSet::Key::primary) return false;
  const screen::Cursor& c = t.screen().cursor;
  if (c.page_row != nullptr && c.page_row->prompt() != vorlen::terminal::page::SemanticPrompt::none) return true;
  return c.semantic_content != vorlen::terminal::page::SemanticContent::output;
}

void each_screen(Terminal& t, auto&& fn) {
  for (const auto& s : t.screens.all)
    if (s) fn(*s);
}

std::int32_t set_scrollback(Terminal& t, const void* value, bool bytes) {
  Screen& primary = t.screens.primary();
  const std::optional<std::uint64_t> limit =
      value != nullptr ? std::optional(read<std::uint64_t>(value)) : std::nullopt;
  if (bytes) {
    primary.pages.set_max_size(limit);
    primary.no_scrollback = limit == 0;
    t.max_scrollback_bytes = limit;
    if (limit == 0) {
      primary.pages.erase_history();
      primary.pages.scroll(vorlen::terminal::PageList::Scroll::to_active());
      primary.cursor_reload();
    }
  } else {
    primary.pages.set_max_rows(limit);
    t.max_scrollback_rows = limit;
  }
  return VORLEN_SUCCESS;
}

// The cursor follows its defaults: the active screen's style and DEC mode 12
// change at once (blinking unless a default of "off" was set).
void apply_cursor_defaults(Terminal& t) {
  if (!t.cursor_style_is_default) return;
  t.screen().cursor.cursor_style = t.default_cursor_style;
  t.modes.set(modes::Mode::cursor_blinking, t.default_cursor_blink.value_or(true));
}

std::int32_t set_selection(Terminal& t, const void* value) {
  Screen& s = t.screen();
  if (value == nullptr) {
    if (s.selection) s.selection->untrack(s.pages);
    s.selection.reset();
    s.dirty.selection = true;
    return VORLEN_SUCCESS;
  }
  const auto rec = read<SelectionRecord>(value);
  if (rec.size < sizeof(SelectionRecord) || rec.start.node == nullptr || rec.end.node == nullptr)
    return VORLEN_INVALID_VALUE;
  using vorlen::terminal::page_list::Node;
  using vorlen::terminal::page_list::Pin;
  // Both ends must be cells of this screen's pages.
  auto valid = [&](const GridRefRecord& r) {
    for (const Node* n = s.pages.pages.first; n != nullptr; n = n->next)
      if (n == r.node) return r.x < n->data.size.cols && r.y < n->data.size.rows;
    return false;
  };
  if (!valid(rec.start) || !valid(rec.end)) return VORLEN_INVALID_VALUE;
  const Pin start{static_cast<Node*>(rec.start.node), rec.start.y, rec.start.x};
  const Pin end{static_cast<Node*>(rec.end.node), rec.end.y, rec.end.x};
  auto tracked = vorlen::terminal::Selection::init(start, end, rec.rectangle).track(s.pages);
  if (!tracked) return VORLEN_OUT_OF_MEMORY;
  if (s.selection) s.selection->untrack(s.pages);
  s.selection = *tracked;
  s.dirty.selection = true;
  return VORLEN_SUCCESS;
}

std::int32_t get_selection(const Terminal& t, void* out) {
  const Screen& s = t.screen();
  if (!s.selection) return VORLEN_NO_VALUE;
  const auto start = s.selection->start();
  const auto end = s.selection->end();
  SelectionRecord rec{};
  rec.size = sizeof(rec);
  rec.start = {sizeof(GridRefRecord), start.node, start.x, start.y};
  rec.end = {sizeof(GridRefRecord), end.node, end.x, end.y};
  rec.rectangle = s.selection->rectangle;
  put(out, rec);
  return VORLEN_SUCCESS;
}

// Pages, pool and page bytes of one screen's page list.
void screen_stats(const Screen* s, std::uint64_t* fields) {
  if (s == nullptr) return;
  const auto& list = s->pages;
  std::uint64_t pages = 0, page_bytes = 0, compressed = 0, compressed_bytes = 0;
  for (const auto* n = list.pages.first; n != nullptr; n = n->next) {
    ++pages;
    if (n->is_compressed) {
      ++compressed;
      compressed_bytes += n->compressed_bytes.bytes.size();
      page_bytes += n->compressed_bytes.bytes.size();
    } else {
      page_bytes += n->data.memory.size();
    }
  }
  fields[0] = pages;
  fields[1] = list.page_size;
  fields[2] = page_bytes;
  fields[3] = compressed;
  fields[4] = compressed_bytes;
  fields[5] = s->kitty_images.total_bytes;
}

}  // namespace

extern "C" int32_t vorlen_terminal_set(VorlenTerminal h, int code, const void* value) {
  if (h == nullptr) return VORLEN_INVALID_VALUE;
  if (vorlen::c::effects::is_callback_option(code)) return vorlen::c::effects::set_callback(*h, code, value);
  Terminal& t = h->terminal;
  auto& handler = h->stream.handler;
  auto& opts = h->options;
  switch (code) {
    case VORLEN_TERMINAL_OPT_USERDATA:
      h->host.userdata = const_cast<void*>(value);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_OPT_TITLE:
    case VORLEN_TERMINAL_OPT_PWD: {
      const auto bytes = bytes_of(static_cast<const VorlenString*>(value));
      auto r = code == VORLEN_TERMINAL_OPT_TITLE ? t.set_title(bytes) : t.set_pwd(bytes);
      return r ? VORLEN_SUCCESS : VORLEN_OUT_OF_MEMORY;
    }
    case VORLEN_TERMINAL_OPT_FOREGROUND:
    case VORLEN_TERMINAL_OPT_BACKGROUND:
    case VORLEN_TERMINAL_OPT_CURSOR_COLOR: {
      color::DynamicRGB& d = code == VORLEN_TERMINAL_OPT_FOREGROUND   ? t.colors.foreground
                             : code == VORLEN_TERMINAL_OPT_BACKGROUND ? t.colors.background
                                                                      : t.colors.cursor;
      if (value == nullptr) {
        d.default_.reset();
      } else {
        const auto c = read<Rgb>(value);
        d.default_ = color::RGB{c.r, c.g, c.b};
      }
      t.flags.dirty.palette = true;
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_OPT_PALETTE: {
      color::Palette next = color::default_palette;
      if (value != nullptr) {
        std::array<Rgb, 256> in;
        std::memcpy(in.data(), value, sizeof(in));
        for (std::size_t i = 0; i < 256; ++i) next[i] = {in[i].r, in[i].g, in[i].b};
      }
      if (!t.colors.palette.change_default(t.alloc, next)) return VORLEN_OUT_OF_MEMORY;
      t.flags.dirty.palette = true;
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_OPT_KITTY_IMAGE_LIMIT: {
      const std::uint64_t limit = value != nullptr ? read<std::uint64_t>(value) : 0;
      each_screen(t, [&](Screen& s) { s.kitty_images.set_limit(s.alloc, limit); });
      t.kitty_image_limit = limit;
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_OPT_KITTY_ALLOW_FILE:
    case VORLEN_TERMINAL_OPT_KITTY_ALLOW_SHM: {
      if (value == nullptr) return VORLEN_SUCCESS;
      const bool on = read<bool>(value);
      const bool file = code == VORLEN_TERMINAL_OPT_KITTY_ALLOW_FILE;
      (file ? opts.kitty_allow_file : opts.kitty_allow_shm) = on;
      const std::size_t word = file ? kSettingAllowFile : kSettingAllowShm;
      each_screen(t, [&](Screen& s) { s.kitty_images.settings[word] = on; });
      t.kitty_settings[word] = on;
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_OPT_KITTY_TEMP_DIR: {
      const auto bytes = bytes_of(static_cast<const VorlenString*>(value));
      if (value == nullptr) {
        opts.kitty_temp_dir.clear();
        opts.kitty_temp_dir.shrink_to_fit();
        return VORLEN_SUCCESS;
      }
      if (bytes.size() > kMaxTempDir) return VORLEN_OUT_OF_MEMORY;
      try {
        opts.kitty_temp_dir.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      } catch (const std::bad_alloc&) {
        return VORLEN_OUT_OF_MEMORY;
      }
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_OPT_APC_MAX_BYTES:
    case VORLEN_TERMINAL_OPT_KITTY_APC_MAX_BYTES: {
      const auto limit = value != nullptr ? std::optional(read<std::uint64_t>(value)) : std::nullopt;
      opts.kitty_apc_max_bytes = limit;
      if (code == VORLEN_TERMINAL_OPT_APC_MAX_BYTES) opts.apc_max_bytes = limit;
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_OPT_SELECTION:
      return set_selection(t, value);
    case VORLEN_TERMINAL_OPT_CURSOR_STYLE: {
      const std::uint32_t idx = value != nullptr ? read<std::uint32_t>(value) : 1;
      if (idx > 3) return VORLEN_INVALID_VALUE;
      t.default_cursor_style = static_cast<screen::CursorStyle>(idx);
      apply_cursor_defaults(t);
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_OPT_CURSOR_BLINK:
      t.default_cursor_blink = value != nullptr && read<bool>(value);
      apply_cursor_defaults(t);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_OPT_GLYPH_PROTOCOL:
      if (value != nullptr) opts.glyph_protocol = read<bool>(value);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_OPT_MAX_SCROLLBACK_BYTES:
      return set_scrollback(t, value, true);
    case VORLEN_TERMINAL_OPT_MAX_SCROLLBACK_ROWS:
      return set_scrollback(t, value, false);
    case VORLEN_TERMINAL_OPT_CONTINUATION_MAX_BYTES: {
      const std::uint64_t n = value != nullptr ? read<std::uint64_t>(value) : 0;
      h->stream.set_continuation_max_bytes(static_cast<std::size_t>(n));
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_OPT_TITLE_REPORT:
      handler.options.title_report = value != nullptr && read<bool>(value);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_OPT_MODE_DEFAULT:
    case VORLEN_TERMINAL_OPT_MODE: {
      if (value == nullptr) return VORLEN_INVALID_VALUE;
      const auto rec = read<VorlenModeValue>(value);
      const auto m = mode_of(rec.tag);
      if (!m) return VORLEN_INVALID_VALUE;
      if (code == VORLEN_TERMINAL_OPT_MODE_DEFAULT) {
        if (std::find(std::begin(kFixedDefaults), std::end(kFixedDefaults), *m) != std::end(kFixedDefaults))
          return VORLEN_INVALID_VALUE;
        t.modes.default_.set(*m, rec.value);
      }
      t.modes.set(*m, rec.value);
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_OPT_UNKNOWN_SEQUENCE_MAX_BYTES: {
      const std::uint64_t n = value != nullptr ? read<std::uint64_t>(value) : 0;
      h->stream.parser.osc_parser.unknown_capture_limit = static_cast<std::size_t>(n);
      handler.unknown_apc_max_bytes = static_cast<std::size_t>(n);
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_OPT_TERMINAL_NAME: {
      const auto bytes = bytes_of(static_cast<const VorlenString*>(value));
      auto r = handler.dcs_state().set_terminal_name(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      return r ? VORLEN_SUCCESS : VORLEN_INVALID_VALUE;
    }
    case VORLEN_TERMINAL_OPT_CLIPBOARD_MAX_BYTES:
      opts.clipboard_max_bytes =
          value != nullptr ? read<std::uint64_t>(value) : vorlen::c::options::State::kDefaultClipboardMaxBytes;
      handler.kitty_clipboard_write_max = opts.clipboard_max_bytes;
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_OPT_TERMINAL_FLAG:
      t.flags.resize_keeps_rows = value == nullptr || read<bool>(value);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_OPT_CHECKSUM_REPORTS:
      handler.options.checksum_report = value != nullptr && read<bool>(value);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_OPT_CHECKSUM_DEFAULT: {
      const std::uint8_t v = value != nullptr ? read<std::uint8_t>(value) : 0;
      if (v > vorlen::terminal::checksum::kMask) return VORLEN_INVALID_VALUE;
      t.default_checksum_extension = v;
      t.flags.checksum_extension = v;
      return VORLEN_SUCCESS;
    }
    default:
      return VORLEN_INVALID_VALUE;
  }
}

extern "C" int32_t vorlen_terminal_get(VorlenTerminal h, int code, void* out) {
  if (h == nullptr || out == nullptr) return VORLEN_INVALID_VALUE;
  const Terminal& t = h->terminal;
  const Screen& s = t.screen();
  const auto& opts = h->options;
  switch (code) {
    case VORLEN_TERMINAL_DATA_COLS:
      put(out, t.cols);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_ROWS:
      put(out, t.rows);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_CURSOR_X:
      put(out, s.cursor.x);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_CURSOR_Y:
      put(out, s.cursor.y);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_CURSOR_PENDING_WRAP:
      put(out, s.cursor.pending_wrap);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_ACTIVE_SCREEN:
      put(out, static_cast<std::uint32_t>(t.screens.active_key));
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_CURSOR_VISIBLE:
      put(out, t.modes.get(modes::Mode::cursor_visible));
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_KITTY_KEYBOARD_FLAGS:
      put(out, static_cast<std::uint8_t>(s.kitty_keyboard.current() & 0x1F));
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_SCROLLBAR: {
      const auto bar = const_cast<Screen&>(s).pages.scrollbar();
      put(out, VorlenScrollbar{bar.total, bar.offset, bar.len});
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_DATA_CURSOR_PEN:
      put(out, style_record(s.cursor.style));
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_MOUSE_TRACKING:
      put(out, t.modes.get(modes::Mode::mouse_event_x10) || t.modes.get(modes::Mode::mouse_event_normal) ||
                   t.modes.get(modes::Mode::mouse_event_button) || t.modes.get(modes::Mode::mouse_event_any));
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_TITLE:
      put(out, text_of(t.title));
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_PWD:
      put(out, text_of(t.pwd));
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_TOTAL_ROWS:
      put(out, s.pages.total_rows);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_SCROLLBACK_ROWS:
      put(out, s.pages.total_rows - s.pages.rows);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_WIDTH_PX:
      put(out, t.width_px);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_HEIGHT_PX:
      put(out, t.height_px);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_FOREGROUND:
      return put_optional_rgb(out, t.colors.foreground.get());
    case VORLEN_TERMINAL_DATA_BACKGROUND:
      return put_optional_rgb(out, t.colors.background.get());
    case VORLEN_TERMINAL_DATA_CURSOR_COLOR:
      return put_optional_rgb(out, t.colors.cursor.get());
    case VORLEN_TERMINAL_DATA_PALETTE:
      put_palette(out, t.colors.palette.current());
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_FOREGROUND_DEFAULT:
      return put_optional_rgb(out, t.colors.foreground.default_);
    case VORLEN_TERMINAL_DATA_BACKGROUND_DEFAULT:
      return put_optional_rgb(out, t.colors.background.default_);
    case VORLEN_TERMINAL_DATA_CURSOR_COLOR_DEFAULT:
      return put_optional_rgb(out, t.colors.cursor.default_);
    case VORLEN_TERMINAL_DATA_PALETTE_DEFAULT:
      put_palette(out, t.colors.palette.base());
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_KITTY_IMAGE_LIMIT:
      put(out, s.kitty_images.limit);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_KITTY_ALLOW_FILE:
      put(out, s.kitty_images.settings[kSettingAllowFile] != 0);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_KITTY_TEMP_DIR: {
      VorlenString v{kEmpty, 0};
      if (!opts.kitty_temp_dir.empty())
        v = {reinterpret_cast<const std::uint8_t*>(opts.kitty_temp_dir.data()), opts.kitty_temp_dir.size()};
      put(out, v);
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_DATA_KITTY_ALLOW_SHM:
      put(out, s.kitty_images.settings[kSettingAllowShm] != 0);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_KITTY_GRAPHICS:
      put(out, static_cast<const void*>(&s.kitty_images));
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_SELECTION:
      return get_selection(t, out);
    case VORLEN_TERMINAL_DATA_VIEWPORT_AT_BOTTOM:
      put(out, s.pages.viewport == vorlen::terminal::PageList::Viewport::active);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_ACTION_FAILED:
      put(out, h->stream.action_error);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_MAX_SCROLLBACK_BYTES:
    case VORLEN_TERMINAL_DATA_MAX_SCROLLBACK_ROWS: {
      const auto& limits = t.screens.primary().pages.limits;
      const std::uint64_t v =
          code == VORLEN_TERMINAL_DATA_MAX_SCROLLBACK_BYTES ? limits.explicit_max_size : limits.explicit_max_rows;
      if (v == vorlen::terminal::PageList::kUnlimited) return VORLEN_NO_VALUE;
      put(out, v);
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_DATA_CONTINUATION_MAX_BYTES:
      put(out, static_cast<std::uint64_t>(h->stream.continuation.max_bytes()));
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_MODE: {
      auto rec = read<VorlenModeValue>(out);
      const auto m = mode_of(rec.tag);
      if (!m) return VORLEN_INVALID_VALUE;
      rec.value = t.modes.get(*m);
      put(out, rec);
      return VORLEN_SUCCESS;
    }
    case VORLEN_TERMINAL_DATA_PARSER_GROUND:
      put(out, h->stream.parser.state == vorlen::terminal::ParserState::ground &&
                   h->stream.utf8.state == vorlen::terminal::Utf8Decoder::kAccept);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_CURSOR_AT_PROMPT:
      put(out, cursor_at_prompt(t));
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_CLIPBOARD_MAX_BYTES:
      put(out, opts.clipboard_max_bytes);
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_MOUSE_SHAPE:
      put(out, static_cast<std::uint32_t>(t.mouse_shape));
      return VORLEN_SUCCESS;
    case VORLEN_TERMINAL_DATA_MEMORY_STATS: {
      const auto size = read<std::uint64_t>(out);
      if (size < sizeof(VorlenMemoryStats)) return VORLEN_INVALID_VALUE;
      VorlenMemoryStats m{};
      m.size = size;
      m.flag = true;
      std::uint64_t primary[6] = {}, alternate[6] = {};
      screen_stats(t.screens.all[0].get(), primary);
      screen_stats(t.screens.all[1].get(), alternate);
      std::memcpy(&m.primary_pages, primary, sizeof(primary));
      std::memcpy(&m.alternate_pages, alternate, sizeof(alternate));
      std::memcpy(out, &m, sizeof(m));
      return VORLEN_SUCCESS;
    }
    default:
      return VORLEN_INVALID_VALUE;
  }
}
