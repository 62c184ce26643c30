# Finishes the description the framework's generator wrote into the LV2 bundle
# (run with -DBUNDLE=<bundle folder>): the worker becomes an optional feature,
# as the instrument never schedules work.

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
