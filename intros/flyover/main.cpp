// flyover: the landscape flight over "land3.map".
#include "intros/flyover/flyover.h"
#include "platform/host/host.h"

int main(int argc, char** argv) { return pc_main(argc, argv, flyover_program); }
