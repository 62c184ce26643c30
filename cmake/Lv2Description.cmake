# Finishes the description the framework's generator wrote into the LV2 bundle
# (run with -DBUNDLE=<bundle folder>): the worker becomes an optional feature,
# as the instrument never schedules work, and the UI names the host's resize
# among its optional features, as it asks for the zoom's sizes through it.

# Replaces `old` with `new` in the variable named `contents`; a generator that
# no longer writes `old` stops the build rather than leaving the description
# half finished.
function (replace_exactly contents old new file)
    string (FIND "${${contents}}" "${old}" at)

    if (at EQUAL -1)
        message (FATAL_ERROR "${file} does not list the features as expected: the generator has changed")
    endif()

    string (REPLACE "${old}" "${new}" replaced "${${contents}}")
    set (${contents} "${replaced}" PARENT_SCOPE)
endfunction()

set (ttl "${BUNDLE}/Murmex2.ttl")
file (READ "${ttl}" text)
replace_exactly (text "    lv2:requiredFeature opts:options ,
                        <http://lv2plug.in/ns/ext/urid#map> ,
                        <http://lv2plug.in/ns/ext/worker#schedule> ;" "    lv2:requiredFeature opts:options ,
                        <http://lv2plug.in/ns/ext/urid#map> ;" "${ttl}")
replace_exactly (text "    lv2:optionalFeature <http://lv2plug.in/ns/lv2core#hardRTCapable> ,
                        <http://lv2plug.in/ns/ext/buf-size#boundedBlockLength> ;" "    lv2:optionalFeature <http://lv2plug.in/ns/lv2core#hardRTCapable> ,
                        <http://lv2plug.in/ns/ext/buf-size#boundedBlockLength> ,
                        <http://lv2plug.in/ns/ext/worker#schedule> ;" "${ttl}")
file (WRITE "${ttl}" "${text}")

set (manifest "${BUNDLE}/manifest.ttl")
file (READ "${manifest}" text)
replace_exactly (text "    lv2:optionalFeature ui:parent ," "    lv2:optionalFeature ui:resize ,
                        ui:parent ," "${manifest}")
file (WRITE "${manifest}" "${text}")
