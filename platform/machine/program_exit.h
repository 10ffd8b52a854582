// The exception that carries a program's end to its entry (pc_main), so the
// program's thread unwinds cleanly from wherever it called pc_exit.
#pragma once

struct Program_exit {
    int code;
};
