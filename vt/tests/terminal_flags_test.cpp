#include <gtest/gtest.h>

#include "terminal/terminal_flags.hpp"

namespace {

using namespace vorlen::terminal;

TEST(TerminalFlags, InitialValues) {
  const TerminalFlags f = TerminalFlags::init(0x15);
  EXPECT_EQ(f.shell_redraws_prompt, ShellRedrawsPrompt::full);
  EXPECT_FALSE(f.modify_other_keys_2);
  EXPECT_EQ(f.mouse_event, MouseEvent::none);
  EXPECT_EQ(f.mouse_format, MouseFormat::x10);
  EXPECT_EQ(f.mouse_shift_capture, MouseShiftCapture::unset);
  EXPECT_EQ(f.checksum_extension, 0x15);
  EXPECT_TRUE(f.switch_74);
  EXPECT_TRUE(f.visible);
  EXPECT_TRUE(f.resize_keeps_rows);
  EXPECT_FALSE(f.switch_77 || f.switch_78 || f.switch_79);
  EXPECT_FALSE(f.dirty.any());
  // Only 5 bits are kept.
  EXPECT_EQ(TerminalFlags::init(0xFF).checksum_extension, 0x1F);
}

TEST(TerminalFlags, FullResetKeepsOnlyVisibilityAndResizeKeepsRows) {
  struct Case {
    bool visible;
    bool resize_keeps_rows;
  };
  for (Case c : {Case{true, true}, Case{false, false}, Case{false, true}, Case{true, false}}) {
    TerminalFlags f = TerminalFlags::init(3);
    f.shell_redraws_prompt = ShellRedrawsPrompt::last_line;
    f.modify_other_keys_2 = true;
    f.mouse_event = MouseEvent::any;
    f.mouse_format = MouseFormat::sgr_pixels;
    f.mouse_shift_capture = MouseShiftCapture::on;
    f.checksum_extension = 0x1F;
    f.switch_74 = false;
    f.switch_77 = f.switch_78 = f.switch_79 = true;
    f.visible = c.visible;
    f.resize_keeps_rows = c.resize_keeps_rows;
    f.dirty = {true, true, false, true, true};

    f.full_reset(7);

    TerminalFlags want = TerminalFlags::init(7);
    want.visible = c.visible;
    want.resize_keeps_rows = c.resize_keeps_rows;
    want.dirty.clear = true;
    EXPECT_EQ(f, want);
    EXPECT_EQ(f.dirty, (DirtyFlags{false, false, true, false, false}));
  }
}

}  // namespace
