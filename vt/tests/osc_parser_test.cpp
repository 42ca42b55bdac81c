#include <memory_resource>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "osc_support.hpp"
#include "terminal/osc/osc.hpp"

namespace {

using namespace osc_test;
using namespace vorlen::terminal::osc;

using OscParser = ParserFixture;

// Refuses every allocation.
class FailingResource : public std::pmr::memory_resource {
  void* do_allocate(std::size_t, std::size_t) override { throw std::bad_alloc(); }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const memory_resource& other) const noexcept override {
    return this == &other;
  }
};

TEST_F(OscParser, TitleFromOsc0AndOsc2) {
  for (std::string_view number : {"0", "2"}) {
    Command* cmd = feed(parser, std::string(number) + ";hello world");
    ASSERT_NE(cmd, nullptr) << number;
    ASSERT_TRUE(cmd->is<SetTitle>());
    EXPECT_EQ(cmd->as<SetTitle>().title, "hello world");
    // The title is followed by a 0 byte in the capture.
    EXPECT_EQ(cmd->as<SetTitle>().title.data()[11], '\0');
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(OscParser, UnrecognisedNumbersProduceNothingWithoutUnknownCapture) {
  for (std::string_view body : {"01;x", "20;x", ";x", "3;x", "77;x", "123;abc", "750;x", "x"}) {
    EXPECT_EQ(feed(parser, body), nullptr) << body;
    EXPECT_EQ(parser.state(), State::invalid) << body;
  }
  EXPECT_EQ(feed(parser, "77"), nullptr);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(OscParser, UnknownSequencesAreKeptUpToTheLimit) {
  parser.unknown_capture_limit = 4;
  Command* cmd = feed(parser, "123;abc", BEL);
  ASSERT_NE(cmd, nullptr);
  ASSERT_TRUE(cmd->is<UnknownSequence>());
  EXPECT_EQ(cmd->as<UnknownSequence>().text, "123;");
  EXPECT_TRUE(cmd->as<UnknownSequence>().truncated);
  EXPECT_EQ(cmd->as<UnknownSequence>().terminator, Terminator::bel);

  cmd = feed(parser, "77", ESC);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<UnknownSequence>().text, "77");
  EXPECT_FALSE(cmd->as<UnknownSequence>().truncated);
  EXPECT_EQ(cmd->as<UnknownSequence>().terminator, Terminator::st);

  // A growable capture beyond the inline buffer keeps the whole string.
  parser.unknown_capture_limit = 5000;
  std::string body = "3;" + std::string(4000, 'z');
  cmd = feed_slice(parser, body);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<UnknownSequence>().text, body);
  EXPECT_FALSE(cmd->as<UnknownSequence>().truncated);
}

TEST_F(OscParser, NumberWithoutSeparator) {
  EXPECT_EQ(feed(parser, "7"), nullptr);
  EXPECT_EQ(feed(parser, "7501"), nullptr);
  EXPECT_EQ(feed(parser, "2"), nullptr);
  Command* cmd = feed(parser, "104");
  ASSERT_NE(cmd, nullptr);
  ASSERT_TRUE(cmd->is<ColorOperation>());
  ASSERT_EQ(cmd->as<ColorOperation>().requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<parsers::color::Request::ResetPalette>(
      cmd->as<ColorOperation>().requests[0].value));
}

TEST_F(OscParser, CancelledStringProducesNothing) {
  EXPECT_EQ(feed(parser, "0;title", CAN), nullptr);
  EXPECT_EQ(feed(parser, "0;title", 0x1A), nullptr);
}

TEST_F(OscParser, ResetForgetsTheCommand) {
  ASSERT_NE(feed(parser, "2;x"), nullptr);
  parser.reset();
  EXPECT_TRUE(parser.command().is<None>());
  EXPECT_EQ(parser.state(), State::start);
  EXPECT_FALSE(parser.capturing());
}

TEST_F(OscParser, FixedCaptureHolds2048Bytes) {
  // Without an allocator the large-payload commands use the inline buffer.
  Parser fixed;
  Command* cmd = feed(fixed, "5522;" + std::string(2048, 'a'));
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<KittyClipboardProtocol>().metadata.size(), 2048u);
  EXPECT_EQ(feed(fixed, "5522;" + std::string(2049, 'a')), nullptr);
  EXPECT_EQ(feed_slice(fixed, "5522;" + std::string(2049, 'a')), nullptr);

  // Commands that keep a 0 byte after the text carry at most 2047 bytes.
  std::string uri2047 = ";" + std::string(2046, 'u');
  cmd = feed(parser, "8;" + uri2047);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<HyperlinkOpen>().uri.size(), 2046u);
  EXPECT_EQ(feed(parser, "8;" + uri2047 + "u"), nullptr);
  EXPECT_EQ(feed(parser, "2;" + std::string(2047, 't'))->as<SetTitle>().title.size(), 2047u);
  EXPECT_EQ(feed(parser, "2;" + std::string(2048, 't')), nullptr);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(OscParser, GrowableCaptureHonoursTheEightMebibyteLimit) {
  constexpr std::size_t limit = 8 * 1024 * 1024;
  ASSERT_EQ(parser.capture_limit, limit);
  std::string data = "c;" + std::string(limit - 3, 'A');  // payload limit - 1 bytes
  Command* cmd = feed_slice(parser, "52;" + data);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<ClipboardOperation>().data.size(), limit - 3);
  // At the limit there is no room for the 0 byte.
  EXPECT_EQ(feed_slice(parser, "52;" + data + "A"), nullptr);

  std::string full(limit, 'm');
  cmd = feed_slice(parser, "5522;" + full);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<KittyClipboardProtocol>().metadata.size(), limit);
  EXPECT_EQ(feed_slice(parser, "5522;" + full + "m"), nullptr);
}

TEST_F(OscParser, ByteAndSlicePathsAgree) {
  parser.capture_limit = 100;
  for (std::size_t n : {0u, 1u, 99u, 100u, 101u, 300u}) {
    std::string body = "5522;" + std::string(n, 'k');
    bool by_byte = feed(parser, body) != nullptr;
    bool by_slice = feed_slice(parser, body) != nullptr;
    EXPECT_EQ(by_byte, n <= 100) << n;
    EXPECT_EQ(by_slice, by_byte) << n;
  }
}

TEST_F(OscParser, FailedAllocationFallsBackToTheInlineBuffer) {
  FailingResource failing;
  Parser p(&failing);
  Command* cmd = feed(p, "52;c;" + std::string(100, 'A'));
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<ClipboardOperation>().data.size(), 100u);
  EXPECT_EQ(feed_slice(p, "52;c;" + std::string(3000, 'A')), nullptr);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(OscParser, ColourNumbersNeedAnAllocator) {
  Parser bare;
  for (std::string_view number : {"4", "10", "104", "21"}) {
    log.lines.clear();
    EXPECT_EQ(feed(bare, std::string(number) + ";?"), nullptr);
    ASSERT_EQ(log.lines.size(), 1u) << number;
    EXPECT_EQ(log.lines[0].scope, "osc");
    EXPECT_EQ(log.lines[0].level, 1u);
    EXPECT_EQ(log.lines[0].message,
              "An allocator is required to process OSC " + std::string(number) +
                  " but none was provided.");
  }
}

TEST_F(OscParser, RepliesEchoTheTerminator) {
  Command* cmd = feed(parser, "7501;?", BEL);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(std::get<ProgramStatus::Query>(cmd->as<ProgramStatus>().value).terminator,
            Terminator::bel);
  cmd = feed(parser, "7501;?", ESC);
  EXPECT_EQ(std::get<ProgramStatus::Query>(cmd->as<ProgramStatus>().value).terminator,
            Terminator::st);
  cmd = feed(parser, "52;c;?", ESC);
  EXPECT_EQ(cmd->as<ClipboardOperation>().terminator, Terminator::st);
}

TEST(OscStateNames, AreTheDigitsOfThePrefix) {
  EXPECT_EQ(state_name(State::start), "start");
  EXPECT_EQ(state_name(State::unknown_truncated), "unknown_truncated");
  EXPECT_EQ(state_name(State::n3008), "3008");
  EXPECT_EQ(state_name(State::n7501), "7501");
  EXPECT_EQ(state_name(State::n5522), "5522");
  EXPECT_EQ(state_name(State::n119), "119");
}

}  // namespace
