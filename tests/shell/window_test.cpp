// window_test.cpp -- the window's class and creation, the procedure's Escape and destruction
// handling, and the cursor's display counter.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/cursor.h"
#include "platform/headless/headless_video.h"
#include "shell/main_window.h"
#include "shell/timeline.h"
#include "support/shell_support.h"

namespace {

// Creates the show's window on the headless platform and feeds its procedure messages, mostly by
// direct call, then checks the shell's globals and the platform's log. Escape works in two stages:
// the first press sets state 2 and the second raises quit_requested, while destruction raises it
// at once. Those globals persist, so SetUp resets the shell before it creates the window, and
// tests that loop over cases reset again.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_shell();
        create_main_window(platform_instance(), 5);
        ASSERT_NE(main_window, nullptr);
    }

    static void press_escape(int32_t repeat = 0)
    {
        // Bit 30 of a key message's lparam says the key was already down, which is how auto-repeat
        // is told from a fresh press; the low word is the repeat count of 1.
        main_window_proc(main_window, WM_KEYDOWN, VK_ESCAPE, repeat ? (1 | (1 << 30)) : 1);
    }
};

TEST_F(WindowTest, CreatesTheShowWindowOfTheShowClass)
{
    const HeadlessVideoLog* log = headless_video_log();
    EXPECT_STREQ(log->class_name, "tovkDemo");
    EXPECT_EQ(log->class_style, 0x23u);
    // Windows takes a system colour index plus one in place of a brush, so that index 0 differs
    // from no brush.
    EXPECT_EQ(log->class_background, static_cast<uintptr_t>(COLOR_WINDOW + 1));
    EXPECT_EQ(log->class_has_cursor, 1);
    EXPECT_STREQ(log->window_class, "tovkDemo");
    EXPECT_STREQ(log->window_title, INTRO_KIT_TITLE);
    EXPECT_EQ(log->window_style, 0xCF0000u);
    EXPECT_EQ(log->window_x, 0);
    EXPECT_EQ(log->window_y, 0);
    // The 5 given to create_main_window in SetUp arrives here unchanged.
    EXPECT_EQ(log->show_command, 5);
}

TEST_F(WindowTest, FirstEscapeStartsTheFadeOutSecondQuits)
{
    press_escape();
    EXPECT_EQ(get_show_state(), 2u);
    EXPECT_EQ(escape_seen, 1);
    EXPECT_EQ(quit_requested, 0);
    // A quit message is posted on the first press too, yet quit_requested stays 0. The flag is
    // what ends the show, so the fade-out can still play.
    EXPECT_EQ(headless_video_log()->quit_posts, 1u);

    // A state other than 2 makes it visible if the second press were to set the state again.
    set_show_state(3);  // during the credits
    press_escape();
    EXPECT_EQ(quit_requested, 1);
    EXPECT_EQ(get_show_state(), 3u);  // the second Escape leaves the state alone
    EXPECT_EQ(headless_video_log()->quit_posts, 2u);
}

TEST_F(WindowTest, AutoRepeatCountsAsASecondPress)
{
    press_escape();
    // The procedure doesn't look at the repeat bit, so holding Escape down quits without a release
    // in between.
    press_escape(1);
    EXPECT_EQ(quit_requested, 1);
}

TEST_F(WindowTest, OtherKeysAndMessagesAreIgnored)
{
    main_window_proc(main_window, WM_KEYDOWN, 'A', 1);
    main_window_proc(main_window, WM_KEYUP, VK_ESCAPE, 1);
    // Escape's key code equals its character code, so only the message type tells this from a real
    // key press.
    main_window_proc(main_window, WM_CHAR, VK_ESCAPE, 1);
    EXPECT_EQ(get_show_state(), 0u);
    EXPECT_EQ(escape_seen, 0);
    EXPECT_EQ(quit_requested, 0);
    EXPECT_EQ(headless_video_log()->quit_posts, 0u);
}

TEST_F(WindowTest, DestructionQuitsFromAnyEscapeState)
{
    // Runs with no press and with one. Destruction leaves the state as it was: 0 without a press,
    // 2 after one.
    for (int32_t escapes = 0; escapes < 2; ++escapes) {
        SetUp();
        for (int32_t i = 0; i < escapes; ++i) press_escape();
        EXPECT_EQ(window_destroy(main_window), 1);
        EXPECT_EQ(quit_requested, 1) << escapes;
        EXPECT_EQ(get_show_state(), escapes ? 2u : 0u);
    }
}

TEST_F(WindowTest, ClosingTheWindowArrivesAsItsDestruction)
{
    headless_script_close(0);
    WindowMessage message;
    // This is poll 0, the one the close was scripted for; dispatching the message brings it to the
    // window procedure.
    ASSERT_EQ(message_peek(&message, nullptr, 0, 0, PM_REMOVE), 1);
    message_dispatch(&message);
    EXPECT_EQ(headless_video_log()->windows_destroyed, 1);
    EXPECT_EQ(quit_requested, 1);
    EXPECT_EQ(escape_seen, 0);
}

TEST_F(WindowTest, AltF4ReachesTheDefaultHandlingAndDestroysTheWindow)
{
    // Bit 29 marks Alt as held. The key arrives as WM_SYSKEYDOWN, so the Escape handling for
    // WM_KEYDOWN isn't involved.
    main_window_proc(main_window, WM_SYSKEYDOWN, VK_F4, 1 | (1 << 29));
    EXPECT_EQ(headless_video_log()->windows_destroyed, 1);
    EXPECT_EQ(quit_requested, 1);
    EXPECT_EQ(get_show_state(), 0u);  // no fade-out
}

TEST_F(WindowTest, PaintValidatesTheUpdateRegionWithoutDrawing)
{
    EXPECT_EQ(window_get_update_rect(main_window, 0), 1);  // shown: needs painting
    main_window_proc(main_window, WM_PAINT, 0, 0);
    EXPECT_EQ(window_get_update_rect(main_window, 0), 0);
    EXPECT_EQ(headless_video_log()->paints_validated, 1u);
    WindowMessage message;
    // WM_PAINT keeps coming back while the update region isn't empty, so a procedure that left it
    // unvalidated would keep a message loop busy forever.
    EXPECT_EQ(message_peek(&message, nullptr, 0, 0, PM_REMOVE), 0);  // no WM_PAINT left waiting
}

TEST_F(WindowTest, CursorCounterCases)
{
    struct Case {
        int32_t count_before;
        bool hide;
        int32_t count_after;
    } cases[] = {
        {0, true, -1}, {3, true, -1}, {-2, true, -3},  // hidden whatever the count was; one more when hidden
        {-4, false, 0}, {-1, false, 0}, {0, false, 1}, {2, false, 3},  // shown once when already visible
    };
    for (const Case& c : cases) {
        // The counter returns to 0 first and is then moved by single steps to the case's starting
        // value. Both functions make at least one call: hiding from 3 takes four calls to reach
        // -1, and hiding from -2 still goes down to -3.
        reset_shell();
        while (headless_video_log()->cursor_count != c.count_before) cursor_show(c.count_before > 0);
        if (c.hide) {
            hide_cursor();
        } else {
            show_cursor();
        }
        EXPECT_EQ(headless_video_log()->cursor_count, c.count_after) << c.count_before << (c.hide ? " hide" : " show");
    }
}

TEST_F(WindowTest, HidingParksTheCursor)
{
    hide_cursor();
    EXPECT_EQ(headless_video_log()->cursor_x, 0);
    EXPECT_EQ(headless_video_log()->cursor_y, 239);
}

}  // namespace
