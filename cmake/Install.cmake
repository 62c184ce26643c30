# Two installs from one build, each the same set of parts:
# - per user, `cmake --install build`: the plug-ins into ~/.lv2, ~/.vst3 and
#   ~/.clap, the programs into ~/.local/bin, the rest (desktop entry, icons,
#   manual pages, factory presets) into ~/.local/share;
# - the Debian package, `cpack --config build/CPackConfig.cmake`: the same
#   under /usr, as the install component "package", which the per-user install leaves out.
# Neither writes into the preset library: the instrument fills an empty
# "Factory" folder from the presets built into it. The copies in
# share/murmex2/presets/Factory are there to restore one by hand.

set (MURMEX2_USER_HOME "$ENV{HOME}" CACHE PATH "Home folder the per-user install goes into")
set (MURMEX2_ICON_SIZES 48 64 128 256)
set (MURMEX2_ARTEFACTS_DIR "${CMAKE_BINARY_DIR}/Murmex2_artefacts/$<CONFIG>")

# The desktop entry: the package's program is on the PATH, a per-user one may not be.
foreach (route package user)
    if (route STREQUAL "package")
        set (MURMEX2_DESKTOP_EXEC murmex2)
    else()
        set (MURMEX2_DESKTOP_EXEC "\"${MURMEX2_USER_HOME}/.local/bin/murmex2\"")
    endif()

    configure_file (packaging/murmex2.desktop.in "${CMAKE_BINARY_DIR}/packaging/${route}/murmex2.desktop" @ONLY)
endforeach()

# Debian keeps the changelog and the manual pages compressed, without a time
# stamp in the header.
set (MURMEX2_CHANGELOG "${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz")
set (MURMEX2_MAN_PAGES "${CMAKE_BINARY_DIR}/packaging/murmex2.1.gz" "${CMAKE_BINARY_DIR}/packaging/murmex2-render.1.gz")

foreach (compressed ${MURMEX2_CHANGELOG} ${MURMEX2_MAN_PAGES})
    get_filename_component (name "${compressed}" NAME_WLE)
    string (REPLACE ".Debian" "" name "${name}")
    add_custom_command (OUTPUT "${compressed}"
                        COMMAND gzip -9 -n -c "${CMAKE_SOURCE_DIR}/packaging/${name}" > "${compressed}"
                        DEPENDS "packaging/${name}"
                        VERBATIM)
endforeach()

add_custom_target (murmex2-packaging-docs ALL DEPENDS ${MURMEX2_CHANGELOG} ${MURMEX2_MAN_PAGES})

# Installs every part for one route into the given folders; the arguments after
# them go to every install().
function (murmex2_install_parts route lv2 vst3 vst3presets clap bin share)
    set (extra COMPONENT ${route} ${ARGN})

    install (DIRECTORY "${MURMEX2_ARTEFACTS_DIR}/LV2/Murmex2.lv2" DESTINATION "${lv2}" USE_SOURCE_PERMISSIONS ${extra})
    install (DIRECTORY "${MURMEX2_ARTEFACTS_DIR}/VST3/Murmex2.vst3" DESTINATION "${vst3}" USE_SOURCE_PERMISSIONS ${extra})
    install (DIRECTORY "${MURMEX2_VST3_PRESETS}/" DESTINATION "${vst3presets}/Halvenor/Murmex2" ${extra}
             FILES_MATCHING PATTERN "*.vstpreset")
    install (FILES "${MURMEX2_ARTEFACTS_DIR}/CLAP/Murmex2.clap" DESTINATION "${clap}" ${extra})
    install (PROGRAMS "$<TARGET_FILE:Murmex2_Standalone>" DESTINATION "${bin}" RENAME murmex2 ${extra})
    install (PROGRAMS "$<TARGET_FILE:murmex2-render>" DESTINATION "${bin}" ${extra})
    install (FILES "${CMAKE_BINARY_DIR}/packaging/${route}/murmex2.desktop" DESTINATION "${share}/applications" ${extra})

    foreach (size ${MURMEX2_ICON_SIZES})
        install (FILES "resources/icons/murmex2-${size}.png" DESTINATION "${share}/icons/hicolor/${size}x${size}/apps"
                 RENAME murmex2.png ${extra})
    endforeach()

    install (FILES ${MURMEX2_MAN_PAGES} DESTINATION "${share}/man/man1" ${extra})
    install (DIRECTORY presets/Factory DESTINATION "${share}/murmex2/presets" ${extra} FILES_MATCHING PATTERN "*.mrmx")
endfunction()

if (NOT APPLE)
    # VST3 hosts look for a vendor's presets in ~/.vst3/presets and
    # /usr/share/vst3/presets, in a folder per vendor and plug-in.
    murmex2_install_parts (user "${MURMEX2_USER_HOME}/.lv2" "${MURMEX2_USER_HOME}/.vst3" "${MURMEX2_USER_HOME}/.vst3/presets"
                           "${MURMEX2_USER_HOME}/.clap" "${MURMEX2_USER_HOME}/.local/bin" "${MURMEX2_USER_HOME}/.local/share")

    murmex2_install_parts (package lib/lv2 lib/vst3 share/vst3/presets lib/clap bin share EXCLUDE_FROM_ALL)
    install (FILES packaging/copyright "${MURMEX2_CHANGELOG}" DESTINATION share/doc/murmex2 COMPONENT package EXCLUDE_FROM_ALL)

    # The package's binaries without their symbol tables, as Debian ships them.
    install (CODE "
        set (root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        file (GLOB_RECURSE binaries \"\${root}/lib/*.so\" \"\${root}/lib/*.clap\")
        foreach (binary \${binaries} \"\${root}/bin/murmex2\" \"\${root}/bin/murmex2-render\")
            execute_process (COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded \"\${binary}\"
                             COMMAND_ERROR_IS_FATAL ANY)
        endforeach()"
        COMPONENT package EXCLUDE_FROM_ALL)

    # Removes what the per-user install put into the home: the preset library,
    # which holds the user's own presets, stays.
    add_custom_target (uninstall-user
        COMMAND "${CMAKE_COMMAND}" -D "MANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt" -D "HOME=${MURMEX2_USER_HOME}" -P "${CMAKE_SOURCE_DIR}/cmake/UninstallUser.cmake"
        COMMENT "Removing the per-user install"
        VERBATIM)
endif()

set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME murmex2)
set (CPACK_PACKAGE_VENDOR Halvenor)
set (CPACK_PACKAGE_CONTACT "Halvenor <support@halvenor.example>")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "monophonic swarm synthesizer as LV2, VST3, CLAP and standalone")
set (CPACK_PACKAGE_DESCRIPTION "Eight drifting oscillators, each through its own small tube saturator, play
around one shared pitch; two ribbons play the pitch and the spread of the
swarm. A resonant four-pole ladder filter, an output tube, an envelope and a
stereo widener shape the sound.
.
This package holds the LV2, VST3 and CLAP plug-ins, the standalone
application with a JACK MIDI input and its menu entry, the renderer
murmex2-render and the factory presets.")
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_RELEASE 1)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://halvenor.example")
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# JUCE opens the X libraries at run time, where dpkg-shlibdeps cannot see them.
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set (CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Murmex2;package;/")
set (CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebWithoutLdconfig.cmake")
include (CPack)
