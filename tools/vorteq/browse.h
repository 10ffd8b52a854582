// vorteq --browse: a pack's pieces as a gallery, each opened whole, in the
// window when a display is reachable, else in the terminal.
#pragma once

#include <string>

// `path`: the folder or ZIP shown; `viewer_arg`: what `vorteq` is given to
// run the pack's own viewer on the same files ("" for the demo pack).
// The exit status.
int browse_main(const std::string& path, const std::string& viewer_arg);
