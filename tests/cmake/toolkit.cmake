# The terminal probe: a test-only program that enters the chat's terminal mode
# and leaves it normally, with an error, or by crashing on purpose, for the
# terminal restore end-to-end test.
add_executable(mirelo_terminal_probe ${CMAKE_CURRENT_LIST_DIR}/../tools/terminal_probe.cpp)
target_link_libraries(mirelo_terminal_probe PRIVATE mirelo_tui)
target_compile_options(mirelo_terminal_probe PRIVATE ${MIRELO_WARNINGS})
set_target_properties(mirelo_terminal_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
