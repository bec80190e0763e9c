# Fuzz targets beside the program's byte parsers: fuzz/<target>.cpp calls one
# parser's entry point, and fuzz/corpus/<target>/ holds its seeds and the
# reproducers of faults found before. They are built two ways:
# - in the tests' sanitizer build (MIRELO_SANITIZE), each target with a replay
#   main as the test fuzz.<target>, which runs every file of its corpus under
#   ASan and UBSan;
# - only when asked (-DMIRELO_FUZZ=ON, as scripts/fuzz does in build-fuzz/),
#   each target with clang's libFuzzer runtime as fuzz/fuzz_<target>. The
#   code is built by GCC with -fsanitize-coverage=trace-pc, which
#   fuzz/coverage.cpp turns into the edge counters libFuzzer reads.

set(MIRELO_FUZZ_TARGETS vt_screen input_parser tar_reader zip_reader json_records message_text)
# The library a target links: its own layer where it is named here, else the
# whole program.
set(MIRELO_FUZZ_LINK_vt_screen mirelo_vt)
function(mirelo_fuzz_link target variant out)
  if(DEFINED MIRELO_FUZZ_LINK_${target})
    set(${out} ${MIRELO_FUZZ_LINK_${target}}${variant} PARENT_SCOPE)
  else()
    set(${out} mirelo_main${variant} PARENT_SCOPE)
  endif()
endfunction()
set(MIRELO_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MIRELO_FUZZ_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

if(TARGET mirelo_main_asan)
  foreach(target ${MIRELO_FUZZ_TARGETS})
    add_executable(fuzz_replay_${target} ${MIRELO_FUZZ_DIR}/${target}.cpp ${MIRELO_FUZZ_DIR}/replay_main.cpp)
    mirelo_fuzz_link(${target} _asan lib)
    target_link_libraries(fuzz_replay_${target} PRIVATE ${lib})
    target_compile_options(fuzz_replay_${target} PRIVATE ${MIRELO_WARNINGS} ${MIRELO_FUZZ_SAN_FLAGS})
    target_link_options(fuzz_replay_${target} PRIVATE ${MIRELO_FUZZ_SAN_FLAGS})
    add_test(NAME fuzz.${target} COMMAND fuzz_replay_${target} ${MIRELO_FUZZ_DIR}/corpus/${target})
    set_tests_properties(fuzz.${target} PROPERTIES TIMEOUT 300
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endforeach()
endif()

if(MIRELO_FUZZ)
  file(GLOB MIRELO_LIBFUZZER_FOUND /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  if(NOT MIRELO_LIBFUZZER_FOUND)
    message(FATAL_ERROR "libFuzzer's runtime is missing (Debian: libclang-rt-dev)")
  endif()
  list(SORT MIRELO_LIBFUZZER_FOUND)
  list(GET MIRELO_LIBFUZZER_FOUND -1 MIRELO_LIBFUZZER)
  # A copy of the runtime whose own trace-pc hook gives way to ours.
  set(MIRELO_LIBFUZZER_GCC ${CMAKE_BINARY_DIR}/fuzz/libfuzzer-gcc.a)
  add_custom_command(OUTPUT ${MIRELO_LIBFUZZER_GCC}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz
    COMMAND ${CMAKE_OBJCOPY} --weaken-symbol=__sanitizer_cov_trace_pc ${MIRELO_LIBFUZZER} ${MIRELO_LIBFUZZER_GCC}
    DEPENDS ${MIRELO_LIBFUZZER} VERBATIM)
  add_custom_target(mirelo_libfuzzer_gcc DEPENDS ${MIRELO_LIBFUZZER_GCC})

  set(MIRELO_FUZZ_FLAGS ${MIRELO_VARIANT_FLAGS_fuzz})
  add_library(mirelo_fuzz_coverage OBJECT ${MIRELO_FUZZ_DIR}/coverage.cpp)
  foreach(target ${MIRELO_FUZZ_TARGETS})
    add_executable(fuzz_${target} ${MIRELO_FUZZ_DIR}/${target}.cpp $<TARGET_OBJECTS:mirelo_fuzz_coverage>)
    add_dependencies(fuzz_${target} mirelo_libfuzzer_gcc)
    target_compile_options(fuzz_${target} PRIVATE ${MIRELO_WARNINGS} ${MIRELO_FUZZ_FLAGS})
    mirelo_fuzz_link(${target} _fuzz lib)
    target_link_libraries(fuzz_${target} PRIVATE ${lib} ${MIRELO_LIBFUZZER_GCC})
    set_target_properties(fuzz_${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endif()
