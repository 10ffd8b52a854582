// The title the window and the terminal show: the pack's name and what is
// on show.
#pragma once

#include <string>

// "VORTEQ — Harbour Lights by Artist / Group" while a file with credits is
// viewed (`credits`: credits_line of the machine's, platform/machine/sauce.h),
// else "VORTEQ - PROGRAM", or "VORTEQ" when the host runs none.
std::string host_title(const char* program, const std::string& credits);
