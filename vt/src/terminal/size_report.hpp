// Size reports of CSI 14/16/18/19 t and of the in-band size report (mode
// 2048): numbers in decimal, fields separated by ';', ending in 't'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace vorlen::terminal::size_report {

struct ReportSize {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  std::uint32_t cell_width = 0;   // pixels
  std::uint32_t cell_height = 0;  // pixels
};

enum class Style : std::uint8_t {
  in_band = 0,           // ESC [48;rows;cols;height px;width px t
  text_area_pixels = 1,  // ESC [4;height px;width px t
  cell_pixels = 2,       // ESC [6;cell height;cell width t
  text_area_cells = 3,   // ESC [8;rows;cols t
  screen_cells = 4,      // ESC [9;rows;cols t
};

enum class Error : std::uint8_t { OutOfSpace };

// The longest report (in-band, every field at its maximum) fits this many bytes.
inline constexpr std::size_t kMaxLength = 64;

// Writes one report at the start of `out`; returns its length, or
// OutOfSpace (nothing usable written) when `out` is too small.
std::expected<std::size_t, Error> encode(std::span<char> out, Style style, const ReportSize& size);

}  // namespace vorlen::terminal::size_report
