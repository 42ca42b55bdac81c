#include "terminal/dcs.hpp"

#include <gtest/gtest.h>

#include <memory_resource>
#include <ostream>
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "terminal/stream.hpp"

namespace vorlen::test {
namespace {

using namespace terminal;
using dcs::CursorVisual;
using dcs::Setting;
using style::Color;
using style::Style;
using style::Underline;

// Forwards the DCS actions of a real stream to the DCS handler and answers
// like the terminal handler does.
struct DcsForwarder : stream::NullHandler {
  dcs::Handler dcs;
  dcs::Settings settings;
  std::vector<std::string> replies;

  void dcs_hook(const DcsRecord& r) { dcs.hook(r); }
  void dcs_put(std::uint8_t b) { dcs.put(b); }
  std::expected<void, dcs::Error> dcs_unhook() {
    dcs::Request req = dcs.unhook();
    switch (req.kind) {
      case dcs::Request::Kind::none:
        break;
      case dcs::Request::Kind::decrqss: {
        auto r = dcs::decrqss_reply(req.setting, settings);
        if (!r) return std::unexpected(r.error());
        replies.emplace_back(r->view());
        break;
      }
      case dcs::Request::Kind::xtgettcap:
        dcs::xtgettcap_answer(req.capabilities, dcs.terminal_name(),
                              [&](std::string_view reply) { replies.emplace_back(reply); });
        break;
    }
    return {};
  }
};

struct Outcome {
  std::vector<std::string> replies;
  std::vector<std::string> logs;
  bool operator==(const Outcome&) const = default;
};

std::string esc(std::string_view s) {
  std::string out;
  for (char c : s) out += c == '\x1b' ? std::string("<ESC>") : std::string(1, c);
  return out;
}

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "replies:";
  for (const auto& r : o.replies) *os << " [" << esc(r) << "]";
  *os << " logs:";
  for (const auto& l : o.logs) *os << " [" << l << "]";
}

// Writes `input` in the given chunks.
Outcome run(std::string_view input, const std::vector<std::size_t>& cuts,
            const dcs::Settings& settings = {}, std::string_view name = {}) {
  LogCapture logs;
  stream::Stream<DcsForwarder> s;
  s.handler.settings = settings;
  EXPECT_TRUE(s.handler.dcs.set_terminal_name(name).has_value());
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    s.write(input.substr(at, cut - at));
    at = cut;
  }
  s.write(input.substr(at));
  EXPECT_FALSE(s.action_error);
  EXPECT_EQ(s.handler.dcs.state(), dcs::State::idle);
  Outcome o{s.handler.replies, {}};
  for (const auto& l : logs.lines) {
    if (l.scope == "terminal_dcs") {
      EXPECT_EQ(l.level, 2u) << l.message;
      o.logs.push_back(l.message);
    }
  }
  return o;
}

struct StreamCase {
  std::string_view name;
  std::string_view input;
  std::vector<std::string> replies;
  std::vector<std::string> logs;
};

TEST(DcsStream, RequestsAnswerTheSameAtEverySplit) {
  dcs::Settings bold_red;
  bold_red.pen.flags = Style::kBold;
  bold_red.pen.fg_color = Color::palette(1);

  const StreamCase cases[] = {
      {"sgr default", "\x1bP$qm\x1b\\", {"\x1bP1$r0m\x1b\\"}, {}},
      {"params ignored", "\x1bP1;2$qm\x1b\\", {"\x1bP1$r0m\x1b\\"}, {}},
      {"decscusr default", "\x1bP$q q\x1b\\", {"\x1bP1$r2 q\x1b\\"}, {}},
      {"decstbm", "\x1bP$qr\x1b\\", {"\x1bP1$r1;1r\x1b\\"}, {}},
      {"decslrm without mode 69", "\x1bP$qs\x1b\\", {"\x1bP0$r\x1b\\"}, {}},
      {"decscl unsupported", "\x1bP$q\"p\x1b\\", {"\x1bP0$r\x1b\\"}, {}},
      {"no setting", "\x1bP$q\x1b\\", {"\x1bP0$r\x1b\\"}, {}},
      {"other single byte", "\x1bP$qx\x1b\\", {"\x1bP0$r\x1b\\"}, {}},
      {"third byte overflows",
       "\x1bP$qabc\x1b\\",
       {},
       {"error putting byte into DCS handler err=error.NoSpaceLeft"}},
      {"bytes after the overflow are dropped",
       "\x1bP$qabcdefg\x1b\\",
       {},
       {"error putting byte into DCS handler err=error.NoSpaceLeft"}},
      {"xtgettcap Co and an unknown name",
       "\x1bP+q436F;7267\x1b\\",
       {"\x1bP1+r436F=323536\x1b\\"},
       {}},
      {"xtgettcap lower-case hex", "\x1bP+q436f\x1b\\", {"\x1bP1+r436F=323536\x1b\\"}, {}},
      {"xtgettcap several", "\x1bP+q616D;;544E\x1b\\",
       {"\x1bP1+r616D\x1b\\", "\x1bP1+r544E=787465726D2D766F726C656E\x1b\\"}, {}},
      {"unknown hook with params",
       "\x1bP1q\x1b\\",
       {},
       {"unknown DCS hook: .{ .intermediates = {  }, .params = { 1 }, .final = 113 }"}},
      {"unknown hook plain", "\x1bPqabc\x1b\\", {}, {"unknown DCS hook: .{ .intermediates = {  }, .params = {  }, .final = 113 }"}},
      {"unknown hook two intermediates",
       "\x1bP$$q\x1b\\",
       {},
       {"unknown DCS hook: .{ .intermediates = { 36, 36 }, .params = {  }, .final = 113 }"}},
      {"two requests in a row", "\x1bP$qm\x1b\\x\x1bP$qr\x1b\\",
       {"\x1bP1$r0m\x1b\\", "\x1bP1$r1;1r\x1b\\"}, {}},
      {"ESC ends a string before the next begins", "\x1bP$qab\x1bP+q436F\x1b\\",
       {"\x1bP0$r\x1b\\", "\x1bP1+r436F=323536\x1b\\"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome want{c.replies, c.logs};
    const Outcome whole = run(c.input, {});
    EXPECT_EQ(whole, want);
    for (std::size_t cut = 1; cut < c.input.size(); ++cut) EXPECT_EQ(run(c.input, {cut}), want) << "cut " << cut;
    std::vector<std::size_t> bytes;
    for (std::size_t i = 1; i < c.input.size(); ++i) bytes.push_back(i);
    EXPECT_EQ(run(c.input, bytes), want) << "byte by byte";
  }
}

TEST(DcsStream, DecrqssReportsTheTerminalsValues) {
  dcs::Settings s;
  s.pen.flags = Style::kBold;
  s.pen.fg_color = Color::palette(1);
  s.top = 4;
  s.bottom = 19;
  s.left = 2;
  s.right = 9;
  s.left_right_margins = true;
  s.cursor = CursorVisual::bar;
  s.cursor_blinking = true;
  const Outcome o = run("\x1bP$qm\x1b\\\x1bP$qr\x1b\\\x1bP$qs\x1b\\\x1bP$q q\x1b\\", {}, s);
  EXPECT_EQ(o.replies, (std::vector<std::string>{"\x1bP1$r0;1;31m\x1b\\", "\x1bP1$r5;20r\x1b\\",
                                                 "\x1bP1$r3;10s\x1b\\", "\x1bP1$r5 q\x1b\\"}));
}

TEST(DcsStream, TerminalNameAnswersTn) {
  const Outcome o = run("\x1bP+q544e\x1b\\", {}, {}, "myterm");
  EXPECT_EQ(o.replies, std::vector<std::string>{"\x1bP1+r544E=6D797465726D\x1b\\"});
}

// --- DECRQSS answers ---

Style with(std::uint16_t flags, Color fg = {}, Color bg = {}, Underline ul = Underline::none) {
  Style s;
  s.flags = flags;
  s.fg_color = fg;
  s.bg_color = bg;
  s.set_underline(ul);
  return s;
}

TEST(DecrqssAnswer, SgrContent) {
  const struct {
    Style pen;
    std::string_view content;
  } cases[] = {
      {Style{}, "0m"},
      {with(Style::kBold, Color::palette(1), {}, Underline::single), "0;1;4;31m"},
      {with(0, {}, Color::palette(12), Underline::curly), "0;4:3;104m"},
      {with(0, {}, {}, Underline::double_), "0;4:2m"},
      {with(0, {}, {}, Underline::dashed), "0;4:5m"},
      {with(Style::kBold | Style::kFaint | Style::kItalic | Style::kOverline | Style::kBlink | Style::kInverse |
                Style::kInvisible | Style::kStrikethrough,
            {}, {}, Underline::single),
       "0;1;2;3;4;53;5;7;8;9m"},
      {with(0, Color::palette(7), Color::palette(0)), "0;37;40m"},
      {with(0, Color::palette(8), Color::palette(15)), "0;90;107m"},
      {with(0, Color::palette(16), Color::palette(255)), "0;38:5:16;48:5:255m"},
      {with(0, Color::rgb(1, 2, 3), Color::rgb(255, 0, 128)), "0;38:2::1:2:3;48:2::255:0:128m"},
  };
  for (const auto& c : cases) {
    dcs::Settings s;
    s.pen = c.pen;
    auto r = dcs::decrqss_content(Setting::sgr, s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->view(), c.content);
  }
  // The underline colour is not reported.
  dcs::Settings s;
  s.pen.underline_color = Color::rgb(9, 9, 9);
  EXPECT_EQ(dcs::decrqss_reply(Setting::sgr, s)->view(), "\x1bP1$r0m\x1b\\");
}

TEST(DecrqssAnswer, CursorStyleAndMargins) {
  const struct {
    CursorVisual visual;
    bool blinking;
    std::string_view content;
  } cursors[] = {
      {CursorVisual::block, true, "1 q"},         {CursorVisual::block, false, "2 q"},
      {CursorVisual::block_hollow, true, "1 q"},  {CursorVisual::block_hollow, false, "2 q"},
      {CursorVisual::underline, true, "3 q"},     {CursorVisual::underline, false, "4 q"},
      {CursorVisual::bar, true, "5 q"},           {CursorVisual::bar, false, "6 q"},
  };
  for (const auto& c : cursors) {
    dcs::Settings s;
    s.cursor = c.visual;
    s.cursor_blinking = c.blinking;
    EXPECT_EQ(dcs::decrqss_content(Setting::decscusr, s)->view(), c.content);
  }

  dcs::Settings s;
  s.top = 0;
  s.bottom = 65534;
  s.left = 0;
  s.right = 79;
  EXPECT_EQ(dcs::decrqss_reply(Setting::decstbm, s)->view(), "\x1bP1$r1;65535r\x1b\\");
  EXPECT_EQ(dcs::decrqss_reply(Setting::decslrm, s)->view(), "\x1bP0$r\x1b\\");
  s.left_right_margins = true;
  EXPECT_EQ(dcs::decrqss_reply(Setting::decslrm, s)->view(), "\x1bP1$r1;80s\x1b\\");
  EXPECT_EQ(dcs::decrqss_reply(Setting::none, s)->view(), "\x1bP0$r\x1b\\");
}

TEST(DecrqssAnswer, SettingOfRequestBytes) {
  auto of = [](std::string_view b) {
    return dcs::setting_of({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
  };
  EXPECT_EQ(of("m"), Setting::sgr);
  EXPECT_EQ(of("r"), Setting::decstbm);
  EXPECT_EQ(of("s"), Setting::decslrm);
  EXPECT_EQ(of(" q"), Setting::decscusr);
  EXPECT_EQ(of(""), Setting::none);
  EXPECT_EQ(of("q"), Setting::none);
  EXPECT_EQ(of("\"q"), Setting::none);  // DECSCA is not reported
  EXPECT_EQ(of("mm"), Setting::none);
}

// --- XTGETTCAP ---

TEST(Xtgettcap, CapabilityTable) {
  EXPECT_EQ(dcs::capability_count(), 273u);
  const struct {
    std::string_view key;
    std::string_view reply;
  } cases[] = {
      {"616D", "\x1bP1+r616D\x1b\\"},                                   // am
      {"66756C6C6B6264", "\x1bP1+r66756C6C6B6264\x1b\\"},               // fullkbd (14 chars)
      {"436F", "\x1bP1+r436F=323536\x1b\\"},                            // Co
      {"544E", "\x1bP1+r544E=787465726D2D766F726C656E\x1b\\"},          // TN
      {"6B6631", "\x1bP1+r6B6631=1B4F50\x1b\\"},                         // kf1: ESC O P
      {"6B6635", "\x1bP1+r6B6635=1B5B31357E\x1b\\"},                     // kf5: ESC [15~
      {"6B663133", "\x1bP1+r6B663133=1B5B313B3250\x1b\\"},               // kf13: ESC [1;2P
      {"6B663137", "\x1bP1+r6B663137=1B5B31353B327E\x1b\\"},             // kf17: ESC [15;2~
      {"6B663633", "\x1bP1+r6B663633=1B5B313B3452\x1b\\"},               // kf63: ESC [1;4R
      {"6B5550", "\x1bP1+r6B5550=1B5B313B3241\x1b\\"},                   // kUP: ESC [1;2A
      {"6B555035", "\x1bP1+r6B555035=1B5B313B3541\x1b\\"},               // kUP5: ESC [1;5A
      {"6B4443", "\x1bP1+r6B4443=1B5B333B327E\x1b\\"},                   // kDC: ESC [3;2~
      {"6B4E585437", "\x1bP1+r6B4E585437=1B5B363B377E\x1b\\"},           // kNXT7: ESC [6;7~
      {"5365", "\x1bP1+r5365=1B5B302071\x1b\\"},                         // Se: ESC [0 q
      {"6874", "\x1bP1+r6874=09\x1b\\"},                                 // ht: TAB
      {"6B6273", "\x1bP1+r6B6273=7F\x1b\\"},                             // kbs: DEL
      {"726D6B78", "\x1bP1+r726D6B78=1B5B3F316C1B3E\x1b\\"},             // rmkx: ESC [?1l ESC >
      {"6372", "\x1bP1+r6372=5C72\x1b\\"},                               // cr: backslash r
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto r = dcs::capability_reply(c.key);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.reply);
  }
  // The key is matched exactly in upper case.
  EXPECT_FALSE(dcs::capability_reply("436f").has_value());
  EXPECT_FALSE(dcs::capability_reply("").has_value());
  EXPECT_FALSE(dcs::capability_reply("7267").has_value());
  // setrgbf has the longest key (14 characters); longer names never match.
  EXPECT_TRUE(dcs::capability_reply("73657472676266").has_value());
  EXPECT_FALSE(dcs::capability_reply("7365747267626266").has_value());
}

TEST(Xtgettcap, AnswerSplitsAndUppercases) {
  std::string data = "436f;;7267;6b5550;";
  std::vector<std::string> out;
  dcs::xtgettcap_answer({reinterpret_cast<std::uint8_t*>(data.data()), data.size()}, std::nullopt,
                        [&](std::string_view r) { out.emplace_back(r); });
  EXPECT_EQ(out, (std::vector<std::string>{"\x1bP1+r436F=323536\x1b\\", "\x1bP1+r6B5550=1B5B313B3241\x1b\\"}));
}

TEST(Xtgettcap, TerminalNameLimits) {
  dcs::Handler h;
  EXPECT_FALSE(h.terminal_name().has_value());
  const std::string max(128, 'x');
  ASSERT_TRUE(h.set_terminal_name(max).has_value());
  EXPECT_EQ(h.terminal_name(), max);
  // Over-long names are refused and keep the old one.
  EXPECT_EQ(h.set_terminal_name(std::string(129, 'y')), std::unexpected(dcs::Error::InvalidValue));
  EXPECT_EQ(h.terminal_name(), max);
  ASSERT_TRUE(h.set_terminal_name("").has_value());
  EXPECT_FALSE(h.terminal_name().has_value());

  std::array<char, 300> buf;
  const std::string_view r = dcs::terminal_name_reply(max, buf);
  std::string hex;
  for (int i = 0; i < 128; ++i) hex += "78";
  EXPECT_EQ(r, "\x1bP1+r544E=" + hex + "\x1b\\");
}

// --- Handler limits ---

DcsRecord record(std::string_view inter, std::uint8_t final) {
  return DcsRecord{reinterpret_cast<const std::uint8_t*>(inter.data()), nullptr,
                   static_cast<std::uint8_t>(inter.size()), 0, final};
}

TEST(DcsHandler, XtgettcapDataLimit) {
  LogCapture logs;
  dcs::Handler h;
  h.hook(record("+", 'q'));
  ASSERT_EQ(h.state(), dcs::State::xtgettcap);
  for (std::size_t i = 0; i < dcs::Handler::kDataLimit; ++i) h.put('A');
  EXPECT_EQ(h.state(), dcs::State::xtgettcap);
  EXPECT_TRUE(logs.lines.empty());
  h.put('A');
  EXPECT_EQ(h.state(), dcs::State::ignore);
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0], (LogLine{2, "terminal_dcs", "error putting byte into DCS handler err=error.NoSpaceLeft"}));
  const dcs::Request req = h.unhook();
  EXPECT_EQ(req.kind, dcs::Request::Kind::none);
  EXPECT_EQ(h.state(), dcs::State::idle);
}

TEST(DcsHandler, OutOfMemoryAbandonsTheRequest) {
  LogCapture logs;
  dcs::Handler h(std::pmr::null_memory_resource());
  h.hook(record("+", 'q'));
  EXPECT_EQ(h.state(), dcs::State::ignore);
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0].message, "error initializing DCS hook, will ignore hook err=error.OutOfMemory");
  h.put('4');
  EXPECT_EQ(h.unhook().kind, dcs::Request::Kind::none);

  // DECRQSS needs no allocation.
  h.hook(record("$", 'q'));
  h.put('m');
  const dcs::Request req = h.unhook();
  EXPECT_EQ(req.kind, dcs::Request::Kind::decrqss);
  EXPECT_EQ(req.setting, Setting::sgr);
}

// A resource that fails once `budget` bytes were handed out.
class LimitedResource : public std::pmr::memory_resource {
 public:
  explicit LimitedResource(std::size_t budget) : budget_(budget) {}

 private:
  void* do_allocate(std::size_t n, std::size_t a) override {
    if (n > budget_) throw std::bad_alloc();
    budget_ -= n;
    return std::pmr::new_delete_resource()->allocate(n, a);
  }
  void do_deallocate(void* p, std::size_t n, std::size_t a) override {
    std::pmr::new_delete_resource()->deallocate(p, n, a);
  }
  bool do_is_equal(const memory_resource& o) const noexcept override { return this == &o; }
  std::size_t budget_;
};

TEST(DcsHandler, FailedGrowthAbandonsTheRequest) {
  LogCapture logs;
  LimitedResource res(128);
  dcs::Handler h(&res);
  h.hook(record("+", 'q'));
  for (int i = 0; i < 128; ++i) h.put('4');
  EXPECT_EQ(h.state(), dcs::State::xtgettcap);
  h.put('4');
  EXPECT_EQ(h.state(), dcs::State::ignore);
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0].message, "error putting byte into DCS handler err=error.OutOfMemory");
  EXPECT_EQ(h.unhook().kind, dcs::Request::Kind::none);
}

}  // namespace
}  // namespace vorlen::test
