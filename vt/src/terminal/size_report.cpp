#include "terminal/size_report.hpp"

#include <fmt/format.h>

namespace vorlen::terminal::size_report {

namespace {

template <class... Args>
std::expected<std::size_t, Error> write(std::span<char> out, fmt::format_string<Args...> f, Args&&... args) {
  const auto r = fmt::format_to_n(out.data(), out.size(), f, std::forward<Args>(args)...);
  if (r.size > out.size()) return std::unexpected(Error::OutOfSpace);
  return r.size;
}

}  // namespace

std::expected<std::size_t, Error> encode(std::span<char> out, Style style, const ReportSize& size) {
  // Pixel products in 64 bits: they never overflow.
  const std::uint64_t height_px = std::uint64_t{size.rows} * size.cell_height;
  const std::uint64_t width_px = std::uint64_t{size.cols} * size.cell_width;
  switch (style) {
    case Style::in_band:
      return write(out, "\x1b[48;{};{};{};{}t", size.rows, size.cols, height_px, width_px);
    case Style::text_area_pixels:
      return write(out, "\x1b[4;{};{}t", height_px, width_px);
    case Style::cell_pixels:
      return write(out, "\x1b[6;{};{}t", size.cell_height, size.cell_width);
    case Style::text_area_cells:
      return write(out, "\x1b[8;{};{}t", size.rows, size.cols);
    case Style::screen_cells:
      return write(out, "\x1b[9;{};{}t", size.rows, size.cols);
  }
  return std::unexpected(Error::OutOfSpace);
}

}  // namespace vorlen::terminal::size_report
