# Removes the files listed in the per-user install's manifest, then those of
# our folders (the bundles, share/murmex2, the VST3 presets' vendor folder)
# that are left empty.
if (NOT EXISTS "${MANIFEST}")
    message (FATAL_ERROR "${MANIFEST} is missing: run `cmake --install build` first, or remove the files the README lists")
endif()

file (STRINGS "${MANIFEST}" files)

foreach (file ${files})
    if (EXISTS "${file}" OR IS_SYMLINK "${file}")
        message (STATUS "Removing ${file}")
        file (REMOVE "${file}")
    endif()
endforeach()

foreach (file ${files})
    get_filename_component (dir "${file}" DIRECTORY)
    file (RELATIVE_PATH inside "${HOME}" "${dir}")

    while (inside MATCHES "(^|/)(Murmex2\\.lv2|Murmex2\\.vst3|murmex2|presets/Halvenor)(/|$)" AND IS_DIRECTORY "${dir}")
        file (GLOB left LIST_DIRECTORIES true "${dir}/*")

        if (left)
            break()
        endif()

        file (REMOVE_RECURSE "${dir}")
        get_filename_component (dir "${dir}" DIRECTORY)
        file (RELATIVE_PATH inside "${HOME}" "${dir}")
    endwhile()
endforeach()
