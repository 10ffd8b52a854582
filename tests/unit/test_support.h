// What the unit tests share: a private machine on the virtual clock, in a
// scratch folder where a test makes files; the characters of a text row;
// whole files written and read back; a run stopped part-way by machine time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Each test on a private machine of its own (machine_create_private), on the
// virtual clock.
struct Private_machine : ::testing::Test {
    void SetUp() override;
};

// A fresh folder under /tmp, the current folder while the object lives;
// removed with everything in it afterwards.
class Scratch_folder {
public:
    Scratch_folder();
    ~Scratch_folder();
    Scratch_folder(const Scratch_folder&) = delete;
    Scratch_folder& operator=(const Scratch_folder&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path old_;
    std::filesystem::path dir_;
};

// A private machine on the virtual clock whose current folder is a scratch
// folder: entered before the machine is made, left after the test.
struct Scratch_machine : Private_machine {
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir;  // the scratch folder

private:
    std::optional<Scratch_folder> folder_;
};

// Characters of text row `row` (1-based), columns first..last (1-based).
std::string row_text(int row, int first = 1, int last = 80);
// The whole row without its trailing blanks.
std::string trimmed_row(int row);

void make_file(const std::string& name, const std::string& content = "x");
void make_file(const std::string& name, const std::vector<uint8_t>& bytes);
// The file's bytes; empty when it cannot be read.
std::string file_content(const std::string& name);

// Runs `body` from machine time 0 and stops it at machine time `stop_us`
// (through the machine's time limit), so a test sees the machine part-way;
// the limit is off again afterwards.
void run_until(const std::function<void()>& body, int64_t stop_us);
