#include "terminal/osc/parsers/iterm2.hpp"

#include <array>

#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::iterm2 {

namespace {

constexpr std::array<std::string_view, 36> kKeys = {
    "AddAnnotation", "AddHiddenAnnotation", "Block", "Button", "ClearCapturedOutput",
    "ClearScrollback", "Copy", "CopyToClipboard", "CurrentDir", "CursorShape", "Custom",
    "Disinter", "EndCopy", "File", "FileEnd", "FilePart", "HighlightCursorLine",
    "MultipartFile", "OpenURL", "PopKeyLabels", "PushKeyLabels", "RemoteHost",
    "ReportCellSize", "ReportVariable", "RequestAttention", "RequestUpload",
    "SetBackgroundImageFile", "SetBadgeFormat", "SetColors", "SetKeyLabel", "SetMark",
    "SetProfile", "SetUserVar", "ShellIntegrationVersion", "StealFocus", "UnicodeVersion",
};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::optional<std::string_view> find_key(std::string_view key) {
  for (std::string_view k : kKeys)
    if (equal_ignoring_case(k, key)) return k;
  return std::nullopt;
}

}  // namespace

osc::Command* parse(Parser& parser) {
  if (!parser.capturing() || !parser.append_nul()) return parser.fail();
  std::string_view payload = parser.payload();
  std::size_t eq = payload.find('=');
  std::string_view key = payload.substr(0, eq);
  std::optional<std::string_view> value;
  if (eq != std::string_view::npos) value = payload.substr(eq + 1);

  auto known = find_key(key);
  if (!known) return parser.fail();
  if (*known == "Copy") {
    if (!value || value->empty() || value->front() != ':') return parser.fail();
    std::string_view data = value->substr(1);
    if (data.empty() || data == "?") return parser.fail();
    return parser.set_command(ClipboardOperation{'c', data, Terminator::st});
  }
  if (*known == "CurrentDir") {
    if (!value || value->empty()) return parser.fail();
    return parser.set_command(ReportPwd{*value});
  }
  return parser.fail();
}

}  // namespace vorlen::terminal::osc::parsers::iterm2
