// Runs the real viewer as a process in a scratch folder, headless on
// virtual time with a key script, and reads back the shots it leaves.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"

struct Viewer_result {
    int exit_code;       // -1 when it did not end by itself
    std::string errors;  // its standard error
};

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the viewer in the folder with the script; waits for it.
    Viewer_result run(const std::string& keys, const Settings& extra_env = {});
    // The shot, its text rows always 25 (empty ones when missing).
    Shot shot(const std::string& name) const;
    void make_file(const std::string& name, const std::string& bytes = "") const;
    // FILE01.ANS .. FILEnn.ANS, empty.
    void make_files(int count, const std::string& extension = "ANS") const;
    void copy_demo_file(const std::string& name) const;
    bool exists(const std::string& name) const;

    // > 0: the next runs get `signal` once they have run this long.
    double signal_after_s = 0;
    int signal = SIGTERM;

    Scratch scratch{"viewer-e2e"};
    std::filesystem::path dir = scratch.root;
    std::filesystem::path shots = dir / "shots";
};

// The string without its trailing blanks.
std::string trimmed(const std::string& s);

// Reaches the menu: "No Sound", then any key at the title.
inline const std::string to_menu = "5{Enter}";
