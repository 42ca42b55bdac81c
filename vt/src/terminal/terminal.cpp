#include "terminal/terminal.hpp"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "lib/log.hpp"

namespace vorlen::terminal {

namespace terminal {

std::string_view error_name(Error e) {
  switch (e) {
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::InvalidValue: return "InvalidValue";
    case Error::OutOfSpace: return "OutOfSpace";
    case Error::StringsOutOfMemory: return "StringsOutOfMemory";
    case Error::SetOutOfMemory: return "SetOutOfMemory";
    case Error::SetNeedsRehash: return "SetNeedsRehash";
    case Error::GraphemeMapOutOfMemory: return "GraphemeMapOutOfMemory";
    case Error::GraphemeAllocOutOfMemory: return "GraphemeAllocOutOfMemory";
  }
  return "Unknown";
}

Error from_screen(screen::Error e) {
  switch (e) {
    case screen::Error::OutOfMemory: return Error::OutOfMemory;
    case screen::Error::OutOfSpace: return Error::OutOfSpace;
    case screen::Error::StringsOutOfMemory: return Error::StringsOutOfMemory;
    case screen::Error::SetOutOfMemory: return Error::SetOutOfMemory;
    case screen::Error::SetNeedsRehash: return Error::SetNeedsRehash;
    case screen::Error::GraphemeMapOutOfMemory: return Error::GraphemeMapOutOfMemory;
    case screen::Error::GraphemeAllocOutOfMemory: return Error::GraphemeAllocOutOfMemory;
  }
  return Error::OutOfMemory;
}

std::expected<void, Error> StoredText::store(lib::allocator::Allocator a, std::span<const std::uint8_t> text) {
  if (text.empty()) {
    list_.clear();
    return {};
  }
  const std::size_t need = text.size() + 1;
  if (list_.capacity < need) {
    // Room for a longer text next time.
    const std::size_t add = need / 2 + 128;
    const std::size_t grown = need > SIZE_MAX - add ? need : need + add;
    auto fresh = a.alloc<std::uint8_t>(grown);
    if (!fresh) return std::unexpected(Error::OutOfMemory);
    list_.deinit(a);
    list_.data = fresh->data();
    list_.capacity = grown;
  }
  std::memcpy(list_.data, text.data(), text.size());
  list_.data[text.size()] = 0;
  list_.len = need;
  return {};
}

void ScreenDeleter::operator()(Screen* s) const {
  s->~Screen();
  alloc.destroy(s);
}

ScreenPtr make_screen(lib::allocator::Allocator a) {
  auto mem = a.create<Screen>();
  if (!mem) return ScreenPtr(nullptr, ScreenDeleter{a});
  return ScreenPtr(new (*mem) Screen(), ScreenDeleter{a});
}

void ScreenSet::remove(Key k) {
  auto& slot = all[static_cast<std::size_t>(k)];
  if (!slot) return;
  if (active == slot.get()) {
    active = all[0].get();
    active_key = Key::primary;
  }
  slot.reset();
  ++generations[static_cast<std::size_t>(k)];
}

void ScreenSet::replace(Key k, ScreenPtr fresh) {
  auto& slot = all[static_cast<std::size_t>(k)];
  const bool was_active = active == slot.get();
  slot = std::move(fresh);
  ++generations[static_cast<std::size_t>(k)];
  if (was_active) active = slot.get();
}

void ScreenSet::deinit() {
  active = nullptr;
  all[1].reset();
  all[0].reset();
  active_key = Key::primary;
}

}  // namespace terminal

screen::Options Terminal::screen_options() const {
  screen::Options o;
  o.max_scrollback_bytes = max_scrollback_bytes;
  o.max_scrollback_rows = max_scrollback_rows;
  o.kitty_image_limit = kitty_image_limit;
  o.kitty_settings = kitty_settings;
  o.cols = cols;
  o.rows = rows;
  o.page_alloc = page_alloc;
  return o;
}

std::expected<void, Terminal::Error> Terminal::init(void* io_, Allocator alloc_,
                                                    const terminal::Options& opts) {
  deinit();
  io = io_;
  alloc = alloc_;
  max_scrollback_bytes = opts.max_scrollback_bytes;
  max_scrollback_rows = opts.max_scrollback_rows;
  kitty_image_limit = opts.kitty_image_limit;
  kitty_settings = opts.kitty_settings;
  page_alloc = opts.page_alloc;
  rows = opts.rows;
  cols = opts.cols;

  terminal::ScreenPtr primary = terminal::make_screen(alloc);
  if (!primary) return std::unexpected(Error::OutOfMemory);
  if (auto r = primary->init(io, alloc, screen_options()); !r)
    return std::unexpected(terminal::from_screen(r.error()));

  auto colors_copy = opts.colors.clone(alloc);
  if (!colors_copy) return std::unexpected(Error::OutOfMemory);
  auto tabs = Tabstops::init(alloc, cols);
  if (!tabs) return std::unexpected(Error::OutOfMemory);

  screens.all[0] = std::move(primary);
  screens.active = screens.all[0].get();
  screens.active_key = terminal::ScreenSet::Key::primary;
  screens.generations = {0, 0};
  tabstops = std::move(*tabs);
  modes = modes::ModeState::init(opts.default_modes, opts.cursor_blink);
  flags = TerminalFlags::init(opts.checksum_extension);
  pwd.clear();
  title.clear();
  colors = std::move(*colors_copy);
  status_display = terminal::StatusDisplay::main;
  width_px = 0;
  height_px = 0;
  previous_char.reset();
  mouse_shape = terminal::kDefaultMouseShape;
  scrolling_region = {0, static_cast<std::uint16_t>(rows - 1), 0,
                      static_cast<std::uint16_t>(cols - 1)};
  cursor_style_is_default = true;
  default_cursor_style = opts.cursor_style;
  default_cursor_blink = opts.cursor_blink;
  default_checksum_extension = opts.checksum_extension & TerminalFlags::kChecksumExtensionMask;
  screens.active->cursor.cursor_style = opts.cursor_style;
  live_ = true;
  return {};
}

void Terminal::deinit() {
  if (!live_) return;
  tabstops = Tabstops();
  screens.deinit();
  colors = color::Colors();
  pwd.release(alloc);
  title.release(alloc);
  live_ = false;
}

}  // namespace vorlen::terminal

namespace vorlen::terminal {

void Terminal::full_reset() {
  screens.active = screens.all[0].get();
  screens.active_key = terminal::ScreenSet::Key::primary;
  screens.remove(terminal::ScreenSet::Key::alternate);

  // A fresh primary screen of the same size: empty pages, home cursor,
  // default charsets, no saved cursor, selection or images.
  {
    terminal::ScreenPtr fresh = terminal::make_screen(alloc);
    if (fresh && fresh->init(io, alloc, screen_options())) {
      screens.replace(terminal::ScreenSet::Key::primary, std::move(fresh));
    } else {
      lib::log::err("terminal", "full reset could not rebuild the screen, keeping it");
    }
  }

  flags.full_reset(default_checksum_extension);
  previous_char.reset();
  modes.reset();
  modes.set(modes::Mode::cursor_blinking, default_cursor_blink.value_or(true));
  tabstops.reset();
  pwd.clear();
  title.clear();
  status_display = terminal::StatusDisplay::main;
  scrolling_region = {0, static_cast<std::uint16_t>(rows - 1), 0,
                      static_cast<std::uint16_t>(cols - 1)};
  cursor_style_is_default = true;
  screens.primary().cursor.cursor_style = default_cursor_style;
  colors.full_reset();
  flags.dirty.clear = true;
}

std::expected<void, Terminal::Error> Terminal::resize_screen(Screen& s, std::uint16_t new_cols,
                                                             std::uint16_t new_rows, bool reflow,
                                                             std::uint8_t prompt_redraw) {
  auto st = s.resize_begin();
  if (!st) return std::unexpected(terminal::from_screen(st.error()));
  page_list::ResizeOptions o;
  o.cursor = page_list::ResizeOptions::Cursor{s.cursor.page_pin, s.cursor.x, s.cursor.y};
  o.cols = new_cols;
  o.rows = new_rows;
  o.reflow = reflow;
  o.resize_keeps_rows = flags.resize_keeps_rows;
  if (auto r = s.pages.resize(o); !r) {
    s.resize_abort(*st);
    return std::unexpected(r.error() == page_list::Error::OutOfMemory ? Error::OutOfMemory
                                                                       : Error::OutOfSpace);
  }
  s.resize_end(*st, prompt_redraw);
  return {};
}

std::expected<void, Terminal::Error> Terminal::resize(Allocator,
                                                      const terminal::ResizeRequest& req) {
  if (req.cols == 0 || req.rows == 0) return std::unexpected(Error::InvalidValue);
  const std::uint32_t old_w = width_px, old_h = height_px;
  const bool old_sync = modes.get(modes::Mode::synchronized_output);
  if (req.cell_size) {
    const auto sat = [](std::uint64_t v) {
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
    };
    width_px = sat(std::uint64_t{req.cols} * req.cell_size->width);
    height_px = sat(std::uint64_t{req.rows} * req.cell_size->height);
  }
  modes.set(modes::Mode::synchronized_output, false);
  if (req.cols == cols && req.rows == rows) return {};
  const auto restore = [&] {
    width_px = old_w;
    height_px = old_h;
    modes.set(modes::Mode::synchronized_output, old_sync);
  };

  std::optional<Tabstops> new_tabs;
  if (req.cols != cols) {
    auto t = Tabstops::init(alloc, req.cols);
    if (!t) {
      restore();
      return std::unexpected(Error::OutOfMemory);
    }
    new_tabs = std::move(*t);
  }

  if (auto r = resize_screen(screens.primary(), req.cols, req.rows,
                             modes.get(modes::Mode::wraparound),
                             static_cast<std::uint8_t>(flags.shell_redraws_prompt));
      !r) {
    restore();
    return r;
  }

  if (Screen* alt = screens.alternate()) {
    if (auto r = resize_screen(*alt, req.cols, req.rows, false,
                               static_cast<std::uint8_t>(ShellRedrawsPrompt::none));
        !r) {
      lib::log::warn("terminal", "alternate screen resize failed, replacing it err={}",
                     r.error());
      const bool was_active = screens.active == alt;
      const charsets::CharsetState kept = alt->charset;
      screens.remove(terminal::ScreenSet::Key::alternate);
      if (was_active) {
        screen::Options o = screen_options();
        o.cols = req.cols;
        o.rows = req.rows;
        o.max_scrollback_bytes = 0;
        o.max_scrollback_rows.reset();
        terminal::ScreenPtr fresh = terminal::make_screen(alloc);
        std::expected<void, screen::Error> ok = std::unexpected(screen::Error::OutOfMemory);
        if (fresh) ok = fresh->init(io, alloc, o);
        if (ok) {
          fresh->charset = kept;
          screens.all[1] = std::move(fresh);
          screens.active = screens.all[1].get();
          screens.active_key = terminal::ScreenSet::Key::alternate;
        } else {
          lib::log::warn("terminal",
                         "alternate screen replacement failed, falling back to primary err={}",
                         terminal::from_screen(ok.error()));
        }
      }
    }
  }

  if (new_tabs) tabstops = std::move(*new_tabs);
  flags.dirty.clear = true;
  rows = req.rows;
  cols = req.cols;
  scrolling_region = {0, static_cast<std::uint16_t>(rows - 1), 0,
                      static_cast<std::uint16_t>(cols - 1)};
  return {};
}

void Terminal::scroll_viewport(const terminal::ScrollViewport& b) {
  Screen& s = screen();
  s.kitty_images.dirty = true;
  using T = terminal::ScrollViewport::Tag;
  using S = PageList::Scroll;
  switch (b.tag) {
    case T::top: s.pages.scroll(S::to_top()); break;
    case T::bottom: s.pages.scroll(S::to_active()); break;
    case T::delta: s.pages.scroll(S::delta_rows(b.delta)); break;
    case T::row: s.pages.scroll(S::to_row(b.row)); break;
    case T::delta_prompt: s.pages.scroll(S::delta_prompts(b.delta)); break;
  }
}

}  // namespace vorlen::terminal
