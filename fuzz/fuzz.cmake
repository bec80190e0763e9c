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

# The fuzz targets, each with the layers it exercises (TARGET:LAYER, or
# TARGET:LAYER,LAYER): a target links only those layers (and what they link).
# This list is the only one; scripts/fuzz reads it from the build folder.
set(MIRELO_FUZZ_TARGETS
  vt_screen:vt
  input_parser:term
  tar_reader:update
  zip_reader:update
  json_records:api,update
  message_text:presentation)
set(MIRELO_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MIRELO_FUZZ_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

# mirelo_fuzz_target_parts(ENTRY NAME_VAR LIBRARIES_VAR VARIANT): the target's
# name and its layers' libraries of that variant ("_asan", "_fuzz").
function(mirelo_fuzz_target_parts entry name_var libraries_var variant)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 layers)
  string(REPLACE "," ";" layers "${layers}")
  list(TRANSFORM layers PREPEND mirelo_)
  list(TRANSFORM layers APPEND "${variant}")
  set(${name_var} ${name} PARENT_SCOPE)
  set(${libraries_var} ${layers} PARENT_SCOPE)
endfunction()

set(MIRELO_FUZZ_NAMES "")
foreach(entry ${MIRELO_FUZZ_TARGETS})
  mirelo_fuzz_target_parts(${entry} name libraries "")
  list(APPEND MIRELO_FUZZ_NAMES ${name})
endforeach()

if(TARGET mirelo_base_asan)
  # The replay main, compiled once for all targets.
  add_library(fuzz_replay_main OBJECT ${MIRELO_FUZZ_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_replay_main PRIVATE mirelo_base_asan)
  target_compile_options(fuzz_replay_main PRIVATE ${MIRELO_WARNINGS} ${MIRELO_FUZZ_SAN_FLAGS} ${MIRELO_VARIANT_OPT_asan})
  get_property(pch GLOBAL PROPERTY MIRELO_PCH_asan)
  foreach(entry ${MIRELO_FUZZ_TARGETS})
    mirelo_fuzz_target_parts(${entry} target libraries _asan)
    add_executable(fuzz_replay_${target} ${MIRELO_FUZZ_DIR}/${target}.cpp $<TARGET_OBJECTS:fuzz_replay_main>)
    target_link_libraries(fuzz_replay_${target} PRIVATE ${libraries})
    # Optimised as the sanitizer build's libraries, whose precompiled headers it uses.
    target_compile_options(fuzz_replay_${target} PRIVATE ${MIRELO_WARNINGS} ${MIRELO_FUZZ_SAN_FLAGS} ${MIRELO_VARIANT_OPT_asan})
    target_link_options(fuzz_replay_${target} PRIVATE ${MIRELO_FUZZ_SAN_FLAGS})
    if(pch)
      target_precompile_headers(fuzz_replay_${target} REUSE_FROM ${pch})
    endif()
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
  # The names, one a line, for scripts/fuzz.
  list(JOIN MIRELO_FUZZ_NAMES "\n" names_text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets "${names_text}\n")
  foreach(entry ${MIRELO_FUZZ_TARGETS})
    mirelo_fuzz_target_parts(${entry} target libraries _fuzz)
    add_executable(fuzz_${target} ${MIRELO_FUZZ_DIR}/${target}.cpp $<TARGET_OBJECTS:mirelo_fuzz_coverage>)
    add_dependencies(fuzz_${target} mirelo_libfuzzer_gcc)
    target_compile_options(fuzz_${target} PRIVATE ${MIRELO_WARNINGS} ${MIRELO_FUZZ_FLAGS})
    target_link_libraries(fuzz_${target} PRIVATE ${libraries} ${MIRELO_LIBFUZZER_GCC})
    set_target_properties(fuzz_${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endif()
