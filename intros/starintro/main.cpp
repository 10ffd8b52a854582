#include "intros/starintro/starintro.h"
#include "platform/host/host.h"

int main(int argc, char** argv) { return pc_main(argc, argv, starintro_program); }
