# The second revision 185 capture's logged values against our bounds (included by check_harness.cmake):
# - three crew members struck, two delivered: the third lies where no carrier line-up fits, so the
#   rescue never completes (seconds=-1);
# - the idle carriers stay put: 0 m is measured, 1 cm leaves room for rounding while a walking step or
#   a sway over the 3 s watched moves a part far more;
# - the AI's second monza lap lies inside the Professional window (86.63 to 99.01 s), on the road and off
#   the walls.
set(number "([0-9]+(\\.[0-9]+)?)")
if(NOT out MATCHES "REV185_R2_RUNTIME_RESCUE strikes=([0-9]+) delivered=([0-9]+) seconds=(-?[0-9.]+) idleDrift=${number}\n")
    fail("no rescue line (log in ${WORK}/run.log)")
endif()
set(strikes "${CMAKE_MATCH_1}")
set(delivered "${CMAKE_MATCH_2}")
set(seconds "${CMAKE_MATCH_3}")
set(drift "${CMAKE_MATCH_4}")
if(NOT strikes EQUAL 3 OR NOT delivered EQUAL 2 OR NOT seconds STREQUAL "-1")
    fail("rescue strikes=${strikes} delivered=${delivered} seconds=${seconds}, expected 3, 2 and -1")
endif()
if(drift GREATER 0.01)
    fail("the idle carriers drifted ${drift} m")
endif()
if(NOT out MATCHES "REV185_R2_RUNTIME_PACE target=${number} secondLap=(-?[0-9.]+) grassFrames=([0-9]+) edgeFrames=([0-9]+) total=([0-9]+) hits=([0-9]+)\n")
    fail("no pace line (log in ${WORK}/run.log)")
endif()
set(target "${CMAKE_MATCH_1}")
set(lap "${CMAKE_MATCH_3}")
set(grass "${CMAKE_MATCH_4}")
set(edge "${CMAKE_MATCH_5}")
set(total "${CMAKE_MATCH_6}")
set(hits "${CMAKE_MATCH_7}")
if(lap LESS 86.63 OR lap GREATER 99.01 OR NOT grass EQUAL 0 OR NOT hits EQUAL 0 OR total EQUAL 0)
    fail("monza second lap=${lap} s grass=${grass} hits=${hits} of ${total} steps")
endif()
file(READ "${WORK}/out/runtime.txt" text)
set(expected "Rescue seconds=-1; idle medical drift=${drift}\nMonza target=${target}; second lap=${lap}; grass frames=0; edge frames=${edge}; hits=0")
if(NOT text STREQUAL expected)
    fail("runtime.txt '${text}', expected '${expected}'")
endif()
message(STATUS "rescue strikes=${strikes} delivered=${delivered} idleDrift=${drift}; monza second lap=${lap} s edge=${edge}")
