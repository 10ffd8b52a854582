# Host: where the command interpreter is built, and the unit tests of the
# renderer and the shots. The interpreter's target is defined after this
# folder, so its path is looked up when the build is generated; at run time
# the host still checks that the file is there.
target_compile_definitions(pc_host PRIVATE "PC_COMMAND_PATH=\"$<TARGET_FILE:command>\"")

pack_unit_test(render_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/render_test.cpp
  LIBS pc_host)
pack_unit_test(shot_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/shot_test.cpp
  LIBS pc_host PNG::PNG)

pack_benchmark(render_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/render_bench.cpp
  LIBS pc_host)
