# Host: where the command interpreter is built, and the unit tests of the
# keys and the --help screens. The interpreter's
# target is defined after this folder, so its path is looked up when the
# build is generated; at run time the host still checks that the file is there.
target_compile_definitions(pc_host PRIVATE "PC_COMMAND_PATH=\"$<TARGET_FILE:command>\"")

# The keys of both front ends, checked against each other.
pack_unit_test(keymap_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/keymap_test.cpp
  LIBS pc_window pc_terminal)
pack_unit_test(help_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/help_test.cpp
  LIBS pc_host)
# The start-up both entries share.
pack_unit_test(startup_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/startup_test.cpp
  LIBS pc_host unit_support)
