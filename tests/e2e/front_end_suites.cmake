# The front ends as a user meets them: the terminal at 80x24 (tmux), pictures
# in a terminal (xterm as a VT340 under Xvfb, and a terminal that answers
# nothing), and the window keeping the last screen (Xvfb). Exit code 77: a
# tool the test needs is not there.
add_executable(silent_terminal ${CMAKE_CURRENT_SOURCE_DIR}/silent_terminal.cpp)
target_link_libraries(silent_terminal PRIVATE util)
add_executable(picture_compare ${CMAKE_CURRENT_SOURCE_DIR}/picture_compare.cpp)
target_link_libraries(picture_compare PRIVATE PNG::PNG)

add_test(NAME terminal_small_e2e
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/terminal_small_test.sh
          $<TARGET_FILE:window_probe> $<TARGET_FILE:viewer> ${CMAKE_SOURCE_DIR}/demo/HISTORY.ANS)
set_tests_properties(terminal_small_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

if(TARGET window_capture)
  add_test(NAME terminal_picture_e2e
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/terminal_picture_test.sh
            $<TARGET_FILE:window_probe> $<TARGET_FILE:picture_compare>
            $<TARGET_FILE:window_capture> $<TARGET_FILE:silent_terminal>)
  add_test(NAME terminal_tmux_picture_e2e
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/terminal_tmux_picture_test.sh
            $<TARGET_FILE:window_probe> $<TARGET_FILE:picture_compare> $<TARGET_FILE:window_capture>)
  add_test(NAME window_keep_e2e
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window_keep_test.sh
            $<TARGET_FILE:window_probe> $<TARGET_FILE:window_compare>
            $<TARGET_FILE:window_close> $<TARGET_FILE:window_capture> $<TARGET_FILE:viewer>)
  # Ctrl+Alt+F5 twice in the window: the title's marker and one playable
  # file; PC_RECORD in the window, finished whole at a close.
  add_test(NAME window_record_e2e
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window_record_test.sh
            $<TARGET_FILE:window_probe> $<TARGET_FILE:window_close>)
else()
  add_test(NAME terminal_picture_e2e COMMAND sh -c "echo 'SKIP: no Xlib to build the window test tools'; exit 77")
  add_test(NAME terminal_tmux_picture_e2e COMMAND sh -c "echo 'SKIP: no Xlib to build the window test tools'; exit 77")
  add_test(NAME window_keep_e2e COMMAND sh -c "echo 'SKIP: no Xlib to build the window test tools'; exit 77")
  add_test(NAME window_record_e2e COMMAND sh -c "echo 'SKIP: no Xlib to build the window test tools'; exit 77")
endif()
set_tests_properties(terminal_picture_e2e terminal_tmux_picture_e2e window_keep_e2e window_record_e2e
  PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
# tmux drops passthrough without a word while its redraw is late, which a
# machine busy with the rest of the suite makes it: this one runs alone.
set_tests_properties(terminal_tmux_picture_e2e PROPERTIES RUN_SERIAL TRUE)

add_test(NAME fast_forward_e2e
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/fast_forward_test.sh $<TARGET_FILE:pc_probe>)
set_tests_properties(fast_forward_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
add_test(NAME fast_forward_window_e2e
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/fast_forward_window_test.sh $<TARGET_FILE:pc_probe>)
set_tests_properties(fast_forward_window_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
# The SAUCE credits in the window's title, UTF-8 as window managers read it.
if(TARGET viewer)
  add_test(NAME window_credits_e2e
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window_credits_test.sh $<TARGET_FILE:viewer> $<TARGET_FILE:command>)
  set_tests_properties(window_credits_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
endif()
