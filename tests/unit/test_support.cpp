// The unit tests' shared fixtures and helpers (test_support.h).
#include "tests/unit/test_support.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/program_exit.h"

void Private_machine::SetUp()
{
    machine_create_private();
    machine()->clock.mode = Clock_mode::virtual_time;
}

// The old folder is recorded before anything changes, as the destructor has to return to it.
Scratch_folder::Scratch_folder() : old_(std::filesystem::current_path())
{
    // mkdtemp writes the unique name over the X's, so this must be a writable array; it also
    // creates the folder.
    char tmpl[] = "/tmp/unit_test_XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::filesystem::filesystem_error("no scratch folder",
                                                std::make_error_code(std::errc::io_error));
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
}

Scratch_folder::~Scratch_folder()
{
    // The error-code overloads keep the destructor from throwing, and the folder is left before it
    // is removed.
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
    std::filesystem::remove_all(dir_, ignored);
}

void Scratch_machine::SetUp()
{
    // The machine takes its current folder when it is made.
    folder_.emplace();
    dir = folder_->path();
    Private_machine::SetUp();
}

void Scratch_machine::TearDown() { folder_.reset(); }

std::string row_text(int row, int first, int last)
{
    std::string s;
    // Each cell is a character byte followed by its attribute: on an 80-column screen, row 2,
    // column 3 is cell 82, byte 164.
    for (int x = first; x <= last; ++x)
        s += static_cast<char>(text_memory()[((row - 1) * screen_columns() + x - 1) * 2]);
    return s;
}

std::string trimmed_row(int row)
{
    std::string s = row_text(row);
    // On an all-blank row the search gives npos, and adding 1 wraps to 0, so the result is empty.
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

void make_file(const std::string& name, const std::string& content)
{
    std::ofstream(name, std::ios::binary) << content;
}

void make_file(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string file_content(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void run_until(const std::function<void()>& body, int64_t stop_us)
{
    Machine& m = *machine();
    // The clock goes back to 0 first, so that stop_us counts from the start of the body.
    m.clock.virtual_us = 0;
    m.host.quit_code = 0;
    m.clock.timeout_us = stop_us;
    try {
        // A body that finishes before the limit simply returns; a Program_exit is swallowed
        // whatever its code.
        body();
    } catch (const Program_exit&) {
    }
    m.clock.timeout_us = 0;
    m.host.quit_code = 0;
}
