// The viewer program's entry.
#pragma once

// The program: start-up, title and the menu; ends inside quit_viewer.
int viewer_main(int argc, char** argv);
