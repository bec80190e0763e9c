# The differential test of the pane's emulator against tmux: vt_cells feeds
# a case to the vt layer alone and prints the screen; tests/vt_diff feeds the
# same bytes to a tmux pane of the same size and compares them cell by cell.
# vt_diff_e2e does the same through the real binary's pane on screen (its
# name puts it among the end-to-end tests that .ci/run repeats against the
# release binary); it runs four cases at a time.
add_executable(mirelo_vt_cells ${CMAKE_CURRENT_LIST_DIR}/../tools/vt_cells.cpp)
target_link_libraries(mirelo_vt_cells PRIVATE mirelo_vt)
target_compile_options(mirelo_vt_cells PRIVATE ${MIRELO_WARNINGS})
set_target_properties(mirelo_vt_cells PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_test(NAME vt_diff COMMAND ${MIRELO_PYTHON} -B ${CMAKE_CURRENT_LIST_DIR}/../vt_diff/vt_diff.py)
set_tests_properties(vt_diff PROPERTIES TIMEOUT 1800 COST 1000 PROCESSORS 4
  ENVIRONMENT "VT_CELLS=$<TARGET_FILE:mirelo_vt_cells>;PYTHONDONTWRITEBYTECODE=1")
add_test(NAME vt_diff_e2e COMMAND ${MIRELO_PYTHON} -B ${CMAKE_CURRENT_LIST_DIR}/../vt_diff/vt_diff_e2e.py)
set_tests_properties(vt_diff_e2e PROPERTIES TIMEOUT 1800 COST 1000 PROCESSORS 4
  ENVIRONMENT "MIRELO_BIN=$<TARGET_FILE:mirelo>;PYTHONDONTWRITEBYTECODE=1")
