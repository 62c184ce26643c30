# Run by CPack after it built the .deb. CPack adds maintainer scripts that call
# ldconfig whenever a shared object lies two levels below /usr/lib, as the CLAP
# does in /usr/lib/clap. The plug-ins are no libraries to register, and a
# postrm would keep the package's record after `dpkg -r`: the package is built
# again without those scripts.
foreach (deb ${CPACK_PACKAGE_FILES})
    set (tree "${deb}.tree")
    file (REMOVE_RECURSE "${tree}")
    execute_process (COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)

    foreach (script postinst postrm)
        file (READ "${tree}/DEBIAN/${script}" text)

        if (NOT text MATCHES "^#!/bin/sh\n+set -e\n+if \\[ \"\\$1\" = \"[a-z]+\" \\]; then\n\tldconfig\nfi\n*$")
            message (FATAL_ERROR "CPack's ${script} does more than call ldconfig:\n${text}")
        endif()

        file (REMOVE "${tree}/DEBIAN/${script}")
    endforeach()

    execute_process (COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${deb}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file (REMOVE_RECURSE "${tree}")
endforeach()
