# The LV2 and CLAP plug-ins, built on the installed DISTRHO Plugin Framework
# around our own adapter in formats/dpf. JUCE and the instrument compile once,
# in the Murmex2 library; each format compiles only the framework's entry code.

set (DPF_ROOT "/usr/share/dpf" CACHE PATH "Where the DISTRHO Plugin Framework sources are installed")

if (NOT EXISTS "${DPF_ROOT}/distrho/DistrhoPluginMain.cpp")
    message (FATAL_ERROR "The DISTRHO Plugin Framework was not found in ${DPF_ROOT} (Debian package dpf-source)")
endif()

set (MURMEX2_ARTEFACTS "${CMAKE_BINARY_DIR}/Murmex2_artefacts/$<CONFIG>")

# The adapter, compiled once for every format.
add_library (murmex2-dpf-adapter OBJECT
             formats/dpf/EditorFrame.cpp
             formats/dpf/HostUpdates.cpp
             formats/dpf/MessageLoop.cpp
             formats/dpf/Murmex2Plugin.cpp
             formats/dpf/Murmex2UI.cpp)
target_include_directories (murmex2-dpf-adapter PRIVATE formats/dpf $<TARGET_PROPERTY:Murmex2,INCLUDE_DIRECTORIES>)
target_include_directories (murmex2-dpf-adapter SYSTEM PRIVATE "${DPF_ROOT}/distrho")
target_compile_definitions (murmex2-dpf-adapter PRIVATE DISTRHO_PLUGIN_URI="${MURMEX2_LV2_URI}")
target_link_libraries (murmex2-dpf-adapter PRIVATE Murmex2)

# The framework's entry code, once per format. Its own warnings are not ours.
set_source_files_properties ("${DPF_ROOT}/distrho/DistrhoPluginMain.cpp" "${DPF_ROOT}/distrho/DistrhoUIMain.cpp"
                             PROPERTIES COMPILE_OPTIONS -w)

function (murmex2_add_dpf_format target format symbols)
    add_library (${target} MODULE
                 "${DPF_ROOT}/distrho/DistrhoPluginMain.cpp"
                 "${DPF_ROOT}/distrho/DistrhoUIMain.cpp"
                 $<TARGET_OBJECTS:murmex2-dpf-adapter>)
    target_compile_definitions (${target} PRIVATE DISTRHO_PLUGIN_TARGET_${format} DISTRHO_PLUGIN_URI="${MURMEX2_LV2_URI}")
    target_include_directories (${target} PRIVATE formats/dpf $<TARGET_PROPERTY:Murmex2,INCLUDE_DIRECTORIES>)
    target_include_directories (${target} SYSTEM PRIVATE "${DPF_ROOT}/distrho")
    target_link_libraries (${target} PRIVATE Murmex2)
    # Only the format's entry points leave the binary, so two plug-ins built
    # on JUCE never share a class in one host. A sanitizer's runtime comes
    # with the host, so those builds leave its symbols undefined.
    target_link_options (${target} PRIVATE "-Wl,--version-script=${DPF_ROOT}/utils/symbols/${symbols}.version"
                         $<$<NOT:$<BOOL:${MURMEX2_SANITIZER}>>:-Wl,--no-undefined>)
    set_target_properties (${target} PROPERTIES PREFIX "" OUTPUT_NAME Murmex2 C_VISIBILITY_PRESET hidden
                           CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# LV2: the binary and the description the framework's generator writes from it.
add_executable (murmex2-lv2-ttl-generator "${DPF_ROOT}/utils/lv2-ttl-generator/lv2_ttl_generator.c")
target_link_libraries (murmex2-lv2-ttl-generator PRIVATE ${CMAKE_DL_LIBS})
target_compile_options (murmex2-lv2-ttl-generator PRIVATE -w)

# Hosts enter through our own entry points, which wrap the framework's
# (renamed here) with our state and options, and the host's resize for the UI.
murmex2_add_dpf_format (Murmex2_LV2 LV2 lv2)
set_property (SOURCE "${DPF_ROOT}/distrho/DistrhoPluginMain.cpp" APPEND PROPERTY COMPILE_DEFINITIONS lv2_descriptor=dpf_lv2_descriptor)
set_property (SOURCE "${DPF_ROOT}/distrho/DistrhoUIMain.cpp" APPEND PROPERTY COMPILE_DEFINITIONS lv2ui_descriptor=dpf_lv2ui_descriptor)
target_sources (Murmex2_LV2 PRIVATE formats/lv2/Lv2Entry.cpp formats/lv2/Lv2UiEntry.cpp)
target_include_directories (Murmex2_LV2 SYSTEM PRIVATE "${DPF_ROOT}/distrho/src")
set (MURMEX2_LV2_BUNDLE "${MURMEX2_ARTEFACTS}/LV2/Murmex2.lv2")
set_target_properties (Murmex2_LV2 PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${MURMEX2_LV2_BUNDLE}")

# The factory presets in the hosts' own formats: the LV2's in its bundle, the
# VST3's as .vstpreset files in the folder hosts look in (installed below).
add_executable (murmex2-host-presets tools/MakeHostPresets.cpp)
murmex2_link_library (murmex2-host-presets)
target_include_directories (murmex2-host-presets PRIVATE formats/dpf)
target_compile_definitions (murmex2-host-presets PRIVATE MURMEX2_LV2_URI="${MURMEX2_LV2_URI}")
set (MURMEX2_VST3_PRESETS "${CMAKE_BINARY_DIR}/vst3-presets")

# The generator loads the plug-in, which a sanitizer build cannot do from an
# uninstrumented program; those builds only test the binary.
if (NOT MURMEX2_SANITIZER)
    add_custom_command (TARGET Murmex2_LV2 POST_BUILD
                        COMMAND "${CMAKE_COMMAND}" -E chdir "${MURMEX2_LV2_BUNDLE}"
                                $<TARGET_FILE:murmex2-lv2-ttl-generator> "./Murmex2.so"
                        COMMAND "${CMAKE_COMMAND}" -DBUNDLE=${MURMEX2_LV2_BUNDLE} -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/Lv2Description.cmake"
                        COMMAND murmex2-host-presets "${MURMEX2_LV2_BUNDLE}" "${MURMEX2_VST3_PRESETS}"
                        COMMENT "Writing the LV2 bundle's description and the hosts' presets"
                        VERBATIM)
    add_dependencies (Murmex2_LV2 murmex2-lv2-ttl-generator murmex2-host-presets)
endif()

# The description against the LV2 vocabularies installed on the machine, where
# the build wrote it.
find_program (LV2_VALIDATE lv2_validate)

if (MURMEX2_BUILD_TESTS AND LV2_VALIDATE AND NOT MURMEX2_SANITIZER)
    add_test (NAME validate-lv2-description
              COMMAND sh -c "\"$0\" \"$1\"/*.ttl" "${LV2_VALIDATE}" "${MURMEX2_LV2_BUNDLE}")
    set_tests_properties (validate-lv2-description PROPERTIES LABELS validate PASS_REGULAR_EXPRESSION "Found 0 errors")
endif()

# CLAP: a single binary. Hosts enter through our own entry point, which wraps
# the framework's (renamed here) with our factory, parameters, state and window.
murmex2_add_dpf_format (Murmex2_CLAP CLAP clap)
set_property (SOURCE "${DPF_ROOT}/distrho/DistrhoPluginMain.cpp" APPEND PROPERTY COMPILE_DEFINITIONS clap_entry=dpf_clap_entry)
target_sources (Murmex2_CLAP PRIVATE
                formats/clap/ClapEntry.cpp
                formats/clap/ClapEvents.cpp
                formats/clap/ClapGui.cpp
                formats/clap/ClapInstance.cpp
                formats/clap/ClapParams.cpp
                formats/clap/ClapPlugin.cpp
                formats/clap/ClapPresetDiscovery.cpp
                formats/clap/ClapPresetLoad.cpp
                formats/clap/ClapState.cpp)
target_include_directories (Murmex2_CLAP SYSTEM PRIVATE "${DPF_ROOT}/distrho/src")
set_target_properties (Murmex2_CLAP PROPERTIES SUFFIX ".clap" LIBRARY_OUTPUT_DIRECTORY "${MURMEX2_ARTEFACTS}/CLAP")
