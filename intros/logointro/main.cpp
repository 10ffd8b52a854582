// LOGOINTR.EXE: the logo intro on the host.
#include "intros/logointro/logointro.h"
#include "platform/host/host.h"

int main(int argc, char** argv) { return pc_main(argc, argv, logointro_program); }
