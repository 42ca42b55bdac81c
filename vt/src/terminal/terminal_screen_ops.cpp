// Cursor saving, screen switching, title, working folder and prompt marks.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "lib/log.hpp"
#include "terminal/osc/parsers/semantic_prompt.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal {

namespace {

using ScreenKey = terminal::ScreenSet::Key;
namespace sp = osc::parsers::semantic_prompt;

void log_warning(std::string_view msg, std::string_view err) {
  lib::log::warn("terminal", "{}{}", msg, err);
}

// The value of the first ";"-separated item keyed exactly `key` (split at
// its first "=") whose value is one of `accepted`; any value when `accepted`
// is empty.
std::optional<std::string_view> first_option_of(std::string_view options, std::string_view key,
                                                std::initializer_list<std::string_view> accepted) {
  while (true) {
    const std::size_t semi = options.find(';');
    const std::string_view item = options.substr(0, semi);
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos && item.substr(0, eq) == key) {
      const std::string_view value = item.substr(eq + 1);
      if (accepted.size() == 0) return value;
      for (std::string_view a : accepted)
        if (value == a) return value;
    }
    if (semi == std::string_view::npos) return std::nullopt;
    options.remove_prefix(semi + 1);
  }
}

}  // namespace

void Terminal::save_cursor() {
  Screen& s = screen();
  s.saved_cursor = screen::SavedCursor{
      .x = s.cursor.x,
      .y = s.cursor.y,
      .style = s.cursor.style,
      .protected_ = s.cursor.protected_,
      .pending_wrap = s.cursor.pending_wrap,
      .origin = modes.get(modes::Mode::origin),
      .charset = s.charset,
  };
}

void Terminal::restore_cursor() {
  Screen& s = screen();
  const screen::SavedCursor saved = s.saved_cursor.value_or(screen::SavedCursor{});

  s.cursor.style = saved.style;
  if (auto r = s.manual_style_update(); !r) {
    log_warning("restoreCursor error updating style err=", screen::error_name(r.error()));
    s.cursor.style = style::Style{};
    (void)s.manual_style_update();
  }
  s.charset = saved.charset;
  modes.set(modes::Mode::origin, saved.origin);
  s.cursor.protected_ = saved.protected_;

  const auto x = static_cast<std::uint16_t>(std::min<unsigned>(saved.x, cols - 1u));
  const auto y = static_cast<std::uint16_t>(std::min<unsigned>(saved.y, rows - 1u));
  s.cursor_absolute(x, y);
  s.cursor.pending_wrap = saved.pending_wrap;
}

void Terminal::copy_cursor_from(Screen& prev, Screen& next) {
  const screen::Cursor before = next.cursor;
  next.cursor.style = prev.cursor.style;
  next.cursor.cursor_style = prev.cursor.cursor_style;
  next.cursor.pending_wrap = prev.cursor.pending_wrap;
  next.cursor.protected_ = prev.cursor.protected_;
  next.cursor.semantic_content = prev.cursor.semantic_content;
  next.cursor.single_line_input = prev.cursor.single_line_input;
  if (auto r = next.manual_style_update(); !r) {
    next.cursor = before;
    log_warning("cursor copy failed entering alt screen err=", screen::error_name(r.error()));
    return;
  }
  const bool wrap = next.cursor.pending_wrap;
  next.cursor_absolute(prev.cursor.x, prev.cursor.y);
  next.cursor.pending_wrap = wrap;
}

std::expected<void, terminal::Error> Terminal::switch_screen_mode(ScreenModeKind kind,
                                                                  bool enabled) {
  if (kind == ScreenModeKind::mode_1049 && enabled) save_cursor();
  if (kind == ScreenModeKind::mode_1047 && !enabled && screens.active_key == ScreenKey::alternate)
    erase_display(EraseDisplay::complete, false);

  const ScreenKey target = enabled ? ScreenKey::alternate : ScreenKey::primary;
  if (target == screens.active_key) {
    if (kind == ScreenModeKind::mode_1049) {
      if (enabled)
        erase_display(EraseDisplay::complete, false);
      else
        restore_cursor();
    }
    return {};
  }

  Screen& prev = screen();
  prev.end_hyperlink();

  if (screens.get(target) == nullptr) {
    terminal::ScreenPtr fresh = terminal::make_screen(alloc);
    if (!fresh) return std::unexpected(Error::OutOfMemory);
    screen::Options o = screen_options();
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback_bytes = 0;
    o.max_scrollback_rows = std::nullopt;
    o.kitty_image_limit = screens.primary().kitty_images.limit;
    if (auto r = fresh->init(prev.io, prev.alloc, o); !r)
      return std::unexpected(terminal::from_screen(r.error()));
    screens.all[static_cast<std::size_t>(target)] = std::move(fresh);
  }

  Screen& next = *screens.get(target);
  next.charset = prev.charset;
  if (next.selection) {
    next.selection->untrack(next.pages);
    next.selection.reset();
    next.dirty.selection = true;
  }
  next.kitty_images.dirty = true;
  flags.dirty.clear = true;
  screens.active_key = target;
  screens.active = &next;

  if (kind == ScreenModeKind::mode_1049) {
    if (enabled) {
      erase_display(EraseDisplay::complete, false);
      copy_cursor_from(prev, next);
    } else {
      restore_cursor();
    }
    return {};
  }
  copy_cursor_from(prev, next);
  return {};
}

std::expected<void, terminal::Error> Terminal::set_title(std::span<const std::uint8_t> bytes) {
  return title.store(alloc, bytes);
}

std::expected<void, terminal::Error> Terminal::set_pwd(std::span<const std::uint8_t> bytes) {
  return pwd.store(alloc, bytes);
}

std::expected<void, terminal::Error> Terminal::semantic_prompt(
    const osc::parsers::semantic_prompt::Command& cmd) {
  Screen& s = screen();
  const auto prompt_start = [&] {
    s.prompt_click.prompt_seen = true;
    s.cursor.semantic_content = page::SemanticContent::prompt;
    s.cursor.single_line_input = false;
    const auto k = cmd.read_option();
    const bool cont = k == sp::PromptKind::continuation || k == sp::PromptKind::secondary;
    s.cursor.page_row->set_prompt(cont ? page::SemanticPrompt::prompt_continuation
                                       : page::SemanticPrompt::prompt);
  };
  const auto fresh_line = [&]() -> std::expected<void, Error> {
    const std::uint16_t left = scrolling_region.left;
    const std::uint16_t start = s.cursor.x < left ? 0 : left;
    if (s.cursor.x == start) return {};
    s.cursor.pending_wrap = false;
    const bool to_left = modes.get(modes::Mode::origin) || s.cursor.x >= left;
    s.cursor_horizontal_absolute(to_left ? left : 0);
    return index();
  };

  switch (cmd.action) {
    case sp::Action::L:
      return fresh_line();
    case sp::Action::A:
    case sp::Action::N: {
      if (auto r = fresh_line(); !r) return r;
      // fresh_line may have moved to another row.
      prompt_start();
      if (auto v = first_option_of(cmd.options, "redraw", {}); v && (*v == "1" || *v == "0" || *v == "last")) {
        flags.shell_redraws_prompt = *v == "1"   ? ShellRedrawsPrompt::full
                                     : *v == "0" ? ShellRedrawsPrompt::none
                                                 : ShellRedrawsPrompt::last_line;
      }
      if (auto v = first_option_of(cmd.options, "click_events", {"1", "2"})) {
        s.prompt_click.click = screen::PromptState::Click::click_events;
        s.prompt_click.value = *v == "1" ? 0 : 1;
        return {};
      }
      if (auto v = first_option_of(cmd.options, "cl", {"line", "m", "v", "w"})) {
        s.prompt_click.click = screen::PromptState::Click::cl;
        s.prompt_click.value = *v == "line" ? 0 : *v == "m" ? 1 : *v == "v" ? 2 : 3;
      }
      return {};
    }
    case sp::Action::P:
      prompt_start();
      return {};
    case sp::Action::B:
      s.cursor.semantic_content = page::SemanticContent::input;
      s.cursor.single_line_input = false;
      return {};
    case sp::Action::I:
      s.cursor.semantic_content = page::SemanticContent::input;
      s.cursor.single_line_input = true;
      return {};
    case sp::Action::C:
      s.cursor.semantic_content = page::SemanticContent::output;
      s.cursor.single_line_input = false;
      if (s.cursor.x == 0 && s.cursor.page_row->prompt() != page::SemanticPrompt::none)
        s.cursor.page_row->set_prompt(page::SemanticPrompt::none);
      return {};
    case sp::Action::D:
      s.cursor.semantic_content = page::SemanticContent::output;
      s.cursor.single_line_input = false;
      return {};
  }
  return {};
}

}  // namespace vorlen::terminal
