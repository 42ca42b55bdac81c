#include "terminal/terminal.hpp"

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

  std::unique_ptr<Screen> primary(new (std::nothrow) Screen());
  if (!primary) return std::unexpected(Error::OutOfMemory);
  if (auto r = primary->init(io, alloc, screen_options()); !r)
    return std::unexpected(terminal::from_screen(r.error()));

  auto colors_copy = opts.colors.clone();
  if (!colors_copy) return std::unexpected(Error::OutOfMemory);
  auto tabs = Tabstops::init(cols);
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
  pwd = {};
  title = {};
  live_ = false;
}

}  // namespace vorlen::terminal
