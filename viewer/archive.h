// ZIP archives and other programs of the pack, through the command interpreter.
#pragma once

// Menu key 7: pick an archive, list and view its members.
void choose_archive();
// Hidden menu key 0xE1: pick a program and run it.
void choose_program();
