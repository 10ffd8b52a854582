# The pieces of the terminal front end that are pure functions: pictures as
# sixel and kitty images, the terminal's replies about them, text screens on
# short terminals and in colour, and the --help screens.
find_package(ZLIB REQUIRED)
target_sources(pc_host PRIVATE picture.cpp term_probe.cpp term_text.cpp help.cpp)
target_link_libraries(pc_host PUBLIC ZLIB::ZLIB)

pack_unit_test(picture_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/picture_test.cpp
  LIBS pc_host ZLIB::ZLIB PNG::PNG)
pack_unit_test(term_probe_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/term_probe_test.cpp
  LIBS pc_host util)
pack_unit_test(term_text_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/term_text_test.cpp
  LIBS pc_host)
pack_unit_test(help_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/help_test.cpp
  LIBS pc_host)

pack_benchmark(picture_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/picture_bench.cpp
  LIBS pc_host)

# Any terminal input through the probe's reply parser (fuzz preset only).
pack_fuzz_target(fuzz_term_probe
  SOURCES fuzz_term_probe.cpp term_probe.cpp
  ARGS -runs=200000 -seed=1 -max_len=512)
