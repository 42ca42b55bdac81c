// The stream handler's C0 and ESC actions, cursor moves, tabs, margins,
// device and size reports and kitty keyboard flags, driven with bytes.
#include <gtest/gtest.h>

#include <memory_resource>
#include <string>
#include <vector>

#include "lib/allocator.hpp"
#include "support/vt_driver.hpp"
#include "terminal/size_report.hpp"
#include "terminal/stream_terminal.hpp"

namespace vorlen::terminal {
namespace {

using test::DriverHost;
using test::DriverRun;
using test::drive;
using test::drive_with;
using modes::Mode;

// A terminal with its stream and the driver's recording host, kept alive
// for inspection. `answers` picks the app's or the core's build.
template <class S>
struct Session {
  test::LogCapture capture;
  Terminal term;
  S stream;
  DriverHost host;
  DriverRun run;
  test::driver_detail::Recorder recorder{&host, &run};

  Session(std::uint16_t cols, std::uint16_t rows, stream::Answers answers, DriverHost h = {})
      : stream(std::pmr::get_default_resource(), &term, answers), host(std::move(h)) {
    terminal::Options opts;
    opts.cols = cols;
    opts.rows = rows;
    EXPECT_TRUE(term.init(nullptr, lib::allocator::c_allocator(), opts).has_value());
    test::driver_detail::install(stream.handler.effects, recorder);
  }

  void write(std::string_view bytes) { stream.write(bytes); }
  std::string screen() const { return test::dump_screen(term.screen()); }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& l : capture.lines) out.push_back(l.message);
    return out;
  }
};

using AppSession = Session<stream_terminal::AppStream>;
using CoreSession = Session<stream_terminal::CoreStream>;

std::vector<std::string> messages(const DriverRun& run) {
  std::vector<std::string> out;
  for (const auto& l : run.log) out.push_back(l.message);
  return out;
}

struct ReplyCase {
  const char* name;
  std::string bytes;
  std::string replies;
};

TEST(StreamCursor, Replies) {
  const ReplyCase cases[] = {
      {"cursor position", "\x1b[3;5H\x1b[6n", "\x1b[3;5R"},
      {"cursor position at home", "\x1b[6n", "\x1b[1;1R"},
      {"extended cursor position", "\x1b[2;7H\x1b[?6n", "\x1b[?2;7;1R"},
      {"operating status", "\x1b[5n", "\x1b[0n"},
      {"visibility", "\x1b[?998n", "\x1b[?999;1n"},
      {"colour scheme without an answer", "\x1b[?996n", ""},
      {"primary attributes, defaults", "\x1b[c", "\x1b[?62;22c"},
      {"DECID", "\x1bZ", "\x1b[?62;22c"},
      {"secondary attributes", "\x1b[>c", "\x1b[>1;0;0c"},
      {"tertiary attributes", "\x1b[=c", "\x1bP!|00000000\x1b\\"},
      {"version, built-in name", "\x1b[>q", "\x1bP>|libvorlen\x1b\\"},
      {"rejected status request", "\x1b[7n", ""},
  };
  for (const auto& c : cases) {
    const DriverRun run = drive(c.bytes, 20, 6);
    EXPECT_EQ(test::escape_bytes(run.replies), test::escape_bytes(c.replies)) << c.name;
  }
}

TEST(StreamCursor, HostAnswers) {
  DriverHost host;
  host.xtversion = "tarnvale 1.2";
  host.color_scheme = stream_terminal::ColorScheme::dark;
  static constexpr std::uint16_t kFeatures[] = {1, 4, 22};
  host.device_attributes =
      stream_terminal::DeviceAttributes{.conformance_level = 64, .features = kFeatures, .unit_id = 0xABC};
  host.enquiry = "answer";
  DriverRun run = drive("\x1b[>q\x1b[?996n\x1b[c\x1b[=c\x05", 10, 2, {}, host);
  EXPECT_EQ(test::escape_bytes(run.replies),
            test::escape_bytes("\x1bP>|tarnvale 1.2\x1b\\\x1b[?997;1n\x1b[?64;1;4;22c\x1bP!|00000ABC\x1b\\answer"));

  // Names that do not fit and enquiry answers over 255 bytes send nothing.
  host.xtversion = std::string(282, 'n');
  host.enquiry = std::string(300, 'e');
  run = drive("\x1b[>q\x05", 10, 2, {}, host);
  EXPECT_EQ(run.replies, "");
  host.xtversion = std::string(281, 'n');
  run = drive("\x1b[>q", 10, 2, {}, host);
  EXPECT_EQ(run.replies.size(), 281u + 6u);

  // At most 64 features are sent, each as large as it may be.
  static const std::vector<std::uint16_t> kMany(70, 65535);
  host.device_attributes = stream_terminal::DeviceAttributes{.conformance_level = 65535, .features = kMany};
  run = drive("\x1b[c", 10, 2, {}, host);
  std::string want = "\x1b[?65535";
  for (int i = 0; i < 64; ++i) want += ";65535";
  EXPECT_EQ(run.replies, want + "c");

  // Without a device-attributes effect there is no DA reply at all.
  run = drive_with("\x1b[c\x07", 10, 2, {}, {}, [](VorlenTerminal t) {
    t->stream.handler.effects.device_attributes = nullptr;
  });
  EXPECT_EQ(run.replies, "");
  EXPECT_EQ(run.effects, std::vector<std::string>{"bell"});
}

TEST(StreamCursor, SizeReports) {
  DriverHost host;
  host.size = stream_terminal::SizeInfo{.rows = 24, .cols = 80, .width_px = 8, .height_px = 16};
  const ReplyCase cases[] = {
      {"text area in pixels", "\x1b[14t", "\x1b[4;384;640t"},
      {"cell size", "\x1b[16t", "\x1b[6;16;8t"},
      {"text area in cells", "\x1b[18t", "\x1b[8;24;80t"},
      {"screen in cells", "\x1b[19t", "\x1b[9;24;80t"},
      {"extra parameters", "\x1b[14;2t", ""},
      {"unimplemented query", "\x1b[11t", ""},
      {"title report is off", "\x1b]2;x\x07\x1b[21t", ""},
  };
  for (const auto& c : cases) {
    const DriverRun run = drive(c.bytes, 10, 2, {}, host);
    EXPECT_EQ(test::escape_bytes(run.replies), test::escape_bytes(c.replies)) << c.name;
  }
  EXPECT_EQ(drive("\x1b[14t", 10, 2).replies, "") << "no size effect answers";

  const DriverRun extra = drive("\x1b[14;2t", 10, 2, {}, host);
  EXPECT_EQ(messages(extra), std::vector<std::string>{"ignoring CSI 14 t with extra parameters: ESC [  { 14, 2 } t"});

  auto title_on = [](VorlenTerminal t) { t->stream.handler.options.title_report = true; };
  EXPECT_EQ(drive_with("\x1b[21t", 10, 2, {}, {}, title_on).replies, "\x1b]l\x1b\\");
  EXPECT_EQ(drive_with("\x1b]2;hi\x07\x1b[21t", 10, 2, {}, {}, title_on).replies, "\x1b]lhi\x1b\\");
}

TEST(StreamCursor, ResizeWindowRequests) {
  const DriverRun run = drive("\x1b[8;40;120t\x1b[8;40t\x1b[8t\x1b[8;1;2;3t", 10, 2);
  EXPECT_EQ(run.effects, (std::vector<std::string>{"resize_window: rows=40 cols=120", "resize_window: rows=40 cols=0",
                                                   "resize_window: rows=0 cols=0"}));
  EXPECT_EQ(messages(run),
            std::vector<std::string>{"ignoring CSI 8 t with extra parameters: ESC [  { 8, 1, 2, 3 } t"});
}

TEST(SizeReport, EncodesEveryStyle) {
  using size_report::Style;
  const size_report::ReportSize size{.rows = 24, .cols = 80, .cell_width = 8, .cell_height = 16};
  const std::pair<Style, std::string_view> cases[] = {
      {Style::in_band, "\x1b[48;24;80;384;640t"},  {Style::text_area_pixels, "\x1b[4;384;640t"},
      {Style::cell_pixels, "\x1b[6;16;8t"},        {Style::text_area_cells, "\x1b[8;24;80t"},
      {Style::screen_cells, "\x1b[9;24;80t"},
  };
  char buf[size_report::kMaxLength];
  for (const auto& [style, want] : cases) {
    const auto n = size_report::encode(buf, style, size);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(std::string_view(buf, *n), want);
  }
  // Products are taken in 64 bits; the largest report fits the bound.
  const size_report::ReportSize big{.rows = 65535, .cols = 65535, .cell_width = 0xFFFFFFFF, .cell_height = 0xFFFFFFFF};
  const auto n = size_report::encode(buf, Style::in_band, big);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string_view(buf, *n), "\x1b[48;65535;65535;281470681677825;281470681677825t");
  EXPECT_FALSE(size_report::encode(std::span<char>(buf, 10), Style::in_band, size).has_value());
}

struct MoveCase {
  const char* name;
  std::string bytes;
  std::string screen;
};

// 10 x 6 unless the case says otherwise; the screen text ends with the cursor.
TEST(StreamCursor, Moves) {
  const MoveCase cases[] = {
      {"CUP", "\x1b[3;5H", "@4,2"},
      {"HVP as CUP", "\x1b[3;4f", "@3,2"},
      {"CUP clamps", "\x1b[99;99H", "@9,5"},
      {"CUU 0 counts as 1", "\x1b[4;4H\x1b[0A", "@3,2"},
      {"VPB as CUU", "\x1b[6;1H\x1b[5k", "@0,0"},
      {"HPB as CUB", "\x1b[1;5H\x1b[2j", "@2,0"},
      {"CUD and CUF 0 count as 1", "\x1b[0B\x1b[0C", "@1,1"},
      {"CUD stops at the screen", "\x1b[20B", "@0,5"},
      {"CHA", "\x1b[3;3H\x1b[7G", "@6,2"},
      {"HPA as CHA", "\x1b[3;3H\x1b[7`", "@6,2"},
      {"VPA", "\x1b[3;3H\x1b[5d", "@2,4"},
      {"VPA 0 is row 1", "\x1b[3;3H\x1b[0d", "@2,0"},
      {"HPR", "\x1b[3;3H\x1b[4a", "@6,2"},
      {"VPR", "\x1b[3;3H\x1b[2e", "@2,4"},
      {"HPR 0 keeps the position", "\x1b[3;3H\x1b[0a", "@2,2"},
      {"CNL to the left margin", "\x1b[4;6H\x1b[5E", "@0,5"},
      {"CPL", "\x1b[4;6H\x1b[2F", "@0,1"},
      {"BS stops at column 0", "\x08\x08", "@0,0"},
      {"CR", "abc\r", "abc\n@0,0"},
      {"LF keeps the column", "ab\n", "ab\n@2,1"},
      {"NEL", "\x1b[1;10H\x1b" "E", "@0,1"},
      {"HT", "\t", "@8,0"},
      {"HT stops at the last column", "\t\t\t", "@9,0"},
      {"CHT", "\x1b[2I", "@9,0"},
      {"CHT 0 does nothing", "\x1b[0I", "@0,0"},
      {"CBT", "\x1b[1;10H\x1b[Z", "@8,0"},
      {"CBT 0 does nothing", "\x1b[1;10H\x1b[0Z", "@9,0"},
      {"RI moves up", "\x1b[3;1H\x1bM", "@0,1"},
      {"RI on the top margin scrolls down", "a\r\x1bM", "\na\n@0,0"},
      {"IND on the bottom margin scrolls the region", "\x1b[2;3r\x1b[2;1Hx\x1b[3;1Hy\x1b" "Dz", "\ny\n z\n@2,2"},
      {"pending wrap cleared by CUU", "0123456789\x1b[A", "0123456789\n@9,0"},
  };
  for (const auto& c : cases) {
    const DriverRun run = drive(c.bytes, 10, 6);
    EXPECT_EQ(run.screen, c.screen) << c.name;
    EXPECT_TRUE(run.log.empty()) << c.name << ": " << run.text();
  }
}

// A tall screen spans several pages; the moves cross them.
TEST(StreamCursor, MovesAcrossPages) {
  auto cursor_of = [](std::string_view bytes) {
    const std::string screen = drive(bytes, 20, 3000).screen;
    return screen.substr(screen.rfind('@'));
  };
  EXPECT_EQ(cursor_of("\x1b[2999;3H\x1b[2000A"), "@2,998");
  EXPECT_EQ(cursor_of("\x1b[2;3H\x1b[2500B"), "@2,2501");
  EXPECT_EQ(cursor_of("\x1b[2;3H\x1b[2800d\x1b[5G"), "@4,2799");
  EXPECT_EQ(cursor_of("\x1b[2900;3H\x1b[2e\x1b[6n"), "@2,2901");
}

TEST(StreamCursor, LineFeedModeReturnsTheCarriage) {
  const DriverRun run = drive_with("ab\ncd", 10, 3, {}, {}, [](VorlenTerminal t) {
    t->terminal.modes.set(Mode::linefeed, true);
  });
  EXPECT_EQ(run.screen, "ab\ncd\n@2,1");
}

// Origin mode with the region at rows 6-20 (0-based 5-19) and, where set,
// columns 5-30 (4-29). Single-axis and relative moves keep the other
// coordinate where it is and stay inside the region.
TEST(StreamCursor, OriginModeMovesStayInTheRegion) {
  auto origin = [](bool side_margins) {
    return [side_margins](VorlenTerminal t) {
      t->terminal.modes.set(Mode::origin, true);
      t->terminal.modes.set(Mode::enable_left_and_right_margin, side_margins);
    };
  };
  const MoveCase plain[] = {
      {"DECSTBM homes to the region", "\x1b[6;20r", "@0,5"},
      {"CUP", "\x1b[6;20r\x1b[3;4H", "@3,7"},
      {"CHA keeps the row", "\x1b[6;20r\x1b[3;4H\x1b[10G", "@9,7"},
      {"HPA keeps the row", "\x1b[6;20r\x1b[3;4H\x1b[10`", "@9,7"},
      {"VPA keeps the column", "\x1b[6;20r\x1b[3;4H\x1b[2d", "@3,6"},
      {"HPR", "\x1b[6;20r\x1b[3;4H\x1b[2a", "@5,7"},
      {"VPR", "\x1b[6;20r\x1b[3;4H\x1b[2e", "@3,9"},
      {"VPR clamps at the bottom margin", "\x1b[6;20r\x1b[3;4H\x1b[100e", "@3,19"},
      {"VPA clamps at the bottom margin", "\x1b[6;20r\x1b[100d", "@0,19"},
  };
  for (const auto& c : plain) EXPECT_EQ(drive_with(c.bytes, 40, 24, {}, {}, origin(false)).screen, c.screen) << c.name;

  const MoveCase sides[] = {
      {"DECSLRM homes to the region", "\x1b[6;20r\x1b[5;30s", "@4,5"},
      {"CUP", "\x1b[6;20r\x1b[5;30s\x1b[3;4H", "@7,7"},
      {"CHA keeps the row", "\x1b[6;20r\x1b[5;30s\x1b[3;4H\x1b[10G", "@13,7"},
      {"VPA keeps the column", "\x1b[6;20r\x1b[5;30s\x1b[3;4H\x1b[2d", "@7,6"},
      {"HPR", "\x1b[6;20r\x1b[5;30s\x1b[3;4H\x1b[2a", "@9,7"},
      {"VPR", "\x1b[6;20r\x1b[5;30s\x1b[3;4H\x1b[2e", "@7,9"},
      {"HPR clamps at the right margin", "\x1b[6;20r\x1b[5;30s\x1b[3;4H\x1b[100a", "@29,7"},
      {"CHA clamps at the right margin", "\x1b[6;20r\x1b[5;30s\x1b[100G", "@29,5"},
  };
  for (const auto& c : sides) EXPECT_EQ(drive_with(c.bytes, 40, 24, {}, {}, origin(true)).screen, c.screen) << c.name;

  // The same through DECOM and DECLRMM, and back out of origin mode.
  EXPECT_EQ(drive("\x1b[6;20r\x1b[?69h\x1b[5;30s\x1b[?6h\x1b[3;4H\x1b[10G\x1b[2e", 40, 24).screen, "@13,9");
  EXPECT_EQ(drive("\x1b[6;20r\x1b[?6h\x1b[3;4H\x1b[?6l\x1b[10G", 40, 24).screen, "@9,0");

  // Reports are relative to the region too.
  const DriverRun run = drive_with("\x1b[6;20r\x1b[5;30s\x1b[3;4H\x1b[6n", 40, 24, {}, {}, origin(true));
  EXPECT_EQ(test::escape_bytes(run.replies), test::escape_bytes("\x1b[3;4R"));
}

TEST(StreamCursor, ReverseWrap) {
  auto with = [](Mode m) {
    return [m](VorlenTerminal t) { t->terminal.modes.set(m, true); };
  };
  // Plain reverse wrap follows soft-wrapped rows only.
  EXPECT_EQ(drive_with("0123456789abc\x1b[5D", 10, 4, {}, {}, with(Mode::reverse_wrap)).screen,
            "0123456789\xe2\x8f\x8e\nabc\n@8,0");  // the first row soft-wraps
  EXPECT_EQ(drive_with("0123456789\r\nabc\x1b[5D", 10, 4, {}, {}, with(Mode::reverse_wrap)).screen,
            "0123456789\nabc\n@0,1");
  // Extended reverse wrap goes from the top margin to the bottom margin.
  EXPECT_EQ(drive_with("\x1b[1;2H\x1b[3D", 10, 4, {}, {}, with(Mode::reverse_wrap_extended)).screen, "@8,3");
  // A pending wrap takes one of the count.
  EXPECT_EQ(drive_with("0123456789\x1b[1D", 10, 4, {}, {}, with(Mode::reverse_wrap)).screen, "0123456789\n@9,0");
}

TEST(StreamCursor, TabStops) {
  const MoveCase cases[] = {
      {"HTS then HT", "\x1b[1;4H\x1bH\r\t", "@3,0"},
      {"TBC at the cursor", "\x1b[1;9H\x1b[g\r\t", "@16,0"},
      {"TBC all", "\x1b[3g\t", "@19,0"},
      {"CTC 0 sets", "\x1b[1;3H\x1b[W\r\t", "@2,0"},
      {"CTC 2 clears the stop at the cursor", "\x1b[1;9H\x1b[2W\r\t", "@16,0"},
      {"CTC 5 clears all", "\x1b[5W\t", "@19,0"},
      {"DECST8C resets", "\x1b[3g\x1b[?5W\t", "@8,0"},
      // Moving back from a pending wrap leaves no wrap behind.
      {"CBT from a pending wrap", "abcdefghijklmnopqrst\x1b[ZX", "abcdefghijklmnopXrst\n@17,0"},
  };
  for (const auto& c : cases) {
    const DriverRun run = drive(c.bytes, 20, 2);
    EXPECT_EQ(run.screen, c.screen) << c.name;
    EXPECT_TRUE(run.log.empty()) << c.name << ": " << run.text();
  }
}

TEST(StreamCursor, Margins) {
  const MoveCase cases[] = {
      {"empty region ignored", "\x1b[2;2H\x1b[3;3r", "@1,1"},
      {"bottom 0 is the last row", "\x1b[5;0r\x1b[9B", "@0,5"},
      {"region confines CUD", "\x1b[2;3r\x1b[9B", "@0,2"},
      {"rejected with three parameters", "\x1b[2;2H\x1b[1;2;3r", "@1,1"},
      {"CSI s saves, CSI u restores", "\x1b[3;4H\x1b[s\x1b[H\x1b[u", "@3,2"},
  };
  for (const auto& c : cases) EXPECT_EQ(drive(c.bytes, 10, 6).screen, c.screen) << c.name;

  auto lrmm = [](VorlenTerminal t) { t->terminal.modes.set(Mode::enable_left_and_right_margin, true); };
  const MoveCase side[] = {
      {"CSI s gives full-width margins and homes", "\x1b[3;4H\x1b[s\x1b[9C", "@9,0"},
      {"left not less than right is ignored", "\x1b[3;4H\x1b[5;5s", "@3,2"},
      {"right 0 is the last column", "\x1b[2;0s\x1b[99C", "@9,0"},
      {"CR goes to the left margin", "\x1b[3;6s\x1b[1;5H\r", "@2,0"},
      {"CR left of the left margin goes to 0", "\x1b[3;6s\x1b[1;2H\r", "@0,0"},
  };
  for (const auto& c : side) EXPECT_EQ(drive_with(c.bytes, 10, 6, {}, {}, lrmm).screen, c.screen) << c.name;
}

TEST(StreamCursor, EraseAndDeleteCharacters) {
  const MoveCase cases[] = {
      {"DCH", "abcdef\r\x1b[2P", "cdef\n@0,0"},
      {"DCH 0 does nothing", "abcdef\r\x1b[0P", "abcdef\n@0,0"},
      {"DCH moves a cell with its combining mark", "ae\xcc\x81" "b\r\x1b[P", "e\xcc\x81" "b\n@0,0"},
      {"DCH beyond the line", "abcdef\x1b[1;3H\x1b[99P", "ab\n@2,0"},
      {"ECH", "abcdef\r\x1b[2X", "  cdef\n@0,0"},
      {"ECH 0 erases one", "abcdef\r\x1b[0X", " bcdef\n@0,0"},
      {"ECH takes the spacer of a wide character", "a\xe4\xb8\xad" "b\r\x1b[2X", "   b\n@0,0"},
  };
  for (const auto& c : cases) EXPECT_EQ(drive(c.bytes, 10, 3).screen, c.screen) << c.name;

  // DCH inside side margins shifts only up to the right margin; right of it
  // nothing happens.
  auto lrmm = [](VorlenTerminal t) { t->terminal.modes.set(Mode::enable_left_and_right_margin, true); };
  EXPECT_EQ(drive_with("0123456789\x1b[1;5s\x1b[1;2H\x1b[P", 10, 3, {}, {}, lrmm).screen,
            "0234 56789\n@1,0");
  EXPECT_EQ(drive_with("0123456789\x1b[1;5s\x1b[1;8H\x1b[P", 10, 3, {}, {}, lrmm).screen,
            "0123456789\n@7,0");
}

// ECH spares protected cells only in the ISO protection mode.
TEST(StreamCursor, EraseCharactersAndProtection) {
  for (const auto mode : {screen::ProtectedMode::iso, screen::ProtectedMode::dec}) {
    AppSession s(10, 2, stream::Answers::app);
    Screen& scr = s.term.screen();
    s.write("a");
    scr.cursor.protected_ = true;
    s.write("bc");
    scr.cursor.protected_ = false;
    s.write("de");
    scr.protected_mode = mode;
    s.write("\r\x1b[4X");
    EXPECT_EQ(s.screen(), mode == screen::ProtectedMode::iso ? " bc e\n@0,0" : "    e\n@0,0");
  }
}

TEST(StreamCursor, ScreenAlignment) {
  DriverRun run = drive("ab\x1b[2;3r\x1b[2;2H\x1b#8", 4, 3);
  EXPECT_EQ(run.screen, "EEEE\nEEEE\nEEEE\n@0,0");
  // The region is reset: CUD goes to the last row.
  run = drive("\x1b[1;2r\x1b#8\x1b[9B", 4, 3);
  EXPECT_EQ(run.screen, "EEEE\nEEEE\nEEEE\n@0,2");
}

TEST(StreamCursor, ScreenAlignmentKeepsColoursOnly) {
  AppSession s(4, 2, stream::Answers::app);
  Screen& scr = s.term.screen();
  scr.cursor.style.fg_color = style::Color::palette(1);
  scr.cursor.style.bg_color = style::Color::palette(2);
  scr.cursor.style.flags = 0x11;  // bold, inverse
  scr.cursor.style.underline_color = style::Color::palette(3);
  ASSERT_TRUE(scr.manual_style_update().has_value());
  s.write("\x1b#8");
  EXPECT_EQ(scr.cursor.style.flags, 0);
  EXPECT_EQ(scr.cursor.style.fg_color.kind, style::Color::Kind::palette);
  EXPECT_EQ(scr.cursor.style.bg_color.kind, style::Color::Kind::palette);
  EXPECT_EQ(scr.cursor.style.underline_color.kind, style::Color::Kind::none);
  page::Page& p = scr.cursor.page_pin->node->restore();
  const page::Cell* cells = p.get_cells(p.get_row(scr.cursor.page_pin->y));
  EXPECT_EQ(cells[3].codepoint(), 'E');
  EXPECT_EQ(cells[3].style_id(), scr.cursor.style_id);
  EXPECT_NE(scr.cursor.style_id, style::kDefaultId);
}

// On a screen whose active area spans several pages every page interns the
// pen itself and counts one reference per cell (plus the cursor's own).
TEST(StreamCursor, ScreenAlignmentAcrossPages) {
  AppSession s(20, 3000, stream::Answers::app);
  Screen& scr = s.term.screen();
  scr.cursor.style.fg_color = style::Color::palette(4);
  ASSERT_TRUE(scr.manual_style_update().has_value());
  s.write("\x1b#8");
  std::size_t pages = 0;
  std::size_t cells_seen = 0;
  for (auto* node = scr.pages.pages.first; node != nullptr; node = node->next) {
    page::Page& p = node->restore();
    ++pages;
    style::Id id = style::kDefaultId;
    for (std::uint16_t y = 0; y < p.size.rows; ++y) {
      const page::Cell* cells = p.get_cells(p.get_row(y));
      for (std::uint16_t x = 0; x < p.size.cols; ++x) {
        ASSERT_EQ(cells[x].codepoint(), 'E');
        id = cells[x].style_id();
        ASSERT_NE(id, style::kDefaultId);
        EXPECT_EQ(p.styles.get(p.base(), id).fg_color.kind, style::Color::Kind::palette);
        ++cells_seen;
      }
    }
    const bool holds_cursor = node == scr.cursor.page_pin->node;
    EXPECT_EQ(p.styles.ref_count(p.base(), id), p.size.rows * p.size.cols + (holds_cursor ? 1u : 0u));
  }
  EXPECT_GT(pages, 1u);
  EXPECT_EQ(cells_seen, 3000u * 20u);
  EXPECT_EQ(s.screen().substr(s.screen().size() - 5), "\n@0,0");
}

TEST(StreamCursor, KittyKeyboardFlags) {
  const ReplyCase cases[] = {
      {"initially 0", "\x1b[?u", "\x1b[?0u"},
      {"set then or", "\x1b[=2u\x1b[=5;2u\x1b[?u", "\x1b[?7u"},
      {"and-not", "\x1b[=7u\x1b[=5;3u\x1b[?u", "\x1b[?2u"},
      {"push and pop", "\x1b[>1u\x1b[>3u\x1b[?u\x1b[<u\x1b[?u", "\x1b[?3u\x1b[?1u"},
      {"push without parameter pushes 0", "\x1b[=3u\x1b[>u\x1b[?u", "\x1b[?0u"},
      // Nine pushes overwrite the oldest entry; pops walk back around.
      {"circular stack",
       "\x1b[>1u\x1b[>2u\x1b[>3u\x1b[>4u\x1b[>5u\x1b[>6u\x1b[>7u\x1b[>8u\x1b[>9u\x1b[?u"
       "\x1b[<u\x1b[?u\x1b[<6u\x1b[?u\x1b[<u\x1b[?u",
       "\x1b[?9u\x1b[?8u\x1b[?2u\x1b[?0u"},
      {"pop 9 empties the stack", "\x1b[>3u\x1b[>4u\x1b[<9u\x1b[?u\x1b[<u\x1b[?u", "\x1b[?0u\x1b[?0u"},
      {"pop 0 does nothing", "\x1b[>3u\x1b[<0u\x1b[?u", "\x1b[?3u"},
      {"invalid set mode changes nothing", "\x1b[=3u\x1b[=1;4u\x1b[?u", "\x1b[?3u"},
      {"flags over 31 rejected", "\x1b[=3u\x1b[=40u\x1b[>40u\x1b[?u", "\x1b[?3u"},
  };
  for (const auto& c : cases) {
    const DriverRun run = drive(c.bytes, 10, 2);
    EXPECT_EQ(test::escape_bytes(run.replies), test::escape_bytes(c.replies)) << c.name;
  }
  const DriverRun run = drive("\x1b[=40u\x1b[>40u", 10, 2);
  EXPECT_EQ(messages(run), (std::vector<std::string>{"invalid setKittyKeyboard command: ESC [ = { 40 } u",
                                                     "invalid pushKittyKeyboard command: ESC [ > { 40 } u"}));
}

TEST(StreamCursor, KittyKeyboardStackIsPerScreen) {
  AppSession s(10, 2, stream::Answers::app);
  s.write("\x1b[>5u");
  ASSERT_TRUE(s.term.switch_screen_mode(Terminal::ScreenModeKind::mode_1049, true).has_value());
  s.write("\x1b[?u\x1b[>2u");
  ASSERT_TRUE(s.term.switch_screen_mode(Terminal::ScreenModeKind::mode_1049, false).has_value());
  s.write("\x1b[?u");
  EXPECT_EQ(test::escape_bytes(s.run.replies), test::escape_bytes("\x1b[?0u\x1b[?5u"));
}

TEST(StreamCursor, CursorStyle) {
  AppSession s(10, 2, stream::Answers::app);
  s.term.default_cursor_style = screen::CursorStyle::bar;
  s.term.default_cursor_blink = false;
  s.write("\x1b[4 q");
  EXPECT_EQ(s.term.screen().cursor.cursor_style, screen::CursorStyle::underline);
  EXPECT_FALSE(s.term.modes.get(Mode::cursor_blinking));
  EXPECT_FALSE(s.term.cursor_style_is_default);
  s.write("\x1b[1 q");
  EXPECT_EQ(s.term.screen().cursor.cursor_style, screen::CursorStyle::block);
  EXPECT_TRUE(s.term.modes.get(Mode::cursor_blinking));
  s.write("\x1b[ q");
  EXPECT_EQ(s.term.screen().cursor.cursor_style, screen::CursorStyle::bar);
  EXPECT_FALSE(s.term.modes.get(Mode::cursor_blinking));
  EXPECT_TRUE(s.term.cursor_style_is_default);
  s.write("\x1b[7 q");
  EXPECT_EQ(s.messages(), std::vector<std::string>{"invalid cursor style value: 7"});
  EXPECT_TRUE(s.term.cursor_style_is_default);
}

TEST(StreamCursor, StatusDisplay) {
  AppSession s(10, 2, stream::Answers::app);
  s.write("\x1b[1$}x");
  EXPECT_EQ(s.term.status_display, terminal::StatusDisplay::status_line);
  s.write("\x1b[0$}y");
  EXPECT_EQ(s.term.status_display, terminal::StatusDisplay::main);
  // Text sent while the status line was selected is dropped.
  EXPECT_EQ(s.screen(), "y\n@1,0");
}

TEST(StreamCursor, RejectedSequencesLogAndDoNotMove) {
  stream::reset_once_for_test();
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"CUU with two parameters", "\x1b[3;4A", {"invalid cursor up command: ESC [  { 3, 4 } A"}},
      {"CUD with two parameters", "\x1b[1;2B", {"invalid cursor down command: ESC [  { 1, 2 } B"}},
      {"CUP with intermediates", "\x1b[?2H", {"ignoring unimplemented CSI H with intermediates: ?"}},
      {"colon outside SGR",
       "\x1b[4:1H",
       {"CSI colon or mixed separators only allowed for 'm' command, got: ESC [  { 4, 1 } H"}},
      {"unknown tab clear mode", "\x1b[2g", {"unknown tab clear mode: @enumFromInt(2)"}},
      {"tab clear mode over 255", "\x1b[300g", {"invalid tab clear mode: 300"}},
      {"CTC 7", "\x1b[7W", {"invalid cursor tabulation control: ESC [  { 7 } W"}},
      {"DSR with another marker", "\x1b[<6n", {"unknown CSI n with intermediate: 60"}},
      {"DECSC with an intermediate", "\x1b!7", {"invalid command: ESC ! 7"}},
      {"unknown ESC final logged once", "\x1b#3\x1b#3", {"unimplemented ESC action: ESC # 3"}},
      {"unknown C0 logged once", "\x03\x03", {"invalid C0 character, ignoring: 0x3"}},
  };
  for (const auto& c : cases) {
    const DriverRun run = drive("\x1b[3;3H" + c.bytes, 10, 6);
    EXPECT_EQ(run.screen, "@2,2") << c.name;
    EXPECT_EQ(messages(run), c.log) << c.name;
    EXPECT_EQ(run.replies, "") << c.name;
  }
  // Once-only messages stay silent for the rest of the process.
  EXPECT_TRUE(drive("\x1b#3", 10, 2).log.empty());
}

TEST(StreamCursor, C1InEscapeActsAsEsc) {
  const DriverRun run = drive("ab\x1b\x85" "c", 10, 3);
  EXPECT_EQ(run.screen, "ab\nc\n@1,1");
  ASSERT_EQ(run.log.size(), 1u);
  EXPECT_EQ(run.log[0].level, 2u);
  EXPECT_EQ(run.log[0].message, "executing C1 0x85 as ESC E");
}

TEST(StreamCursor, BellAndEnquiry) {
  DriverHost host;
  host.enquiry = "";
  const DriverRun run = drive("\x07\x05", 10, 2, {}, host);
  EXPECT_EQ(run.effects, (std::vector<std::string>{"bell", "enquiry?"}));
  EXPECT_EQ(run.replies, "");
}

TEST(StreamCursor, FullResetTellsTheHostInOrder) {
  DriverHost host;
  host.program_status = true;
  const DriverRun run = drive_with("ab\x1b" "c", 10, 2, host, {}, [](VorlenTerminal t) {
    t->terminal.modes.set(Mode::synchronized_output, true);
  });
  EXPECT_EQ(run.screen, "@0,0");
  EXPECT_EQ(run.effects, (std::vector<std::string>{"render_hold: false", "progress_report: state=0 progress=255",
                                                   "program_status: state=5 payload=", "reset"}));
  // Without synchronized output there is no render hold to release.
  EXPECT_EQ(drive("\x1b" "c", 10, 2).effects,
            (std::vector<std::string>{"progress_report: state=0 progress=255", "reset"}));
}

TEST(StreamCursor, CharsetActions) {
  EXPECT_EQ(drive("\x1b(0lqk\x1b(Bq", 10, 2).screen, "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90q\n@4,0");
  EXPECT_EQ(drive("\x1b)0\x0eq\x0fq", 10, 2).screen, "\xe2\x94\x80q\n@2,0");
  EXPECT_EQ(drive("\x1b*0\x1bNqq", 10, 2).screen, "\xe2\x94\x80q\n@2,0");
}

// The core's build rejects CSI ? 6 n and CSI g without a parameter.
TEST(StreamCursor, CoreAnswersDiffer) {
  stream::reset_once_for_test();
  AppSession app(20, 4, stream::Answers::app);
  CoreSession core(20, 4, stream::Answers::core);
  const std::string_view bytes = "\x1b[2;3H\x1b[?6n\x1b[1;9H\x1b[g\r\t";
  app.write(bytes);
  core.write(bytes);
  EXPECT_EQ(test::escape_bytes(app.run.replies), test::escape_bytes("\x1b[?2;3;1R"));
  EXPECT_EQ(app.screen(), "@16,0");
  EXPECT_TRUE(app.messages().empty());

  EXPECT_EQ(core.run.replies, "");
  EXPECT_EQ(core.screen(), "@8,0");
  EXPECT_EQ(core.messages(), (std::vector<std::string>{"invalid device status report command: ESC [ ? { 6 } n",
                                                       "invalid tab clear command: ESC [  {  } g"}));
  // Both answer the rest alike.
  core.write("\x1b[3;5H\x1b[6n\x1b[3;9H\x1b[0g\r\t");
  EXPECT_EQ(test::escape_bytes(core.run.replies), test::escape_bytes("\x1b[3;5R"));
  EXPECT_EQ(core.screen(), "@16,2");
}

}  // namespace
}  // namespace vorlen::terminal
