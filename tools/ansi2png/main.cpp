// ansi2png: ANSI files to PNG pictures (see README.md).
#include "tools/ansi2png/ansi2png.h"

int main(int argc, char** argv) { return ansi2png_main(argc, argv); }
