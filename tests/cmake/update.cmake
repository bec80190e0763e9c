# The updater's test-only harness: the update flow against a loopback release
# origin, with a chosen installation and file-operation faults. Built only
# with the tests; never installed.
add_executable(mirelo_update_harness ${CMAKE_CURRENT_SOURCE_DIR}/update_harness/main.cpp)
target_link_libraries(mirelo_update_harness PRIVATE mirelo_main)
target_compile_options(mirelo_update_harness PRIVATE ${MIRELO_WARNINGS})
