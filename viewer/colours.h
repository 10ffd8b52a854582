// The colours of the viewer's prompts, the same in every command.
#pragma once

// A prompt's or a list's heading (magenta).
constexpr int colour_heading = 5;
// What the user types, and the file list's own lines (light grey).
constexpr int colour_input = 7;
