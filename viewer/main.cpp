// VIEWER.EXE
#include "platform/host/host.h"
#include "viewer/viewer.h"

// Hands the arguments and viewer_main to pc_main and returns its result.
int main(int argc, char** argv) { return pc_main(argc, argv, viewer_main); }
