// The front ends' title.
#include "platform/host/title.h"

// Non-empty credits return first, so `program` is then ignored; it may be null, which adds no
// suffix.
std::string host_title(const char* program, const std::string& credits)
{
    std::string title = "VORTEQ";
    if (!credits.empty()) return title + " \u2014 " + credits;
    if (program) {
        title += " - ";
        title += program;
    }
    return title;
}
