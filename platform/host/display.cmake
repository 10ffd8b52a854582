# The window and terminal front ends: unit tests, the end-to-end tests that
# drive a real window (Xvfb + xdotool) and a real terminal (tmux), and the
# display benchmark.
pack_unit_test(keymap_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/keymap_test.cpp
  LIBS pc_host)
pack_unit_test(display_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/display_test.cpp
  LIBS pc_host)
pack_unit_test(screen_changes_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/screen_changes_test.cpp
  LIBS pc_host)

# A small program that draws known screens and logs the keys it reads.
add_executable(window_probe ${CMAKE_SOURCE_DIR}/tests/e2e/window_probe.cpp)
target_link_libraries(window_probe PRIVATE pc)
# Compares a window capture with the picture the program drew.
add_executable(window_compare ${CMAKE_SOURCE_DIR}/tests/e2e/window_compare.cpp)
target_link_libraries(window_compare PRIVATE PNG::PNG)

# Exit code 77: the tool the test needs (Xvfb, xdotool, tmux, Xlib) is not there.
find_package(X11)
if(X11_FOUND)
  # Closes a window the way a window manager's close button does.
  add_executable(window_close ${CMAKE_SOURCE_DIR}/tests/e2e/window_close.cpp)
  target_include_directories(window_close PRIVATE ${X11_INCLUDE_DIR})
  target_link_libraries(window_close PRIVATE ${X11_LIBRARIES})
  # Reads a window's pixels from the X server into a PNG.
  add_executable(window_capture ${CMAKE_SOURCE_DIR}/tests/e2e/window_capture.cpp)
  target_include_directories(window_capture PRIVATE ${X11_INCLUDE_DIR})
  target_link_libraries(window_capture PRIVATE ${X11_LIBRARIES} PNG::PNG)
  add_test(NAME window_e2e
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/window_test.sh
            $<TARGET_FILE:window_probe> $<TARGET_FILE:window_compare>
            $<TARGET_FILE:window_close> $<TARGET_FILE:window_capture>
            "$<$<TARGET_EXISTS:viewer>:$<TARGET_FILE:viewer>>")
  add_test(NAME window_light_e2e
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/window_light_test.sh
            $<TARGET_FILE:window_probe> $<TARGET_FILE:window_compare> $<TARGET_FILE:window_capture>)
else()
  add_test(NAME window_e2e COMMAND sh -c "echo 'SKIP: no Xlib to build the window test tools'; exit 77")
  add_test(NAME window_light_e2e COMMAND sh -c "echo 'SKIP: no Xlib to build the window test tools'; exit 77")
endif()
set_tests_properties(window_e2e window_light_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
add_test(NAME terminal_e2e
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/terminal_test.sh $<TARGET_FILE:window_probe>)
set_tests_properties(terminal_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

pack_benchmark(display_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/display_bench.cpp
  LIBS pc_host)
if(TARGET display_bench)
  target_compile_definitions(display_bench PRIVATE "PROBE_PATH=\"$<TARGET_FILE:window_probe>\"")
  add_dependencies(display_bench window_probe)
endif()

pack_benchmark(window_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/window_bench.cpp)
if(TARGET window_bench)
  target_compile_definitions(window_bench PRIVATE "PROBE_PATH=\"$<TARGET_FILE:window_probe>\""
                                                  "PACK_PATH=\"${PACK_DIR}\"")
  add_dependencies(window_bench window_probe pack)
endif()
