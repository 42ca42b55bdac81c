// Host functions of a C terminal handle and the trampolines that carry the
// stream handler's effects to them.
#pragma once

#include <array>
#include <cstdint>

#include "vorlen/effects.h"

struct VorlenTerminalImpl;

namespace vorlen::c::effects {

// One slot per host function, all null at creation.
struct Host {
  void* userdata = nullptr;
  VorlenWritePtyFn write_pty = nullptr;
  VorlenNotifyFn bell = nullptr;
  VorlenTextFn enquiry = nullptr;
  VorlenTextFn xtversion = nullptr;
  VorlenNotifyFn title_changed = nullptr;
  VorlenSizeFn size = nullptr;
  VorlenColorSchemeFn color_scheme = nullptr;
  VorlenDeviceAttributesFn device_attributes = nullptr;
  VorlenNotifyFn pwd_changed = nullptr;
  VorlenNotificationFn desktop_notification = nullptr;
  VorlenProgressReportFn progress_report = nullptr;
  VorlenUnknownSequenceFn unknown_sequence = nullptr;
  VorlenRenderHoldFn render_hold = nullptr;
  VorlenSemanticPromptFn semantic_prompt = nullptr;
  VorlenNotifyFn reset = nullptr;
  VorlenProgramStatusFn program_status = nullptr;
  VorlenResizeWindowFn resize_window = nullptr;
  // The features of the last device-attributes answer.
  std::array<std::uint16_t, 64> da_features{};
};

// Whether `code` registers a host function (clipboard ones included).
bool is_callback_option(int code);

// Registers `fn` (null clears) for a callback option code and points the
// stream's effect at its trampoline, or clears it. Returns a VorlenResult.
std::int32_t set_callback(VorlenTerminalImpl& t, int code, const void* fn);

}  // namespace vorlen::c::effects
