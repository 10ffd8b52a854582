// Runs the real viewer as a process in a scratch folder, headless on
// virtual time with a key script, and reads back the shots it leaves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct Viewer_result {
    int exit_code;          // -1 when it did not end by itself
    std::string errors;     // its standard error
};

// One shot as the host writes it.
struct Shot {
    std::vector<std::string> lines;   // NAME.txt, one a row
    std::vector<uint8_t> text;        // 4000 bytes of text memory
    std::vector<uint8_t> frame;       // 64000 bytes of the frame buffer
    std::vector<uint8_t> dac;         // 768 bytes
    uint8_t mode;
    bool ok;

    // Row (1-based) of the text screen as code page 437 bytes.
    std::string row(int r) const;
    uint8_t attr(int col, int row) const;
    uint8_t pixel(int x, int y) const { return frame[y * 320 + x]; }
};

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the viewer in the folder with the script; waits for it.
    Viewer_result run(const std::string& keys, const std::vector<std::string>& extra_env = {});
    Shot shot(const std::string& name) const;
    void make_file(const std::string& name, const std::string& bytes = "") const;
    // FILE01.ANS .. FILEnn.ANS, empty.
    void make_files(int count, const std::string& extension = "ANS") const;
    void copy_demo_file(const std::string& name) const;
    bool exists(const std::string& name) const;

    std::filesystem::path dir;
    std::filesystem::path shots;
};

// Reaches the menu: "No Sound", then any key at the title.
inline const std::string to_menu = "5{Enter}";
