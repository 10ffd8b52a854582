// Archive and program commands: not there yet, so they run nothing.
#include "viewer/archive.h"

void choose_archive() {}

void choose_program() {}
