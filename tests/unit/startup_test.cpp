// The start-up every entry shares: PC_DISPLAY's names and message, the
// settings put into the machine, and where each kind of entry shoots.
#include "platform/host/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host/frontend.h"
#include "platform/machine/machine.h"
#include "tests/unit/test_support.h"

namespace {

TEST(Startup, DisplayNamesTheSlotsOfTheOneTable)
{
    struct Case {
        const char* name;
        bool ok;
        // Both an accepted empty name and a refused name expect -1 here, so ok is what tells "no
        // choice made" from "not a name".
        int slot;
    };
    const Case cases[] = {
        {"window", true, slot_window},
        {"terminal", true, slot_terminal},
        {"headless", true, slot_headless},
        {"", true, -1},
        {"Window", false, -1},
        {"page", false, -1},
        {"window ", false, -1},
    };
    for (const Case& c : cases) {
        // 99 matches none of the rows that expect -1, so a front_end_named that returned without
        // writing slot would fail them.
        int slot = 99;
        std::string error;
        EXPECT_EQ(front_end_named(c.name, slot, error), c.ok) << c.name;
        EXPECT_EQ(slot, c.slot) << c.name;
        if (!c.ok)
            EXPECT_EQ(error, std::string("pc: PC_DISPLAY must be window, terminal or headless, not \"") +
                                 c.name + "\"");
    }
}

// The PC_* variables a test sets, unset again afterwards.
struct Settings_env : Scratch_machine {
    void TearDown() override
    {
        // The environment belongs to the process, not the test: a PC_CLOCK left at "fast" would
        // make a later startup_settings in the same run fail.
        for (const char* name : {"PC_CLOCK", "PC_TIMEOUT", "PC_SHOTS", "PC_KEYS"}) unsetenv(name);
        // This override replaces the base's TearDown, so the scratch machine is only cleaned up if
        // it is called here.
        Scratch_machine::TearDown();
    }
};

TEST_F(Settings_env, TheSettingsGoIntoTheMachine)
{
    setenv("PC_CLOCK", "real", 1);
    setenv("PC_TIMEOUT", "1500", 1);
    std::string error;
    ASSERT_TRUE(startup_settings(*machine(), Shots_place::page, error)) << error;
    EXPECT_EQ(machine()->clock.mode, Clock_mode::real);
    // PC_TIMEOUT is given in milliseconds and kept in microseconds: 1500 becomes 1500 * 1000 =
    // 1500000.
    EXPECT_EQ(machine()->clock.timeout_us, 1500000);
    setenv("PC_CLOCK", "virtual", 1);
    // The second call on the same machine must overwrite the real clock that the first one set.
    ASSERT_TRUE(startup_settings(*machine(), Shots_place::page, error)) << error;
    EXPECT_EQ(machine()->clock.mode, Clock_mode::virtual_time);

    // A bad setting and a bad key script stop the start, with their message.
    setenv("PC_CLOCK", "fast", 1);
    EXPECT_FALSE(startup_settings(*machine(), Shots_place::page, error));
    EXPECT_EQ(error, "pc: PC_CLOCK must be real or virtual, not \"fast\"");
    // With PC_CLOCK still bad, the next call could fail for that reason and never show what the
    // key script does.
    unsetenv("PC_CLOCK");
    setenv("PC_KEYS", "{nonsense}", 1);
    error.clear();
    EXPECT_FALSE(startup_settings(*machine(), Shots_place::native, error));
    // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
    // the rest of the message free.
    EXPECT_EQ(error.rfind("pc: PC_KEYS: ", 0), 0u) << error;
}

TEST_F(Settings_env, TheNativeEntryShootsIntoAnAbsoluteFolderItMakesThePageIntoItsOwn)
{
    std::string error;
    const std::string here = std::filesystem::current_path().string();
    // PC_SHOTS is unset here, so both places show their defaults: the current folder for native,
    // /shots for page.
    ASSERT_TRUE(startup_settings(*machine(), Shots_place::native, error)) << error;
    EXPECT_EQ(std::string(machine()->host.shots_dir), here);
    ASSERT_TRUE(startup_settings(*machine(), Shots_place::page, error)) << error;
    EXPECT_EQ(std::string(machine()->host.shots_dir), "/shots");

    setenv("PC_SHOTS", "out/shots/", 1);
    ASSERT_TRUE(startup_settings(*machine(), Shots_place::native, error)) << error;
    // Native joins the relative path to the current folder and drops the trailing slash; page,
    // below, keeps the text exactly as given.
    EXPECT_EQ(std::string(machine()->host.shots_dir), here + "/out/shots");
    EXPECT_TRUE(std::filesystem::is_directory("out/shots"));
    ASSERT_TRUE(startup_settings(*machine(), Shots_place::page, error)) << error;
    EXPECT_EQ(std::string(machine()->host.shots_dir), "out/shots/") << "the page's folders are its own";

    // A path longer than the machine keeps: the native entry refuses it, the page shoots into its own.
    const std::string long_path(sizeof machine()->host.shots_dir + 10, 'a');
    setenv("PC_SHOTS", long_path.c_str(), 1);
    EXPECT_FALSE(startup_settings(*machine(), Shots_place::native, error));
    EXPECT_EQ(error, "pc: PC_SHOTS names a folder with too long a path");
    ASSERT_TRUE(startup_settings(*machine(), Shots_place::page, error)) << error;
    // Neither a cut-off path nor the "out/shots/" of the earlier call may remain.
    EXPECT_EQ(std::string(machine()->host.shots_dir), "/shots");
}

TEST(Startup, TheCommandLineIsKeptForTheProgramAndTheTitle)
{
    char a0[] = "/pack/VIEWER.EXE", a1[] = "ART.ANS";
    char* argv[] = {a0, a1, nullptr};
    startup_keep_command_line(2, argv);
    EXPECT_EQ(program_argc(), 2);
    // This compares pointers, not strings: the array itself is kept, so a caller's argv must live
    // as long as program_argv() is used.
    EXPECT_EQ(program_argv(), argv);
    EXPECT_STREQ(host_program_name(), "VIEWER.EXE");
    startup_keep_command_line(0, nullptr);
    // With no arguments the name is null rather than an empty string, so callers must test for it.
    EXPECT_EQ(host_program_name(), nullptr);
}

}  // namespace
