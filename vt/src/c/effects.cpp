#include "c/effects.hpp"

#include <algorithm>
#include <cstddef>

#include "c/clipboard.hpp"
#include "c/terminal.hpp"
#include "terminal/osc/parsers/program_status.hpp"
#include "vorlen.h"

namespace vorlen::c::effects {

namespace {

namespace st = terminal::stream_terminal;
namespace ps = terminal::osc::parsers::program_status;

static_assert(sizeof(VorlenProgressReport) == 16);
static_assert(sizeof(VorlenSemanticPrompt) == 56);
static_assert(sizeof(VorlenNotification) == 40);
static_assert(sizeof(VorlenSize) == 12);
static_assert(offsetof(VorlenDeviceAttributes, feature_count) == 136);
static_assert(sizeof(VorlenResizeWindow) == 16 && offsetof(VorlenResizeWindow, value) == 8);
static_assert(sizeof(VorlenProgramStatus) == 88);
static_assert(offsetof(VorlenUnknownSequence, truncated) == 8);

VorlenTerminalImpl& impl(void* ctx) { return *static_cast<VorlenTerminalImpl*>(ctx); }

constexpr std::uint8_t kEmpty[1] = {0};

// Absent texts reach the host empty, never null.
VorlenString text(std::string_view s) {
  if (s.empty()) return {kEmpty, 0};
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
VorlenString text(std::span<const std::uint8_t> s) {
  if (s.empty()) return {kEmpty, 0};
  return {s.data(), s.size()};
}
std::string_view view(VorlenString s) {
  if (s.ptr == nullptr || s.len == 0) return {};
  return {reinterpret_cast<const char*>(s.ptr), s.len};
}

void write_pty(void* ctx, std::span<const std::uint8_t> bytes) {
  VorlenTerminalImpl& t = impl(ctx);
  if (t.host.write_pty != nullptr) t.host.write_pty(&t, t.host.userdata, bytes.data(), bytes.size());
}

template <VorlenNotifyFn Host::*slot>
void notify(void* ctx) {
  VorlenTerminalImpl& t = impl(ctx);
  if (VorlenNotifyFn fn = t.host.*slot) fn(&t, t.host.userdata);
}

template <VorlenTextFn Host::*slot>
std::string_view text_query(void* ctx) {
  VorlenTerminalImpl& t = impl(ctx);
  VorlenTextFn fn = t.host.*slot;
  if (fn == nullptr) return {};
  return view(fn(&t, t.host.userdata));
}

std::optional<st::SizeInfo> size(void* ctx) {
  VorlenTerminalImpl& t = impl(ctx);
  if (t.host.size == nullptr) return std::nullopt;
  VorlenSize s{};
  if (!t.host.size(&t, t.host.userdata, &s)) return std::nullopt;
  return st::SizeInfo{s.rows, s.cols, s.width_px, s.height_px};
}

std::optional<st::ColorScheme> color_scheme(void* ctx) {
  VorlenTerminalImpl& t = impl(ctx);
  if (t.host.color_scheme == nullptr) return std::nullopt;
  std::uint32_t scheme = 0;
  if (!t.host.color_scheme(&t, t.host.userdata, &scheme)) return std::nullopt;
  return scheme == 1 ? st::ColorScheme::dark : st::ColorScheme::light;
}

std::optional<st::DeviceAttributes> device_attributes(void* ctx) {
  VorlenTerminalImpl& t = impl(ctx);
  if (t.host.device_attributes == nullptr) return std::nullopt;
  VorlenDeviceAttributes da{};
  if (!t.host.device_attributes(&t, t.host.userdata, &da)) return std::nullopt;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(da.feature_count, 64));
  std::copy_n(da.features, n, t.host.da_features.begin());
  st::DeviceAttributes out;
  out.conformance_level = da.conformance_level;
  out.features = std::span<const std::uint16_t>(t.host.da_features.data(), n);
  out.terminal_type = da.terminal_type;
  out.version = da.version;
  out.cartridge = da.cartridge;
  out.unit_id = da.unit_id;
  return out;
}

void desktop_notification(void* ctx, std::string_view title, std::string_view body) {
  VorlenTerminalImpl& t = impl(ctx);
  if (t.host.desktop_notification == nullptr) return;
  const VorlenNotification n{sizeof(VorlenNotification), text(title), text(body)};
  t.host.desktop_notification(&t, t.host.userdata, &n);
}

void progress_report(void* ctx, const terminal::osc::ProgressReport& p) {
  VorlenTerminalImpl& t = impl(ctx);
  if (t.host.progress_report == nullptr) return;
  VorlenProgressReport r{};
  r.size = sizeof(r);
  r.state = static_cast<std::uint32_t>(p.state);
  r.progress = p.progress.value_or(255);
  t.host.progress_report(&t, t.host.userdata, &r);
}

void render_hold(void* ctx, bool hold) {
  VorlenTerminalImpl& t = impl(ctx);
  if (t.host.render_hold != nullptr) t.host.render_hold(&t, t.host.userdata, hold);
}

void semantic_prompt(void* ctx, const st::SemanticPromptEvent& e) {
  VorlenTerminalImpl& t = impl(ctx);
  if (t.host.semantic_prompt == nullptr) return;
  VorlenSemanticPrompt r{};
  r.size = sizeof(r);
  r.kind = e.kind;
  r.has_value = e.value.has_value();
  r.value = e.value.value_or(0);
  r.first = text(e.first);
  r.second = text(e.second);
  t.host.semantic_prompt(&t, t.host.userdata, &r);
}

void resize_window(void* ctx, const st::ResizeWindowRequest& req) {
  VorlenTerminalImpl& t = impl(ctx);
  if (t.host.resize_window == nullptr) return;
  VorlenResizeWindow r{};
  r.kind = 0;
  r.value = std::uint32_t{req.rows} | (std::uint32_t{req.cols} << 16);
  t.host.resize_window(&t, t.host.userdata, &r);
}

void program_status(void* ctx, const terminal::osc::ProgramStatus::Report& report) {
  VorlenTerminalImpl& t = impl(ctx);
  if (t.host.program_status == nullptr) return;
  std::array<char, ps::max_title_decoded> title_buf;
  std::array<char, ps::max_decoded> msg_buf;
  const ps::HostRecord h = ps::host_record(report.payload, report.state, title_buf, msg_buf);
  VorlenProgramStatus r{};
  r.size = sizeof(r);
  r.state = h.state;
  r.kind = h.kind;
  r.progress = h.progress;
  r.id = text(h.id);
  r.app = text(h.app);
  r.title = text(h.title);
  r.msg = text(h.msg);
  t.host.program_status(&t, t.host.userdata, &r);
}

void unknown_sequence(void* ctx, const st::UnknownSequenceEvent& e) {
  VorlenTerminalImpl& t = impl(ctx);
  if (t.host.unknown_sequence == nullptr) return;
  VorlenUnknownSequence r{};
  r.kind = static_cast<std::uint32_t>(e.kind);
  r.truncated = e.truncated;
  r.bytes = text(e.bytes);
  r.terminator = e.kind == st::UnknownSequenceEvent::Kind::osc && e.bel_terminated ? 1 : 0;
  t.host.unknown_sequence(&t, t.host.userdata, &r);
}

// Stores the host function in its slot and points the effect at the
// trampoline while one is registered.
template <class Fn, class Effect>
std::int32_t bind(VorlenTerminalImpl& t, Fn Host::*slot, const void* fn, Effect st::Effects::*effect,
                  Effect trampoline) {
  t.host.*slot = reinterpret_cast<Fn>(const_cast<void*>(fn));
  st::Effects& fx = t.stream.handler.effects;
  fx.ctx = &t;
  fx.*effect = fn != nullptr ? trampoline : nullptr;
  return VORLEN_SUCCESS;
}

}  // namespace

bool is_callback_option(int code) {
  switch (code) {
    case VORLEN_TERMINAL_OPT_WRITE_PTY:
    case VORLEN_TERMINAL_OPT_BELL:
    case VORLEN_TERMINAL_OPT_ENQUIRY:
    case VORLEN_TERMINAL_OPT_XTVERSION:
    case VORLEN_TERMINAL_OPT_TITLE_CHANGED:
    case VORLEN_TERMINAL_OPT_SIZE:
    case VORLEN_TERMINAL_OPT_COLOR_SCHEME:
    case VORLEN_TERMINAL_OPT_DEVICE_ATTRIBUTES:
    case VORLEN_TERMINAL_OPT_PWD_CHANGED:
    case VORLEN_TERMINAL_OPT_CLIPBOARD_WRITE:
    case VORLEN_TERMINAL_OPT_DESKTOP_NOTIFICATION:
    case VORLEN_TERMINAL_OPT_PROGRESS_REPORT:
    case VORLEN_TERMINAL_OPT_UNKNOWN_SEQUENCE:
    case VORLEN_TERMINAL_OPT_CLIPBOARD_READ:
    case VORLEN_TERMINAL_OPT_RENDER_HOLD:
    case VORLEN_TERMINAL_OPT_SEMANTIC_PROMPT:
    case VORLEN_TERMINAL_OPT_RESET:
    case VORLEN_TERMINAL_OPT_PROGRAM_STATUS:
    case VORLEN_TERMINAL_OPT_RESIZE_WINDOW:
      return true;
    default:
      return false;
  }
}

std::int32_t set_callback(VorlenTerminalImpl& t, int code, const void* fn) {
  using E = st::Effects;
  switch (code) {
    case VORLEN_TERMINAL_OPT_WRITE_PTY:
      return bind(t, &Host::write_pty, fn, &E::write_pty, &write_pty);
    case VORLEN_TERMINAL_OPT_BELL:
      return bind(t, &Host::bell, fn, &E::bell, &notify<&Host::bell>);
    case VORLEN_TERMINAL_OPT_ENQUIRY:
      return bind(t, &Host::enquiry, fn, &E::enquiry, &text_query<&Host::enquiry>);
    case VORLEN_TERMINAL_OPT_XTVERSION:
      return bind(t, &Host::xtversion, fn, &E::xtversion, &text_query<&Host::xtversion>);
    case VORLEN_TERMINAL_OPT_TITLE_CHANGED:
      return bind(t, &Host::title_changed, fn, &E::title_changed, &notify<&Host::title_changed>);
    case VORLEN_TERMINAL_OPT_SIZE:
      return bind(t, &Host::size, fn, &E::size, &size);
    case VORLEN_TERMINAL_OPT_COLOR_SCHEME:
      return bind(t, &Host::color_scheme, fn, &E::color_scheme, &color_scheme);
    case VORLEN_TERMINAL_OPT_DEVICE_ATTRIBUTES:
      return bind(t, &Host::device_attributes, fn, &E::device_attributes, &device_attributes);
    case VORLEN_TERMINAL_OPT_PWD_CHANGED:
      return bind(t, &Host::pwd_changed, fn, &E::pwd_changed, &notify<&Host::pwd_changed>);
    case VORLEN_TERMINAL_OPT_DESKTOP_NOTIFICATION:
      return bind(t, &Host::desktop_notification, fn, &E::desktop_notification, &desktop_notification);
    case VORLEN_TERMINAL_OPT_PROGRESS_REPORT:
      return bind(t, &Host::progress_report, fn, &E::progress_report, &progress_report);
    case VORLEN_TERMINAL_OPT_UNKNOWN_SEQUENCE:
      return bind(t, &Host::unknown_sequence, fn, &E::unknown_sequence, &unknown_sequence);
    case VORLEN_TERMINAL_OPT_RENDER_HOLD:
      return bind(t, &Host::render_hold, fn, &E::render_hold, &render_hold);
    case VORLEN_TERMINAL_OPT_SEMANTIC_PROMPT:
      return bind(t, &Host::semantic_prompt, fn, &E::semantic_prompt, &semantic_prompt);
    case VORLEN_TERMINAL_OPT_RESET:
      return bind(t, &Host::reset, fn, &E::reset, &notify<&Host::reset>);
    case VORLEN_TERMINAL_OPT_PROGRAM_STATUS:
      return bind(t, &Host::program_status, fn, &E::program_status, &program_status);
    case VORLEN_TERMINAL_OPT_RESIZE_WINDOW:
      return bind(t, &Host::resize_window, fn, &E::resize_window, &resize_window);
    case VORLEN_TERMINAL_OPT_CLIPBOARD_WRITE:
    case VORLEN_TERMINAL_OPT_CLIPBOARD_READ:
      t.stream.handler.effects.ctx = &t;
      return clipboard::set_callback(t, code, fn);
    default:
      return VORLEN_INVALID_VALUE;
  }
}

}  // namespace vorlen::c::effects
