// Key encoder cases, driven through the C interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "c/terminal.hpp"
#include "support/host_allocator.hpp"
#include "vorlen.h"

namespace {

constexpr uint16_t S = VORLEN_MODS_SHIFT;
constexpr uint16_t C = VORLEN_MODS_CTRL;
constexpr uint16_t A = VORLEN_MODS_ALT;
constexpr uint16_t SUP = VORLEN_MODS_SUPER;
constexpr uint16_t CAPS = VORLEN_MODS_CAPS_LOCK;
constexpr uint16_t RALT = VORLEN_MODS_ALT | VORLEN_MODS_ALT_SIDE;

struct Opts {
  bool ckm = false;
  bool keypad = false;
  bool ignore_numlock = false;
  bool alt_esc = false;
  bool mok = false;
  uint8_t kitty = 0;
  int32_t option_as_alt = 0;
  bool bkm = false;
};

struct KeyCase {
  const char* name;
  Opts opts;
  int32_t key;
  uint16_t mods = 0;
  const char* text = "";
  uint32_t unshifted = 0;
  std::string expected;
  int32_t action = VORLEN_KEY_ACTION_PRESS;
  uint16_t consumed = 0;
};

std::string esc(const std::string& rest) { return "\x1b" + rest; }

class KeyEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vorlen_key_encoder_new(nullptr, &enc_), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_key_event_new(nullptr, &ev_), VORLEN_SUCCESS);
  }
  void TearDown() override {
    vorlen_key_event_free(ev_);
    vorlen_key_encoder_free(enc_);
  }

  void apply(const Opts& o) {
    const uint8_t b[] = {o.ckm, o.keypad, o.ignore_numlock, o.alt_esc, o.mok, o.kitty};
    for (int i = 0; i < 6; ++i) ASSERT_EQ(vorlen_key_encoder_setopt(enc_, i, &b[i]), 0);
    ASSERT_EQ(vorlen_key_encoder_setopt(enc_, VORLEN_KEY_ENCODER_OPT_OPTION_AS_ALT,
                                        &o.option_as_alt),
              0);
    const uint8_t bkm = o.bkm;
    ASSERT_EQ(vorlen_key_encoder_setopt(enc_, VORLEN_KEY_ENCODER_OPT_BACKARROW_KEY_MODE, &bkm), 0);
  }

  std::string run(const KeyCase& c) {
    apply(c.opts);
    EXPECT_EQ(vorlen_key_event_set_action(ev_, c.action), 0);
    EXPECT_EQ(vorlen_key_event_set_key(ev_, c.key), 0);
    EXPECT_EQ(vorlen_key_event_set_mods(ev_, c.mods), 0);
    EXPECT_EQ(vorlen_key_event_set_consumed_mods(ev_, c.consumed), 0);
    EXPECT_EQ(vorlen_key_event_set_utf8(ev_, c.text, std::char_traits<char>::length(c.text)), 0);
    EXPECT_EQ(vorlen_key_event_set_unshifted_codepoint(ev_, c.unshifted), 0);
    return encode();
  }

  std::string encode() {
    uint8_t buf[128];
    size_t n = 0;
    EXPECT_EQ(vorlen_key_encoder_encode(enc_, ev_, buf, sizeof buf, &n), VORLEN_SUCCESS);
    return std::string(reinterpret_cast<const char*>(buf), n);
  }

  void check(const std::vector<KeyCase>& cases) {
    for (const auto& c : cases) {
      EXPECT_EQ(run(c), c.expected) << c.name;
    }
  }

  VorlenKeyEncoder* enc_ = nullptr;
  VorlenKeyEvent* ev_ = nullptr;
};

TEST_F(KeyEncoderTest, LegacyCursorAndEditingKeys) {
  check({
      {"up", {}, VORLEN_KEY_ARROW_UP, 0, "", 0, esc("[A")},
      {"up DECCKM", {.ckm = true}, VORLEN_KEY_ARROW_UP, 0, "", 0, esc("OA")},
      {"shift up", {}, VORLEN_KEY_ARROW_UP, S, "", 0, esc("[1;2A")},
      {"shift up DECCKM", {.ckm = true}, VORLEN_KEY_ARROW_UP, S, "", 0, esc("[1;2A")},
      {"ctrl alt left", {}, VORLEN_KEY_ARROW_LEFT, C | A, "", 0, esc("[1;7D")},
      {"down repeat", {}, VORLEN_KEY_ARROW_DOWN, 0, "", 0, esc("[B"), VORLEN_KEY_ACTION_REPEAT},
      {"up release", {}, VORLEN_KEY_ARROW_UP, 0, "", 0, "", VORLEN_KEY_ACTION_RELEASE},
      {"numpad right DECCKM", {.ckm = true}, VORLEN_KEY_NUMPAD_RIGHT, 0, "", 0, esc("OC")},
      {"home", {}, VORLEN_KEY_HOME, 0, "", 0, esc("[H")},
      {"home DECCKM", {.ckm = true}, VORLEN_KEY_HOME, 0, "", 0, esc("OH")},
      {"ctrl end", {}, VORLEN_KEY_END, C, "", 0, esc("[1;5F")},
      {"numpad begin", {}, VORLEN_KEY_NUMPAD_BEGIN, 0, "", 0, esc("[E")},
      {"all four mods up", {}, VORLEN_KEY_ARROW_UP, S | C | A | SUP, "", 0, esc("[1;16A")},
      {"insert", {}, VORLEN_KEY_INSERT, 0, "", 0, esc("[2~")},
      {"shift delete", {}, VORLEN_KEY_DELETE, S, "", 0, esc("[3;2~")},
      {"numpad page up", {}, VORLEN_KEY_NUMPAD_PAGE_UP, 0, "", 0, esc("[5~")},
      {"ctrl page down", {}, VORLEN_KEY_PAGE_DOWN, C, "", 0, esc("[6;5~")},
      {"help", {}, VORLEN_KEY_HELP, 0, "", 0, esc("[28~")},
      {"alt context menu", {}, VORLEN_KEY_CONTEXT_MENU, A, "", 0, esc("[29;3~")},
  });
}

TEST_F(KeyEncoderTest, LegacyFunctionKeys) {
  check({
      {"F1", {}, VORLEN_KEY_F1, 0, "", 0, esc("OP")},
      {"F2", {}, VORLEN_KEY_F2, 0, "", 0, esc("OQ")},
      {"F3", {}, VORLEN_KEY_F3, 0, "", 0, esc("OR")},
      {"F4", {}, VORLEN_KEY_F4, 0, "", 0, esc("OS")},
      {"shift F1", {}, VORLEN_KEY_F1, S, "", 0, esc("[1;2P")},
      {"ctrl F3", {}, VORLEN_KEY_F3, C, "", 0, esc("[13;5~")},
      {"alt F4", {}, VORLEN_KEY_F4, A, "", 0, esc("[1;3S")},
      {"F5", {}, VORLEN_KEY_F5, 0, "", 0, esc("[15~")},
      {"F6", {}, VORLEN_KEY_F6, 0, "", 0, esc("[17~")},
      {"F11", {}, VORLEN_KEY_F11, 0, "", 0, esc("[23~")},
      {"ctrl F12", {}, VORLEN_KEY_F12, C, "", 0, esc("[24;5~")},
      {"F13", {}, VORLEN_KEY_F13, 0, "", 0, esc("[25~")},
      {"F16", {}, VORLEN_KEY_F16, 0, "", 0, esc("[29~")},
      {"F20", {}, VORLEN_KEY_F20, 0, "", 0, esc("[34~")},
      {"F21", {}, VORLEN_KEY_F21, 0, "", 0, esc("[42~")},
      {"shift F25", {}, VORLEN_KEY_F25, S, "", 0, esc("[46;2~")},
      {"F5 DECCKM unchanged", {.ckm = true}, VORLEN_KEY_F5, 0, "", 0, esc("[15~")},
  });
}

TEST_F(KeyEncoderTest, LegacyKeypad) {
  const Opts app{.keypad = true};
  const Opts app_ignored{.keypad = true, .ignore_numlock = true};
  check({
      {"numpad 5", {}, VORLEN_KEY_NUMPAD_5, 0, "5", 0, "5"},
      {"numpad 5 application", app, VORLEN_KEY_NUMPAD_5, 0, "5", 0, esc("Ou")},
      {"numpad 5 application, DEC 1035 on", app_ignored, VORLEN_KEY_NUMPAD_5, 0, "5", 0, "5"},
      {"ctrl numpad 0 application", app, VORLEN_KEY_NUMPAD_0, C, "", 0, esc("O5p")},
      {"ctrl numpad 0 normal", {}, VORLEN_KEY_NUMPAD_0, C, "", 0, "0"},
      {"numpad 9 application", app, VORLEN_KEY_NUMPAD_9, 0, "", 0, esc("Oy")},
      {"numpad add", {}, VORLEN_KEY_NUMPAD_ADD, 0, "+", 0, "+"},
      {"numpad add application", app, VORLEN_KEY_NUMPAD_ADD, 0, "", 0, esc("Ok")},
      {"numpad decimal application", app, VORLEN_KEY_NUMPAD_DECIMAL, 0, "", 0, esc("On")},
      {"numpad divide application", app, VORLEN_KEY_NUMPAD_DIVIDE, 0, "", 0, esc("Oo")},
      {"numpad multiply application", app, VORLEN_KEY_NUMPAD_MULTIPLY, 0, "", 0, esc("Oj")},
      {"numpad subtract application", app, VORLEN_KEY_NUMPAD_SUBTRACT, 0, "", 0, esc("Om")},
      {"numpad enter", {}, VORLEN_KEY_NUMPAD_ENTER, 0, "\r", 0, "\r"},
      {"numpad enter application", app, VORLEN_KEY_NUMPAD_ENTER, 0, "\r", 0, esc("OM")},
      {"shift numpad enter application", app, VORLEN_KEY_NUMPAD_ENTER, S, "", 0, esc("O2M")},
      {"numpad equal has no row", app, VORLEN_KEY_NUMPAD_EQUAL, 0, "=", 0, "="},
  });
}

TEST_F(KeyEncoderTest, LegacyEnterTabEscapeBackspace) {
  const Opts mok{.mok = true};
  check({
      {"enter", {}, VORLEN_KEY_ENTER, 0, "\r", 0, "\r"},
      {"shift enter", {}, VORLEN_KEY_ENTER, S, "", 0, esc("[27;2;13~")},
      {"alt enter", {}, VORLEN_KEY_ENTER, A, "", 0, esc("\r")},
      {"alt enter mok", mok, VORLEN_KEY_ENTER, A, "", 0, esc("[27;3;13~")},
      {"ctrl enter", {}, VORLEN_KEY_ENTER, C, "", 0, esc("[27;5;13~")},
      {"tab", {}, VORLEN_KEY_TAB, 0, "\t", 0, "\t"},
      {"shift tab", {}, VORLEN_KEY_TAB, S, "", 0, esc("[Z")},
      {"shift tab mok", mok, VORLEN_KEY_TAB, S, "", 0, esc("[27;2;9~")},
      {"alt tab", {}, VORLEN_KEY_TAB, A, "", 0, esc("\t")},
      {"ctrl shift tab", {}, VORLEN_KEY_TAB, C | S, "", 0, esc("[27;6;9~")},
      {"escape", {}, VORLEN_KEY_ESCAPE, 0, "\x1b", 0, esc("")},
      {"alt escape", {}, VORLEN_KEY_ESCAPE, A, "", 0, esc("\x1b")},
      {"shift escape", {}, VORLEN_KEY_ESCAPE, S, "", 0, esc("[27;2;27~")},
      {"backspace", {}, VORLEN_KEY_BACKSPACE, 0, "\x7f", 0, "\x7f"},
      {"backspace DECBKM", {.bkm = true}, VORLEN_KEY_BACKSPACE, 0, "", 0, "\b"},
      {"ctrl backspace", {}, VORLEN_KEY_BACKSPACE, C, "", 0, "\b"},
      {"ctrl backspace DECBKM", {.bkm = true}, VORLEN_KEY_BACKSPACE, C, "", 0, "\x7f"},
      {"alt backspace", {}, VORLEN_KEY_BACKSPACE, A, "", 0, esc("\x7f")},
      {"ctrl alt backspace", {}, VORLEN_KEY_BACKSPACE, C | A, "", 0, esc("\b")},
      {"alt backspace mok", mok, VORLEN_KEY_BACKSPACE, A, "", 0, esc("[27;3;127~")},
      {"backspace with printable text", {}, VORLEN_KEY_BACKSPACE, 0, "x", 0, ""},
  });
}

TEST_F(KeyEncoderTest, LegacyModifyOtherKeys) {
  const Opts mok{.mok = true};
  const Opts mok_alt{.mok = true, .option_as_alt = 1};
  check({
      {"ctrl shift A", mok, VORLEN_KEY_KEY_A, C | S, "A", 'a', esc("[27;6;65~")},
      {"ctrl a", mok, VORLEN_KEY_KEY_A, C, "a", 'a', esc("[27;5;97~")},
      {"shift a", mok, VORLEN_KEY_KEY_A, S, "A", 'a', esc("[27;2;65~")},
      {"shift 1 stays text", mok, VORLEN_KEY_DIGIT_1, S, "!", '1', "!"},
      {"ctrl 1", mok, VORLEN_KEY_DIGIT_1, C, "1", '1', esc("[27;5;49~")},
      {"ctrl space", mok, VORLEN_KEY_SPACE, C, " ", ' ', esc("[27;5;32~")},
      {"alt a, alt not counted", mok, VORLEN_KEY_KEY_A, A, "a", 'a', "a"},
      {"alt a, alt counted", mok_alt, VORLEN_KEY_KEY_A, A, "a", 'a', esc("[27;3;97~")},
      {"plain a", mok, VORLEN_KEY_KEY_A, 0, "a", 'a', "a"},
  });
}

TEST_F(KeyEncoderTest, LegacyControlCharacters) {
  check({
      {"ctrl c", {}, VORLEN_KEY_KEY_C, C, "c", 'c', "\x03"},
      {"ctrl c without text", {}, VORLEN_KEY_KEY_C, C, "", 0, "\x03"},
      {"ctrl alt c without text", {}, VORLEN_KEY_KEY_C, C | A, "", 0, esc("\x03")},
      {"ctrl alt c, alt consumed", {}, VORLEN_KEY_KEY_C, C | A, "c", 'c', "\x03", VORLEN_KEY_ACTION_PRESS, A},
      {"ctrl i", {}, VORLEN_KEY_KEY_I, C, "i", 'i', esc("[105;5u")},
      {"ctrl m", {}, VORLEN_KEY_KEY_M, C, "m", 'm', esc("[109;5u")},
      {"ctrl [", {}, VORLEN_KEY_BRACKET_LEFT, C, "[", '[', esc("[91;5u")},
      {"ctrl a caps lock", {}, VORLEN_KEY_KEY_A, C | CAPS, "A", 'a', "\x01"},
      {"ctrl shift a", {}, VORLEN_KEY_KEY_A, C | S, "A", 'a', esc("[97;6u")},
      {"ctrl alt shift a", {}, VORLEN_KEY_KEY_A, C | A | S, "A", 'a', esc("[97;8u")},
      {"ctrl shift 2 gives @", {}, VORLEN_KEY_DIGIT_2, C | S, "@", '2', esc("[64;5u")},
      {"ctrl 2", {}, VORLEN_KEY_DIGIT_2, C, "2", '2', std::string(1, '\0')},
      {"ctrl space", {}, VORLEN_KEY_SPACE, C, " ", ' ', std::string(1, '\0')},
      {"ctrl 3", {}, VORLEN_KEY_DIGIT_3, C, "3", '3', esc("")},
      {"ctrl backslash", {}, VORLEN_KEY_BACKSLASH, C, "\\", '\\', "\x1c"},
      {"ctrl ]", {}, VORLEN_KEY_BRACKET_RIGHT, C, "]", ']', "\x1d"},
      {"ctrl shift 6 gives ^", {}, VORLEN_KEY_DIGIT_6, C | S, "^", '6', "\x1e"},
      {"ctrl /", {}, VORLEN_KEY_SLASH, C, "/", '/', "\x1f"},
      {"ctrl 8", {}, VORLEN_KEY_DIGIT_8, C, "8", '8', "\x7f"},
      {"ctrl 0", {}, VORLEN_KEY_DIGIT_0, C, "0", '0', "0"},
      {"ctrl super a", {}, VORLEN_KEY_KEY_A, C | SUP, "a", 'a', esc("[97;5u")},
      {"ctrl key without text or code point", {}, VORLEN_KEY_PAUSE, C, "", 0, ""},
  });
}

TEST_F(KeyEncoderTest, LegacyAltPrefixAndText) {
  const Opts prefix_always{.alt_esc = true, .option_as_alt = 1};
  const Opts prefix_left{.alt_esc = true, .option_as_alt = 2};
  const Opts prefix_right{.alt_esc = true, .option_as_alt = 3};
  const Opts prefix_never{.alt_esc = true, .option_as_alt = 0};
  check({
      {"alt a, always", prefix_always, VORLEN_KEY_KEY_A, A, "a", 'a', esc("a")},
      {"left alt a, left only", prefix_left, VORLEN_KEY_KEY_A, A, "a", 'a', esc("a")},
      {"right alt a, left only", prefix_left, VORLEN_KEY_KEY_A, RALT, "a", 'a', "a"},
      {"right alt a, right only", prefix_right, VORLEN_KEY_KEY_A, RALT, "a", 'a', esc("a")},
      {"alt a, never", prefix_never, VORLEN_KEY_KEY_A, A, "a", 'a', "a"},
      {"alt a, prefix off", {.option_as_alt = 1}, VORLEN_KEY_KEY_A, A, "a", 'a', "a"},
      {"alt e with composed text", prefix_always, VORLEN_KEY_KEY_E, A, "\xc3\xa9", 'e', esc("e")},
      {"alt with text only", prefix_always, VORLEN_KEY_UNIDENTIFIED, A, "\xc3\xa9", 0, esc("\xc3\xa9")},
      {"alt, surrogate code point", prefix_always, VORLEN_KEY_UNIDENTIFIED, A, "ab", 0xD800, "ab"},
      {"alt consumed", prefix_always, VORLEN_KEY_KEY_A, A, "\xc3\xa5", 'a', "\xc3\xa5", VORLEN_KEY_ACTION_PRESS, A},
      {"plain text", {}, VORLEN_KEY_KEY_A, 0, "a", 'a', "a"},
      {"multi-byte text", {}, VORLEN_KEY_UNIDENTIFIED, 0, "\xe2\x82\xac", 0, "\xe2\x82\xac"},
      {"super a", {}, VORLEN_KEY_KEY_A, SUP, "a", 'a', ""},
      {"release", {}, VORLEN_KEY_KEY_A, 0, "a", 'a', "", VORLEN_KEY_ACTION_RELEASE},
  });
}

TEST_F(KeyEncoderTest, KittyDisambiguate) {
  const Opts k1{.kitty = 1};
  check({
      {"a", k1, VORLEN_KEY_KEY_A, 0, "a", 'a', "a"},
      {"ctrl a", k1, VORLEN_KEY_KEY_A, C, "\x01", 'a', esc("[97;5u")},
      {"ctrl caps a", k1, VORLEN_KEY_KEY_A, C | CAPS, "\x01", 'a', esc("[97;69u")},
      {"shift a consumed", k1, VORLEN_KEY_KEY_A, S, "A", 'a', "A", VORLEN_KEY_ACTION_PRESS, S},
      {"escape", k1, VORLEN_KEY_ESCAPE, 0, "\x1b", 0, esc("[27u")},
      {"enter", k1, VORLEN_KEY_ENTER, 0, "\r", 0, "\r"},
      {"shift enter", k1, VORLEN_KEY_ENTER, S, "\r", 0, esc("[13;2u")},
      {"enter with text", k1, VORLEN_KEY_ENTER, S, "x", 0, "x"},
      {"backspace", k1, VORLEN_KEY_BACKSPACE, 0, "", 0, "\x7f"},
      {"backspace with text", k1, VORLEN_KEY_BACKSPACE, 0, "x", 0, ""},
      {"tab", k1, VORLEN_KEY_TAB, 0, "", 0, "\t"},
      {"up", k1, VORLEN_KEY_ARROW_UP, 0, "", 0, esc("[A")},
      {"shift up", k1, VORLEN_KEY_ARROW_UP, S, "", 0, esc("[1;2A")},
      {"F1", k1, VORLEN_KEY_F1, 0, "", 0, esc("[P")},
      {"F3", k1, VORLEN_KEY_F3, 0, "", 0, esc("[13~")},
      {"ctrl F5", k1, VORLEN_KEY_F5, C, "", 0, esc("[15;5~")},
      {"page up", k1, VORLEN_KEY_PAGE_UP, 0, "", 0, esc("[5~")},
      {"numpad 1 with text", k1, VORLEN_KEY_NUMPAD_1, 0, "1", 0, "1"},
      {"ctrl numpad 1", k1, VORLEN_KEY_NUMPAD_1, C, "1", 0, esc("[57400;5u")},
      {"left shift", k1, VORLEN_KEY_SHIFT_LEFT, S, "", 0, ""},
      {"release a", k1, VORLEN_KEY_KEY_A, 0, "a", 'a', "", VORLEN_KEY_ACTION_RELEASE},
      {"no entry, text only", k1, VORLEN_KEY_UNIDENTIFIED, C, "\xc3\xa9", 0, "\xc3\xa9"},
  });
}

TEST_F(KeyEncoderTest, KittyEventTypes) {
  const Opts k3{.kitty = 3};
  check({
      {"release a", k3, VORLEN_KEY_KEY_A, 0, "a", 'a', esc("[97;1:3u"), VORLEN_KEY_ACTION_RELEASE},
      {"release enter", k3, VORLEN_KEY_ENTER, 0, "", 0, "", VORLEN_KEY_ACTION_RELEASE},
      {"press up", k3, VORLEN_KEY_ARROW_UP, 0, "", 0, esc("[1;1:1A")},
      {"release ctrl up", k3, VORLEN_KEY_ARROW_UP, C, "", 0, esc("[1;5:3A"), VORLEN_KEY_ACTION_RELEASE},
      {"press a", k3, VORLEN_KEY_KEY_A, 0, "a", 'a', "a"},
      {"press ctrl a", k3, VORLEN_KEY_KEY_A, C, "\x01", 'a', esc("[97;5u")},
      {"repeat ctrl a", k3, VORLEN_KEY_KEY_A, C, "\x01", 'a', esc("[97;5:2u"), VORLEN_KEY_ACTION_REPEAT},
      {"release enter, all keys", {.kitty = 10}, VORLEN_KEY_ENTER, 0, "", 0, esc("[13;1:3u"), VORLEN_KEY_ACTION_RELEASE},
  });
}

TEST_F(KeyEncoderTest, KittyAllKeysAlternatesAndText) {
  const Opts k8{.kitty = 8};
  check({
      {"enter", k8, VORLEN_KEY_ENTER, 0, "\r", 0, esc("[13u")},
      {"backspace", k8, VORLEN_KEY_BACKSPACE, 0, "", 0, esc("[127u")},
      {"a", k8, VORLEN_KEY_KEY_A, 0, "a", 'a', esc("[97u")},
      {"left shift", k8, VORLEN_KEY_SHIFT_LEFT, S, "", 0, esc("[57441;2u")},
      {"right alt", k8, VORLEN_KEY_ALT_RIGHT, RALT, "", 0, esc("[57449;3u")},
      {"caps lock", k8, VORLEN_KEY_CAPS_LOCK, CAPS, "", 0, esc("[57358;65u")},
      {"numpad 1", k8, VORLEN_KEY_NUMPAD_1, 0, "1", 0, esc("[57400u")},
      {"numpad enter", k8, VORLEN_KEY_NUMPAD_ENTER, 0, "\r", 0, esc("[57414u")},
      {"numpad begin", k8, VORLEN_KEY_NUMPAD_BEGIN, 0, "", 0, esc("[57427u")},
      {"F13", k8, VORLEN_KEY_F13, 0, "", 0, esc("[57376u")},
      {"F25", k8, VORLEN_KEY_F25, 0, "", 0, esc("[57388u")},
      {"print screen", k8, VORLEN_KEY_PRINT_SCREEN, 0, "", 0, esc("[57361u")},
      {"shift A alternates", {.kitty = 4}, VORLEN_KEY_KEY_A, S, "A", 'a', esc("[97:65;2u")},
      {"A key giving q", {.kitty = 12}, VORLEN_KEY_KEY_A, 0, "q", 'q', esc("[113::97u")},
      {"shift A key giving Q", {.kitty = 12}, VORLEN_KEY_KEY_A, S, "Q", 'q', esc("[113:81:97;2u")},
      {"alternates skip control codes", {.kitty = 12}, VORLEN_KEY_ESCAPE, S, "", 0, esc("[27;2u")},
      {"text", {.kitty = 24}, VORLEN_KEY_KEY_A, 0, "a", 'a', esc("[97;;97u")},
      {"text dropped with ctrl", {.kitty = 24}, VORLEN_KEY_KEY_A, C, "a", 'a', esc("[97;5u")},
      {"shifted text", {.kitty = 24}, VORLEN_KEY_KEY_A, S, "A", 'a', esc("[97;2;65u")},
      {"alt text, alt not counted", {.kitty = 24}, VORLEN_KEY_KEY_A, A, "a", 'a', esc("[97;3;97u")},
      {"alt text, alt counted", {.kitty = 24, .option_as_alt = 1}, VORLEN_KEY_KEY_A, A, "a", 'a', esc("[97;3u")},
      {"two code points", {.kitty = 24}, VORLEN_KEY_KEY_A, 0, "ab", 'a', esc("[97;;97:98u")},
      {"repeat with text", {.kitty = 26}, VORLEN_KEY_KEY_A, 0, "a", 'a', esc("[97;1:2;97u"), VORLEN_KEY_ACTION_REPEAT},
  });
}

// -- C interface: results, buffers and option checks.

TEST_F(KeyEncoderTest, TooSmallBufferReportsNeededLength) {
  ASSERT_EQ(vorlen_key_event_set_key(ev_, VORLEN_KEY_ARROW_UP), 0);
  uint8_t buf[8] = {};
  size_t n = 0;
  EXPECT_EQ(vorlen_key_encoder_encode(enc_, ev_, buf, 1, &n), VORLEN_OUT_OF_SPACE);
  EXPECT_EQ(n, 3u);
  n = 0;
  EXPECT_EQ(vorlen_key_encoder_encode(enc_, ev_, nullptr, 0, &n), VORLEN_OUT_OF_SPACE);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(vorlen_key_encoder_encode(enc_, ev_, buf, 3, &n), VORLEN_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), esc("[A"));
}

TEST_F(KeyEncoderTest, NothingToSendIsSuccessWithZeroLength) {
  ASSERT_EQ(vorlen_key_event_set_action(ev_, VORLEN_KEY_ACTION_RELEASE), 0);
  ASSERT_EQ(vorlen_key_event_set_key(ev_, VORLEN_KEY_ARROW_UP), 0);
  size_t n = 99;
  EXPECT_EQ(vorlen_key_encoder_encode(enc_, ev_, nullptr, 0, &n), VORLEN_SUCCESS);
  EXPECT_EQ(n, 0u);
}

TEST_F(KeyEncoderTest, NullHandlesAndOutputsAreInvalid) {
  uint8_t buf[8];
  size_t n = 0;
  const uint8_t on = 1;
  EXPECT_EQ(vorlen_key_encoder_encode(nullptr, ev_, buf, sizeof buf, &n), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_encoder_encode(enc_, nullptr, buf, sizeof buf, &n), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_encoder_encode(enc_, ev_, buf, sizeof buf, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_encoder_setopt(nullptr, 0, &on), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_encoder_setopt(enc_, 0, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_event_set_action(nullptr, 1), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_event_set_key(nullptr, 1), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_event_set_mods(nullptr, 1), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_event_set_consumed_mods(nullptr, 1), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_event_set_utf8(nullptr, "a", 1), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_event_set_unshifted_codepoint(nullptr, 1), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_event_new(nullptr, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_encoder_new(nullptr, nullptr), VORLEN_INVALID_VALUE);
  vorlen_key_event_free(nullptr);
  vorlen_key_encoder_free(nullptr);
}

TEST_F(KeyEncoderTest, OutOfRangeValuesAreRefusedAndChangeNothing) {
  ASSERT_EQ(vorlen_key_event_set_key(ev_, VORLEN_KEY_ARROW_UP), 0);
  EXPECT_EQ(vorlen_key_event_set_key(ev_, VORLEN_KEY_COUNT), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_event_set_key(ev_, -1), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_event_set_action(ev_, 3), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_event_set_action(ev_, -1), VORLEN_INVALID_VALUE);
  const uint8_t on = 1;
  EXPECT_EQ(vorlen_key_encoder_setopt(enc_, 8, &on), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_key_encoder_setopt(enc_, -1, &on), VORLEN_INVALID_VALUE);
  EXPECT_EQ(encode(), esc("[A"));  // still a press of arrow up

  // Option 6 accepts 0-3 only; a refused value keeps the previous one.
  ASSERT_EQ(vorlen_key_encoder_setopt(enc_, VORLEN_KEY_ENCODER_OPT_ALT_ESC_PREFIX, &on), 0);
  const int32_t always = 1;
  const int32_t bad = 4;
  ASSERT_EQ(vorlen_key_encoder_setopt(enc_, VORLEN_KEY_ENCODER_OPT_OPTION_AS_ALT, &always), 0);
  EXPECT_EQ(vorlen_key_encoder_setopt(enc_, VORLEN_KEY_ENCODER_OPT_OPTION_AS_ALT, &bad),
            VORLEN_INVALID_VALUE);
  ASSERT_EQ(vorlen_key_event_set_key(ev_, VORLEN_KEY_KEY_A), 0);
  ASSERT_EQ(vorlen_key_event_set_mods(ev_, VORLEN_MODS_ALT), 0);
  ASSERT_EQ(vorlen_key_event_set_utf8(ev_, "a", 1), 0);
  EXPECT_EQ(encode(), esc("a"));
}

TEST_F(KeyEncoderTest, KittyFlagsKeepLowFiveBitsAndNullTextIsEmpty) {
  const uint8_t flags = 0xE1;  // only bit 0 survives
  ASSERT_EQ(vorlen_key_encoder_setopt(enc_, VORLEN_KEY_ENCODER_OPT_KITTY_FLAGS, &flags), 0);
  ASSERT_EQ(vorlen_key_event_set_key(ev_, VORLEN_KEY_ESCAPE), 0);
  ASSERT_EQ(vorlen_key_event_set_utf8(ev_, nullptr, 5), 0);
  EXPECT_EQ(encode(), esc("[27u"));
  const uint8_t high_only = 0xE0;
  ASSERT_EQ(vorlen_key_encoder_setopt(enc_, VORLEN_KEY_ENCODER_OPT_KITTY_FLAGS, &high_only), 0);
  EXPECT_EQ(encode(), esc(""));  // legacy Escape
}

TEST_F(KeyEncoderTest, UnshiftedCodepointKeepsTwentyOneBits) {
  const uint8_t k1 = 1;
  ASSERT_EQ(vorlen_key_encoder_setopt(enc_, VORLEN_KEY_ENCODER_OPT_KITTY_FLAGS, &k1), 0);
  ASSERT_EQ(vorlen_key_event_set_key(ev_, VORLEN_KEY_UNIDENTIFIED), 0);
  ASSERT_EQ(vorlen_key_event_set_mods(ev_, VORLEN_MODS_CTRL), 0);
  ASSERT_EQ(vorlen_key_event_set_unshifted_codepoint(ev_, 0xFFE00000u | 'x'), 0);
  EXPECT_EQ(encode(), esc("[120;5u"));
}

// Allocation goes through the host allocator and failure leaves out alone.
using vorlen::test::CountingAllocator;

TEST(KeyEncoderAllocation, UsesHostAllocatorAndReportsFailure) {
  CountingAllocator counter;
  const VorlenAllocator a = counter.record();
  VorlenKeyEncoder* enc = nullptr;
  VorlenKeyEvent* ev = nullptr;
  ASSERT_EQ(vorlen_key_encoder_new(&a, &enc), VORLEN_SUCCESS);
  ASSERT_EQ(vorlen_key_event_new(&a, &ev), VORLEN_SUCCESS);
  EXPECT_EQ(counter.allocs, 2);
  vorlen_key_event_free(ev);
  vorlen_key_encoder_free(enc);
  EXPECT_EQ(counter.frees, 2);

  counter.fail = true;
  auto* sentinel = reinterpret_cast<VorlenKeyEncoder*>(0x1);
  enc = sentinel;
  EXPECT_EQ(vorlen_key_encoder_new(&a, &enc), VORLEN_OUT_OF_MEMORY);
  EXPECT_EQ(enc, sentinel);
  VorlenKeyEvent* ev_sentinel = reinterpret_cast<VorlenKeyEvent*>(0x1);
  ev = ev_sentinel;
  EXPECT_EQ(vorlen_key_event_new(&a, &ev), VORLEN_OUT_OF_MEMORY);
  EXPECT_EQ(ev, ev_sentinel);
}

}  // namespace

// Options copied from a terminal's state, then encoding as those options say.
struct FromTerminalCase {
  const char* name;
  void (*setup)(vorlen::terminal::Terminal&);
  int32_t key;
  uint16_t mods;
  const char* text;
  uint32_t unshifted;
  std::string expected;
};

TEST_F(KeyEncoderTest, OptionsFromTerminal) {
  using vorlen::terminal::modes::Mode;
  const std::vector<FromTerminalCase> cases = {
      {"defaults", [](vorlen::terminal::Terminal&) {}, VORLEN_KEY_ARROW_UP, 0, "", 0, esc("[A")},
      {"DECCKM", [](vorlen::terminal::Terminal& t) { t.modes.set(Mode::cursor_keys, true); },
       VORLEN_KEY_ARROW_UP, 0, "", 0, esc("OA")},
      {"kitty flags of the active screen",
       [](vorlen::terminal::Terminal& t) { t.screen().kitty_keyboard.flags[0] = 1; },
       VORLEN_KEY_KEY_A, C, "a", 'a', esc("[97;5u")},
      {"modifyOtherKeys 2", [](vorlen::terminal::Terminal& t) { t.flags.modify_other_keys_2 = true; },
       VORLEN_KEY_KEY_A, C, "a", 'a', esc("[27;5;97~")},
      {"alt prefix, but option 6 back at 0",
       [](vorlen::terminal::Terminal& t) { t.modes.set(Mode::meta_sends_escape, true); },
       VORLEN_KEY_KEY_A, A, "a", 'a', "a"},
  };
  for (const auto& c : cases) {
    VorlenTerminal term = nullptr;
    ASSERT_EQ(vorlen_terminal_new(nullptr, &term, 20, 5), VORLEN_SUCCESS);
    c.setup(term->terminal);
    const int32_t mac_alt = 1;
    ASSERT_EQ(vorlen_key_encoder_setopt(enc_, VORLEN_KEY_ENCODER_OPT_OPTION_AS_ALT, &mac_alt), 0);
    vorlen_key_encoder_setopt_from_terminal(enc_, term);
    EXPECT_EQ(vorlen_key_event_set_key(ev_, c.key), 0);
    EXPECT_EQ(vorlen_key_event_set_mods(ev_, c.mods), 0);
    EXPECT_EQ(vorlen_key_event_set_utf8(ev_, c.text, std::char_traits<char>::length(c.text)), 0);
    EXPECT_EQ(vorlen_key_event_set_unshifted_codepoint(ev_, c.unshifted), 0);
    EXPECT_EQ(encode(), c.expected) << c.name;
    // Null on either side changes nothing.
    vorlen_key_encoder_setopt_from_terminal(nullptr, term);
    vorlen_key_encoder_setopt_from_terminal(enc_, nullptr);
    EXPECT_EQ(encode(), c.expected) << c.name;
    vorlen_terminal_free(term);
  }
  // A Linux host then counts Alt as Alt: Alt+a sends ESC a.
  const int32_t alt = 1;
  ASSERT_EQ(vorlen_key_encoder_setopt(enc_, VORLEN_KEY_ENCODER_OPT_OPTION_AS_ALT, &alt), 0);
  EXPECT_EQ(encode(), esc("a"));
}
