# The validator, its real-time interposer, the fuzz targets and the sanitizer
# test entries. The validator loads the built bundles the way a host does, so
# it compiles JUCE's hosting classes itself and never links the plug-in library;
# JUCE cannot host CLAP, so for the CLAP it is a host of its own over the CLAP
# headers that come with the framework.

option (MURMEX2_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set (MURMEX2_SANITIZER "" CACHE STRING "Sanitizer this build is instrumented with: asan or tsan (empty for none)")

juce_add_console_app (murmex2-validate PRODUCT_NAME "murmex2-validate")
target_sources (murmex2-validate
    PRIVATE
        tools/validate/Validate.cpp
        tools/validate/Harness.cpp
        tools/validate/LoadingChecks.cpp
        tools/validate/ParameterChecks.cpp
        tools/validate/ProcessingChecks.cpp
        tools/validate/StateChecks.cpp
        tools/validate/HostileStateChecks.cpp
        tools/validate/Realtime.cpp
        tools/validate/RealtimeChecks.cpp
        tools/validate/EditorChecks.cpp
        tools/validate/PresetChecks.cpp
        tools/validate/ClapHost.cpp
        tools/validate/ClapChecks.cpp)
target_include_directories (murmex2-validate PRIVATE source)
target_include_directories (murmex2-validate SYSTEM PRIVATE "${DPF_ROOT}/distrho/src")
target_compile_definitions (murmex2-validate
    PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        MURMEX2_LV2_URI="${MURMEX2_LV2_URI}")
target_link_libraries (murmex2-validate
    PRIVATE
        juce::juce_audio_processors
        murmex2-juce-system-headers
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        ${CMAKE_DL_LIBS})

# Counts what the plug-in does inside processBlock; the validator preloads it.
add_library (murmex2-rt-interposer SHARED tools/validate/RtInterposer.c)
target_link_libraries (murmex2-rt-interposer PRIVATE ${CMAKE_DL_LIBS} pthread)
set_target_properties (murmex2-rt-interposer PROPERTIES
                       LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/murmex2-validate_artefacts/$<CONFIG>")
add_dependencies (murmex2-validate murmex2-rt-interposer)

# The validator is only useful with the bundles it checks, so building it builds
# them; sanitizer builds build neither.
if (MURMEX2_SANITIZER)
    set_target_properties (murmex2-validate murmex2-rt-interposer PROPERTIES EXCLUDE_FROM_ALL TRUE)
else()
    add_dependencies (murmex2-validate Murmex2_VST3 Murmex2_LV2 Murmex2_CLAP)
endif()

if (MURMEX2_BUILD_TESTS AND NOT MURMEX2_SANITIZER)
    foreach (format VST3 LV2)
        string (TOLOWER ${format} lower)
        add_test (NAME validate-${lower}
                  COMMAND murmex2-validate --factory-presets "${CMAKE_SOURCE_DIR}/presets/Factory"
                          --vst3-presets "${MURMEX2_VST3_PRESETS}"
                          "${CMAKE_BINARY_DIR}/Murmex2_artefacts/$<CONFIG>/${format}/Murmex2.${lower}")
        # A home of its own: the plug-ins prepare their preset folders there,
        # and a check puts a preset into it.
        set (home "${CMAKE_CURRENT_BINARY_DIR}/validate-home-${lower}")
        file (MAKE_DIRECTORY "${home}")
        set_tests_properties (validate-${lower} PROPERTIES LABELS validate TIMEOUT 1800 ENVIRONMENT "HOME=${home}")
    endforeach()

    # The CLAP's state and sound are compared with the VST3's.
    add_test (NAME validate-clap
              COMMAND murmex2-validate --reference "${CMAKE_BINARY_DIR}/Murmex2_artefacts/$<CONFIG>/VST3/Murmex2.vst3"
                      "${CMAKE_BINARY_DIR}/Murmex2_artefacts/$<CONFIG>/CLAP/Murmex2.clap")
    set_tests_properties (validate-clap PROPERTIES LABELS validate TIMEOUT 1800)
endif()

# Sanitizer builds run the whole suite in two shards, each with a home and a
# temporary folder of its own, so that the two never pick the same temporary
# names; the thread suite is the one that matters under ThreadSanitizer.
if (MURMEX2_BUILD_TESTS AND MURMEX2_SANITIZER STREQUAL "asan")
    # clang 14's leak checker takes a dynamic TLS block that starts 16 bytes
    # into a page for one behind an old glibc's header, reads a made-up range
    # from what lies there and crashes at exit (one run in four of the host
    # tests). Untracked, the blocks are still scanned as heap memory the
    # threads point to.
    set (asan_environment "ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tools/lsan-suppressions.txt")
    foreach (shard 0 1)
        set (home "${CMAKE_CURRENT_BINARY_DIR}/asan-home-${shard}")
        file (MAKE_DIRECTORY "${home}/tmp")
        add_test (NAME asan-shard-${shard} COMMAND murmex2-tests)
        set_tests_properties (asan-shard-${shard} PROPERTIES LABELS asan
                              ENVIRONMENT "HOME=${home};TMPDIR=${home}/tmp;GTEST_TOTAL_SHARDS=2;GTEST_SHARD_INDEX=${shard};${asan_environment}")
    endforeach()
    # The built plug-ins, instrumented too, in a host of ours (it makes its
    # own home and display).
    add_test (NAME asan-hosts COMMAND murmex2-host-tests)
    set_tests_properties (asan-hosts PROPERTIES LABELS asan TIMEOUT 600
                          ENVIRONMENT "${asan_environment}")
elseif (MURMEX2_BUILD_TESTS AND MURMEX2_SANITIZER STREQUAL "tsan")
    add_test (NAME tsan-threads COMMAND murmex2-tests --gtest_filter=Threads*:EditorTest.OpensAndClosesRepeatedlyWhileTheAudioThreadPlays)
    set_tests_properties (tsan-threads PROPERTIES LABELS tsan
                          ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
endif()

# libFuzzer targets: the state restore and the preset loader. Each CTest entry
# is a bounded run that adds what it finds to a corpus in the build folder and
# reads the seed corpus in the repository without changing it.
set (MURMEX2_FUZZ_SECONDS 60 CACHE STRING "How long each fuzz test runs")

if (MURMEX2_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    foreach (name State Preset)
        string (TOLOWER ${name} lower)
        add_executable (murmex2-fuzz-${lower} tests/fuzz/${name}Fuzz.cpp)
        murmex2_link_library (murmex2-fuzz-${lower})
        target_compile_options (murmex2-fuzz-${lower} PRIVATE -fsanitize=fuzzer)
        target_link_options (murmex2-fuzz-${lower} PRIVATE -fsanitize=fuzzer)

        set (corpus "${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/${lower}")
        set (artifacts "${CMAKE_CURRENT_BINARY_DIR}/fuzz-artifacts/${lower}/")
        file (MAKE_DIRECTORY "${corpus}" "${artifacts}")
        add_test (NAME fuzz-${lower}
                  COMMAND murmex2-fuzz-${lower} -max_total_time=${MURMEX2_FUZZ_SECONDS} -max_len=65536 -timeout=10
                          -artifact_prefix=${artifacts} "${corpus}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/corpus/${lower}")
        set_tests_properties (fuzz-${lower} PROPERTIES LABELS fuzz TIMEOUT 900)
    endforeach()
endif()
