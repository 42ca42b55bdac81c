// OSC 7501: the program-status report and query.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "terminal/osc/terminator.hpp"

namespace vorlen::terminal::osc {
class Parser;
struct Command;
}  // namespace vorlen::terminal::osc

namespace vorlen::terminal::osc::parsers::program_status {

enum class Error : std::uint8_t { TooLong, InvalidId, InvalidText, InvalidState };
std::string_view error_name(Error e);

inline constexpr std::size_t max_payload = 4087;
inline constexpr std::size_t max_key = 16;
inline constexpr std::size_t max_id = 128;
inline constexpr std::size_t max_id_segments = 8;
inline constexpr std::size_t max_id_segment = 32;
inline constexpr std::size_t max_app = 32;
inline constexpr std::size_t max_title_encoded = 256;
inline constexpr std::size_t max_title_decoded = 192;
inline constexpr std::size_t max_msg_encoded = 2732;
inline constexpr std::size_t max_decoded = 2048;

// State words in number order: idle 0 .. clear 5.
std::optional<std::uint32_t> state_from_word(std::string_view word);
// Kind words: permission 1, question 2, auth 3.
std::optional<std::uint32_t> kind_from_word(std::string_view word);

// Decodes a base64 value (padded when it ends with "=", else unpadded) into
// out (at least max_decoded bytes); the result must be safe UTF-8.
std::expected<std::string_view, Error> decode_text(std::string_view text, std::span<char> out);

// Validates a report completely (see parse); the state number on success.
std::expected<std::uint32_t, Error> validate_report(std::string_view payload);

// Parses the captured payload; logs and sets the parser invalid on failure.
osc::Command* parse(Parser& parser, std::optional<std::uint8_t> terminator);

// What the host is told of a valid report: the report's state and the
// values of its other keys, read with the same grammar.
struct HostRecord {
  std::uint32_t state = 0;
  std::uint32_t kind = 0;        // blocked only: 1 permission, 2 question, 3 auth; else 0
  std::uint8_t progress = 255;   // working or blocked only, digits 0-100; else 255
  std::string_view id;           // last acceptable id, empty when none
  std::string_view app;          // last acceptable app of letters, digits, "+-._"; else empty
  std::string_view title;        // decoded into title_buffer; empty when it does not decode
  std::string_view msg;          // decoded into msg_buffer; empty when it does not decode
};

// Builds the host record of a report; the texts point into the payload and
// the two buffers.
HostRecord host_record(std::string_view payload, std::uint32_t state,
                       std::span<char, max_title_decoded> title_buffer,
                       std::span<char, max_decoded> msg_buffer);

// The complete answer to a query: 79 bytes after BEL, 80 after ST.
std::string_view query_reply(Terminator terminator);

}  // namespace vorlen::terminal::osc::parsers::program_status
