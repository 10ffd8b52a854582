# Host: where the command interpreter is built, and the unit tests of the
# renderer, the lines a look draws again, the shots, the keys and the --help screens. The interpreter's
# target is defined after this folder, so its path is looked up when the
# build is generated; at run time the host still checks that the file is there.
target_compile_definitions(pc_host PRIVATE "PC_COMMAND_PATH=\"$<TARGET_FILE:command>\"")

pack_unit_test(render_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/render_test.cpp
  LIBS pc_host_base)
pack_unit_test(screen_changes_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/screen_changes_test.cpp
  LIBS pc_host_base)
pack_unit_test(shot_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/shot_test.cpp
  LIBS pc_host_base PNG::PNG)
# The keys of both front ends, checked against each other.
pack_unit_test(keymap_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/keymap_test.cpp
  LIBS pc_window pc_terminal)
pack_unit_test(help_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/help_test.cpp
  LIBS pc_host)

pack_benchmark(render_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/render_bench.cpp
  LIBS pc_host_base)
