// Host functions registered through the C interface, reached through the
// stream handler's effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c/terminal.hpp"
#include "vorlen.h"

namespace {

namespace st = vorlen::terminal::stream_terminal;

struct Host {
  VorlenTerminal expected = nullptr;
  std::vector<std::string> calls;
  bool answer = true;
  std::uint64_t features = 0;
  std::string text;
};

Host& host(VorlenTerminal t, void* ud) {
  Host& h = *static_cast<Host*>(ud);
  EXPECT_EQ(t, h.expected);
  return h;
}

std::string str(VorlenString s) {
  EXPECT_NE(s.ptr, nullptr);
  return {reinterpret_cast<const char*>(s.ptr), s.len};
}

class Effects : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vorlen_terminal_new(nullptr, &t, 10, 3), VORLEN_SUCCESS);
    h.expected = t;
    ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_USERDATA, &h), VORLEN_SUCCESS);
  }
  void TearDown() override { vorlen_terminal_free(t); }

  template <class Fn>
  void reg(int code, Fn fn) {
    ASSERT_EQ(vorlen_terminal_set(t, code, reinterpret_cast<const void*>(fn)), VORLEN_SUCCESS);
  }
  st::Effects& fx() { return t->stream.handler.effects; }

  VorlenTerminal t = nullptr;
  Host h;
};

TEST_F(Effects, RepliesReachWritePty) {
  reg(VORLEN_TERMINAL_OPT_WRITE_PTY, +[](VorlenTerminal t, void* ud, const std::uint8_t* b, std::size_t n) {
    host(t, ud).calls.emplace_back(reinterpret_cast<const char*>(b), n);
  });
  const std::string in = "\x1bP$qm\x1b\\";
  vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
  EXPECT_EQ(h.calls, std::vector<std::string>{"\x1bP1$r0m\x1b\\"});

  // Unregistered: the reply is dropped.
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_WRITE_PTY, nullptr), VORLEN_SUCCESS);
  EXPECT_EQ(fx().write_pty, nullptr);
  vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
  EXPECT_EQ(h.calls.size(), 1u);
}

TEST_F(Effects, Notifications) {
  const VorlenNotifyFn note = [](VorlenTerminal t, void* ud) { host(t, ud).calls.push_back("note"); };
  for (int code : {VORLEN_TERMINAL_OPT_BELL, VORLEN_TERMINAL_OPT_TITLE_CHANGED, VORLEN_TERMINAL_OPT_PWD_CHANGED,
                   VORLEN_TERMINAL_OPT_RESET})
    reg(code, note);
  fx().bell(fx().ctx);
  fx().title_changed(fx().ctx);
  fx().pwd_changed(fx().ctx);
  fx().reset(fx().ctx);
  EXPECT_EQ(h.calls.size(), 4u);
  reg(VORLEN_TERMINAL_OPT_RENDER_HOLD, +[](VorlenTerminal t, void* ud, bool hold) {
    host(t, ud).calls.push_back(hold ? "hold" : "release");
  });
  fx().render_hold(fx().ctx, false);
  EXPECT_EQ(h.calls.back(), "release");
}

TEST_F(Effects, Questions) {
  reg(VORLEN_TERMINAL_OPT_SIZE, +[](VorlenTerminal t, void* ud, VorlenSize* out) {
    *out = {24, 80, 800, 480};
    return host(t, ud).answer;
  });
  reg(VORLEN_TERMINAL_OPT_COLOR_SCHEME, +[](VorlenTerminal t, void* ud, std::uint32_t* out) {
    *out = host(t, ud).features == 1 ? 1 : 7;
    return host(t, ud).answer;
  });
  reg(VORLEN_TERMINAL_OPT_DEVICE_ATTRIBUTES, +[](VorlenTerminal t, void* ud, VorlenDeviceAttributes* out) {
    out->conformance_level = 64;
    out->feature_count = host(t, ud).features;
    for (std::size_t i = 0; i < 64; ++i) out->features[i] = static_cast<std::uint16_t>(i + 1);
    out->terminal_type = 41;
    out->version = 2;
    out->cartridge = 3;
    out->unit_id = 0xABCD;
    return host(t, ud).answer;
  });
  reg(VORLEN_TERMINAL_OPT_ENQUIRY, +[](VorlenTerminal t, void* ud) {
    const std::string& s = host(t, ud).text;
    return VorlenString{reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  });

  const auto size = fx().size(fx().ctx);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->rows, 24);
  EXPECT_EQ(size->cols, 80);
  EXPECT_EQ(size->width_px, 800u);

  h.features = 1;
  EXPECT_EQ(fx().color_scheme(fx().ctx), st::ColorScheme::dark);
  h.features = 70;
  EXPECT_EQ(fx().color_scheme(fx().ctx), st::ColorScheme::light);
  const auto da = fx().device_attributes(fx().ctx);
  ASSERT_TRUE(da.has_value());
  EXPECT_EQ(da->conformance_level, 64);
  ASSERT_EQ(da->features.size(), 64u);
  EXPECT_EQ(da->features.back(), 64);
  EXPECT_EQ(da->terminal_type, 41);
  EXPECT_EQ(da->unit_id, 0xABCDu);

  EXPECT_EQ(fx().enquiry(fx().ctx), "");
  h.text = "ack";
  EXPECT_EQ(fx().enquiry(fx().ctx), "ack");

  h.answer = false;
  EXPECT_FALSE(fx().size(fx().ctx).has_value());
  EXPECT_FALSE(fx().color_scheme(fx().ctx).has_value());
  EXPECT_FALSE(fx().device_attributes(fx().ctx).has_value());
  // XTVERSION without a host function: no effect, the built-in name.
  EXPECT_EQ(fx().xtversion, nullptr);
}

TEST_F(Effects, Records) {
  reg(VORLEN_TERMINAL_OPT_PROGRESS_REPORT, +[](VorlenTerminal t, void* ud, const VorlenProgressReport* r) {
    host(t, ud).calls.push_back(std::to_string(r->size) + " " + std::to_string(r->state) + " " +
                                std::to_string(r->progress));
  });
  reg(VORLEN_TERMINAL_OPT_SEMANTIC_PROMPT, +[](VorlenTerminal t, void* ud, const VorlenSemanticPrompt* r) {
    host(t, ud).calls.push_back(std::to_string(r->size) + " " + std::to_string(r->kind) + " " +
                                std::to_string(r->has_value) + " " + std::to_string(r->value) + " [" +
                                str(r->first) + "] [" + str(r->second) + "]");
  });
  reg(VORLEN_TERMINAL_OPT_DESKTOP_NOTIFICATION, +[](VorlenTerminal t, void* ud, const VorlenNotification* r) {
    host(t, ud).calls.push_back(std::to_string(r->size) + " " + str(r->title) + "|" + str(r->body));
  });
  reg(VORLEN_TERMINAL_OPT_RESIZE_WINDOW, +[](VorlenTerminal t, void* ud, const VorlenResizeWindow* r) {
    host(t, ud).calls.push_back(std::to_string(r->kind) + " " + std::to_string(r->value));
  });
  reg(VORLEN_TERMINAL_OPT_UNKNOWN_SEQUENCE, +[](VorlenTerminal t, void* ud, const VorlenUnknownSequence* r) {
    host(t, ud).calls.push_back(std::to_string(r->kind) + " " + std::to_string(r->truncated) + " " +
                                str(r->bytes) + " " + std::to_string(r->terminator));
  });

  fx().progress_report(fx().ctx, {vorlen::terminal::osc::ProgressReport::State::remove, std::nullopt});
  fx().progress_report(fx().ctx, {vorlen::terminal::osc::ProgressReport::State::set, 40});
  fx().semantic_prompt(fx().ctx, {1, 2, {}, {}});
  fx().semantic_prompt(fx().ctx, {4, std::nullopt, {}, "bad"});
  fx().desktop_notification(fx().ctx, "", "body");
  fx().resize_window(fx().ctx, {3, 2});
  fx().unknown_sequence(fx().ctx, {st::UnknownSequenceEvent::Kind::osc, true, {}, true});
  EXPECT_EQ(h.calls, (std::vector<std::string>{
                         "16 0 255",
                         "16 1 40",
                         "56 1 1 2 [] []",
                         "56 4 0 0 [] [bad]",
                         "40 |body",
                         "0 131075",
                         "1 1  1",
                     }));
}

TEST_F(Effects, ProgramStatus) {
  EXPECT_EQ(fx().program_status, nullptr);
  reg(VORLEN_TERMINAL_OPT_PROGRAM_STATUS, +[](VorlenTerminal t, void* ud, const VorlenProgramStatus* r) {
    host(t, ud).calls.push_back(std::to_string(r->size) + " " + std::to_string(r->state) + " " +
                                std::to_string(r->kind) + " " + std::to_string(r->progress) + " " + str(r->id) +
                                " " + str(r->app) + " [" + str(r->title) + "] [" + str(r->msg) + "]");
  });
  ASSERT_NE(fx().program_status, nullptr);
  fx().program_status(fx().ctx, {"state=working:progress=101:id=a1:app=x!y:title=aGk=", 1});
  fx().program_status(fx().ctx, {"state=blocked:kind=question:progress=42", 3});
  fx().program_status(fx().ctx, {"state=idle:progress=5:kind=auth", 0});
  EXPECT_EQ(h.calls, (std::vector<std::string>{
                         "88 1 0 255 a1  [hi] []",
                         "88 3 2 42   [] []",
                         "88 0 0 255   [] []",
                     }));
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_PROGRAM_STATUS, nullptr), VORLEN_SUCCESS);
  EXPECT_EQ(fx().program_status, nullptr);
}

TEST_F(Effects, ClipboardCodesGoToTheClipboardHelper) {
  const VorlenNotifyFn any = [](VorlenTerminal, void*) {};
  EXPECT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CLIPBOARD_WRITE, reinterpret_cast<const void*>(any)),
            VORLEN_SUCCESS);
  EXPECT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CLIPBOARD_READ, nullptr), VORLEN_SUCCESS);
  EXPECT_EQ(fx().ctx, t);
}

}  // namespace

namespace {

// A resize ends a render hold and, with in-band size reports on, reports the
// new size.
TEST_F(Effects, ResizeReleasesTheHoldAndReportsTheSize) {
  reg(VORLEN_TERMINAL_OPT_WRITE_PTY, +[](VorlenTerminal t, void* ud, const std::uint8_t* b, std::size_t n) {
    host(t, ud).calls.push_back("pty " + std::string(reinterpret_cast<const char*>(b), n));
  });
  reg(VORLEN_TERMINAL_OPT_RENDER_HOLD, +[](VorlenTerminal t, void* ud, bool hold) {
    host(t, ud).calls.push_back(hold ? "hold" : "release");
  });
  auto write = [&](std::string_view s) {
    vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };

  ASSERT_EQ(vorlen_terminal_resize(t, 12, 4, 8, 16), VORLEN_SUCCESS);
  EXPECT_TRUE(h.calls.empty());

  write("\x1b[?2026h\x1b[?2048h");
  h.calls.clear();
  ASSERT_EQ(vorlen_terminal_resize(t, 80, 24, 8, 16), VORLEN_SUCCESS);
  EXPECT_EQ(h.calls, (std::vector<std::string>{"release", "pty \x1b[48;24;80;384;640t"}));

  // A refused resize does neither.
  h.calls.clear();
  EXPECT_EQ(vorlen_terminal_resize(t, 0, 24, 8, 16), VORLEN_INVALID_VALUE);
  EXPECT_TRUE(h.calls.empty());
}

}  // namespace
