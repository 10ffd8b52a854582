// STARINTR.EXE: the starfield intro on the host.
#include "intros/starintro/starintro.h"
#include "platform/host/host.h"

int main(int argc, char** argv) { return pc_main(argc, argv, starintro_program); }
