# Finishes the description the framework's generator wrote into the LV2 bundle
# (run with -DBUNDLE=<bundle folder>): the worker becomes an optional feature,
# as the instrument never schedules work, and the UI names the host's resize
# among its optional features, as it asks for the zoom's sizes through it.

set (ttl "${BUNDLE}/Murmex2.ttl")
file (READ "${ttl}" text)

set (required "    lv2:requiredFeature opts:options ,
                        <http://lv2plug.in/ns/ext/urid#map> ,
                        <http://lv2plug.in/ns/ext/worker#schedule> ;")
set (optional "    lv2:optionalFeature <http://lv2plug.in/ns/lv2core#hardRTCapable> ,
                        <http://lv2plug.in/ns/ext/buf-size#boundedBlockLength> ;")

string (FIND "${text}" "${required}" requiredAt)
string (FIND "${text}" "${optional}" optionalAt)

if (requiredAt EQUAL -1 OR optionalAt EQUAL -1)
    message (FATAL_ERROR "${ttl} does not list the features as expected: the generator has changed")
endif()

string (REPLACE "${required}" "    lv2:requiredFeature opts:options ,
                        <http://lv2plug.in/ns/ext/urid#map> ;" text "${text}")
string (REPLACE "${optional}" "    lv2:optionalFeature <http://lv2plug.in/ns/lv2core#hardRTCapable> ,
                        <http://lv2plug.in/ns/ext/buf-size#boundedBlockLength> ,
                        <http://lv2plug.in/ns/ext/worker#schedule> ;" text "${text}")

file (WRITE "${ttl}" "${text}")

set (manifest "${BUNDLE}/manifest.ttl")
file (READ "${manifest}" text)
set (uiOptional "    lv2:optionalFeature ui:parent ,")
string (FIND "${text}" "${uiOptional}" uiOptionalAt)

if (uiOptionalAt EQUAL -1)
    message (FATAL_ERROR "${manifest} does not list the UI's features as expected: the generator has changed")
endif()

string (REPLACE "${uiOptional}" "    lv2:optionalFeature ui:resize ,
                        ui:parent ," text "${text}")
file (WRITE "${manifest}" "${text}")
