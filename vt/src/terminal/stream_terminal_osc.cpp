// OSC actions of the terminal's stream handler: title, working folder,
// pointer shape, hyperlinks, prompt marks, notifications, progress, the OSC 52
// clipboard, program status and unrecognised sequences.
#include <array>
#include <cstring>
#include <memory_resource>
#include <string>

#include "lib/log.hpp"
#include "terminal/osc/base64_scalar.hpp"
#include "terminal/osc/encoding.hpp"
#include "terminal/osc/parsers/program_status.hpp"
#include "terminal/stream_terminal.hpp"
#include "vorlen/simd.h"

namespace vorlen::terminal::stream_terminal {
namespace {

constexpr std::string_view kScope = "stream_terminal";
namespace sp = osc::parsers::semantic_prompt;

// The exact decoded size of an OSC 52 base64 text, or nothing when its
// length and padding do not fit standard base64.
std::optional<std::size_t> osc52_decoded_size(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t pad = 0;
  if (text.ends_with("==")) {
    pad = 2;
  } else if (text.ends_with('=') || (n >= 2 && text[n - 2] == '=')) {
    pad = 1;
  }
  if (pad > 0) {
    if (n % 4 != 0) return std::nullopt;
    return n / 4 * 3 - pad;
  }
  if (n % 4 == 1) return std::nullopt;
  return n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1);
}

void ignore_write_reply(void*, const ClipboardWriteResult&) {}

}  // namespace

// --- Title and working folder ----------------------------------------------

std::expected<void, Terminal::Error> Handler::window_title(std::string_view title) {
  if (title.size() > kMaxTitle) {
    lib::log::warn(kScope, "title length {} exceeds max length {}, truncating", title.size(), kMaxTitle);
    title = osc::encoding::truncate_utf8(title, kMaxTitle);
  }
  if (auto r = terminal_->set_title(as_bytes(title)); !r) return r;
  if (effects.title_changed != nullptr) effects.title_changed(effects.ctx);
  return {};
}

std::expected<void, Terminal::Error> Handler::report_pwd(std::string_view pwd) {
  if (pwd.size() > kMaxPwd) {
    lib::log::warn(kScope, "pwd url length {} exceeds max length {}, truncating", pwd.size(), kMaxPwd);
    pwd = osc::encoding::truncate_utf8(pwd, kMaxPwd);
  }
  if (auto r = terminal_->set_pwd(as_bytes(pwd)); !r) return r;
  if (effects.pwd_changed != nullptr) effects.pwd_changed(effects.ctx);
  return {};
}

void Handler::mouse_shape(mouse::Shape shape) { terminal_->mouse_shape = static_cast<terminal::MouseShape>(shape); }

// --- Hyperlinks ------------------------------------------------------------

std::expected<void, screen::Error> Handler::start_hyperlink(const osc::HyperlinkOpen& cmd) {
  return terminal_->screen().start_hyperlink(cmd.uri, cmd.id);
}

void Handler::end_hyperlink() { terminal_->screen().end_hyperlink(); }

// --- Prompt marks ----------------------------------------------------------

std::expected<void, Terminal::Error> Handler::semantic_prompt(const osc::SemanticPrompt& cmd) {
  if (auto r = terminal_->semantic_prompt(cmd); !r) return r;
  if (effects.semantic_prompt == nullptr) return {};

  // Only the command line of a C mark needs the buffer.
  std::span<char> buffer;
  bool allocated = false;
  if (cmd.action == sp::Action::C && !cmd.options.empty()) {
    if (auto b = terminal_->alloc.alloc<char>(cmd.options.size())) {
      buffer = *b;
      allocated = true;
    } else {
      lib::log::warn(kScope, "error allocating semantic prompt command line err={}", b.error());
    }
  }
  sp::Command effective = cmd;
  if (cmd.action == sp::Action::C && !allocated) effective.options = {};
  const std::optional<sp::Report> report = sp::report(effective, buffer);
  if (report) {
    SemanticPromptEvent event;
    event.kind = static_cast<std::uint64_t>(report->mark);
    switch (report->mark) {
      case sp::Report::Mark::prompt_start:
        event.value = static_cast<std::uint32_t>(report->prompt_kind.value_or(sp::PromptKind::initial));
        break;
      case sp::Report::Mark::input_start:
        break;
      case sp::Report::Mark::output_start:
        event.first = report->command_line;
        break;
      case sp::Report::Mark::command_end:
        if (report->exit_code) event.value = static_cast<std::uint32_t>(*report->exit_code);
        event.second = report->err;
        break;
    }
    effects.semantic_prompt(effects.ctx, event);
  }
  if (allocated) terminal_->alloc.free(buffer);
  return {};
}

// --- Notifications and progress ---------------------------------------------

void Handler::desktop_notification(const osc::DesktopNotification& cmd) {
  if (effects.desktop_notification != nullptr) effects.desktop_notification(effects.ctx, cmd.title, cmd.body);
}

void Handler::progress_report(const osc::ProgressReport& cmd) {
  if (effects.progress_report != nullptr) effects.progress_report(effects.ctx, cmd);
}

// --- Program status --------------------------------------------------------

void Handler::program_status(const osc::ProgramStatus& cmd) {
  if (effects.program_status == nullptr) return;
  if (const auto* report = std::get_if<osc::ProgramStatus::Report>(&cmd.value)) {
    effects.program_status(effects.ctx, *report);
    return;
  }
  const auto& query = std::get<osc::ProgramStatus::Query>(cmd.value);
  effects.reply(osc::parsers::program_status::query_reply(query.terminator));
}

// --- Unrecognised OSC strings ----------------------------------------------

void Handler::unknown_sequence(const osc::UnknownSequence& cmd) {
  if (effects.unknown_sequence == nullptr) return;
  UnknownSequenceEvent event;
  event.kind = UnknownSequenceEvent::Kind::osc;
  event.truncated = cmd.truncated;
  event.bytes = as_bytes(cmd.text);
  event.bel_terminated = cmd.terminator == osc::Terminator::bel;
  effects.unknown_sequence(effects.ctx, event);
}

// --- OSC 52 clipboard ------------------------------------------------------

struct Handler::ClipboardReadState {
  Handler* handler;
  ClipboardKind kind;
  osc::Terminator terminator;
  bool replied = false;

  // Sends ESC ] 52 ; letter ; base64 terminator in one write.
  void respond(std::string_view data) const {
    std::pmr::string out(handler->memory_);
    out.reserve(8 + (data.size() + 2) / 3 * 4);
    out += "\x1b]52;";
    out += kind == ClipboardKind::selection ? 's' : kind == ClipboardKind::primary ? 'p' : 'c';
    out += ';';
    osc::base64_scalar::encode(data, out);
    out += osc::terminator_bytes(terminator);
    handler->effects.reply(out);
  }
};

void Handler::clipboard_read_reply(void* ctx, const ClipboardReadResult& result) {
  auto& state = *static_cast<ClipboardReadState*>(ctx);
  if (state.replied) {
    lib::log::warn(kScope, "clipboard read replied more than once, ignoring");
    return;
  }
  std::string_view answer;
  if (result.outcome == ClipboardReadResult::Outcome::data) {
    for (const ClipboardItem& item : result.items) {
      if (is_text_mime(item.mime)) {
        answer = item.data;
        break;
      }
    }
  }
  try {
    state.respond(answer);
  } catch (const std::bad_alloc&) {
    lib::log::warn(kScope, "error replying to clipboard read err=error.OutOfMemory");
    return;
  }
  state.replied = true;
}

void Handler::clipboard_read(ClipboardKind kind, osc::Terminator terminator) {
  if (effects.clipboard_read == nullptr) return;
  ClipboardReadState state{this, kind, terminator};
  static constexpr std::array<std::string_view, 1> kTypes = {"text/plain"};
  ClipboardReadRequest request;
  request.types = kTypes;
  request.reply_ctx = &state;
  request.reply = &Handler::clipboard_read_reply;
  request.clipboard = kind;
  effects.clipboard_read(effects.ctx, request);
  if (state.replied) return;
  try {
    state.respond({});
  } catch (const std::bad_alloc&) {
    lib::log::warn(kScope, "error replying to clipboard read err=error.OutOfMemory");
  }
}

void Handler::clipboard_operation(const osc::ClipboardOperation& cmd) {
  const ClipboardKind kind = clipboard_kind_from_selector(cmd.selector);
  if (cmd.data == "?") return clipboard_read(kind, cmd.terminator);
  if (effects.clipboard_write == nullptr) return;

  ClipboardWriteRequest request;
  request.reply = &ignore_write_reply;
  request.clipboard = kind;
  if (cmd.data.empty()) {
    effects.clipboard_write(effects.ctx, request);
    return;
  }

  const auto* in = reinterpret_cast<const std::uint8_t*>(cmd.data.data());
  const std::optional<std::size_t> size = osc52_decoded_size(cmd.data);
  auto buffer = terminal_->alloc.alloc<std::uint8_t>(vorlen_simd_base64_max_length(in, cmd.data.size()));
  if (!buffer) {
    lib::log::warn(kScope, "error handling clipboard operation err={}", buffer.error());
    return;
  }
  const std::size_t written = size && buffer->size() >= *size
                                  ? vorlen_simd_base64_decode(in, cmd.data.size(), buffer->data())
                                  : static_cast<std::size_t>(-1);
  if (!size || written != *size) {
    lib::log::warn(kScope, "OSC 52 clipboard write is not valid base64, ignoring");
    terminal_->alloc.free(*buffer);
    return;
  }
  const ClipboardItem item{"text/plain", {reinterpret_cast<const char*>(buffer->data()), written}};
  request.items = {&item, 1};
  effects.clipboard_write(effects.ctx, request);
  terminal_->alloc.free(*buffer);
}

}  // namespace vorlen::terminal::stream_terminal
