// What the stream handler asks of its host: replies to the program, events
// and questions only the host can answer. Every entry is a plain function
// taking the host's context first; a null entry means the host has no such
// feature and the handler does what it does without one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::stream_terminal {

// The text area as the host knows it.
struct SizeInfo {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
};

enum class ColorScheme : std::uint8_t { light, dark };

// Values for the device-attributes replies. `features` stays valid until the
// next device-attributes request.
struct DeviceAttributes {
  static constexpr std::uint16_t kDefaultFeatures[] = {22};
  std::uint16_t conformance_level = 62;
  std::span<const std::uint16_t> features = kDefaultFeatures;
  std::uint16_t terminal_type = 1;
  std::uint16_t version = 0;
  std::uint16_t cartridge = 0;
  std::uint32_t unit_id = 0;
};

// A prompt mark as reported to the host: 1 prompt (value: its kind option),
// 2 a mark without payload, 3 the command line (first: the decoded text),
// 4 end of command (value: exit code, second: its "err" option).
struct SemanticPromptEvent {
  std::uint64_t kind = 0;
  std::optional<std::uint32_t> value;
  std::string_view first;
  std::string_view second;
};

// A sequence no parser claimed: an APC (kind apc) or an OSC whose number is
// not recognised (kind osc, with its terminator).
struct UnknownSequenceEvent {
  enum class Kind : std::uint32_t { apc = 0, osc = 1 };
  Kind kind = Kind::apc;
  bool truncated = false;
  std::span<const std::uint8_t> bytes;
  bool bel_terminated = false;
};

// A program's request to resize the text area in cells; 0 where it gave none.
struct ResizeWindowRequest {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
};

// Clipboard transfers; defined with the clipboard handling.
struct ClipboardWriteRequest;
struct ClipboardReadRequest;

struct Effects {
  void* ctx = nullptr;

  void (*write_pty)(void* ctx, std::span<const std::uint8_t> bytes) = nullptr;
  void (*bell)(void* ctx) = nullptr;
  // Empty: no answer.
  std::string_view (*enquiry)(void* ctx) = nullptr;
  // Empty: the built-in name.
  std::string_view (*xtversion)(void* ctx) = nullptr;
  void (*title_changed)(void* ctx) = nullptr;
  void (*pwd_changed)(void* ctx) = nullptr;
  // nullopt: the report is not answered.
  std::optional<SizeInfo> (*size)(void* ctx) = nullptr;
  std::optional<ColorScheme> (*color_scheme)(void* ctx) = nullptr;
  // nullopt: the defaults.
  std::optional<DeviceAttributes> (*device_attributes)(void* ctx) = nullptr;
  void (*desktop_notification)(void* ctx, std::string_view title, std::string_view body) = nullptr;
  void (*progress_report)(void* ctx, const osc::ProgressReport& report) = nullptr;
  void (*render_hold)(void* ctx, bool hold) = nullptr;
  void (*semantic_prompt)(void* ctx, const SemanticPromptEvent& event) = nullptr;
  void (*reset)(void* ctx) = nullptr;
  void (*resize_window)(void* ctx, const ResizeWindowRequest& request) = nullptr;

  // Features a host switches on by registering them.
  void (*program_status)(void* ctx, const osc::ProgramStatus::Report& report) = nullptr;
  void (*clipboard_write)(void* ctx, const ClipboardWriteRequest& request) = nullptr;
  void (*clipboard_read)(void* ctx, const ClipboardReadRequest& request) = nullptr;
  void (*unknown_sequence)(void* ctx, const UnknownSequenceEvent& event) = nullptr;

  // Sends bytes to the program when the host takes them.
  void reply(std::span<const std::uint8_t> bytes) const {
    if (write_pty != nullptr && !bytes.empty()) write_pty(ctx, bytes);
  }
  void reply(std::string_view text) const {
    reply(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
};

}  // namespace vorlen::terminal::stream_terminal
