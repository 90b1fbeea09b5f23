# Runs one headless verification run with the damage check and the sound on, and checks its exit code,
# the crash sound's self-check marker and the evidence of the retired player.
# -DKAGIRO=exe -DDIR=evidence folder -DDATA=data folder
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${DIR}")
execute_process(COMMAND "${KAGIRO}" -headless -verify-run -damage 1 -sound 1 -laps 1 -evidence "${DIR}" -data-dir
                        "${DATA}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kagiro exited with ${rc}\n${out}\n${err}")
endif()
foreach(marker "CRASH_AUDIO_RUNTIME_PASS: impact/debris/fire, mute, pause and resume" "RUNTIME_VERIFICATION_COMPLETE"
               "result=passed")
    string(FIND "${out}" "${marker}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "missing log marker '${marker}'\n${out}")
    endif()
endforeach()
string(FIND "${out}" "VERIFY_CHECK_NOT_AVAILABLE" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "a check did not run\n${out}")
endif()
set(report "${DIR}/damage-runtime-1p-1laps.txt")
if(NOT EXISTS "${report}")
    message(FATAL_ERROR "missing evidence file ${report}")
endif()
file(STRINGS "${report}" lines ENCODING UTF-8)
foreach(line "PASS crash/debris/fire playback, mute/pause/resume and final result cleanup."
             "PASS results reached after every human finished or retired.")
    list(FIND lines "${line}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${report}: no line '${line}'")
    endif()
endforeach()
list(GET lines 4 player)
if(NOT player MATCHES "^slot=0 .* retired=True lostWheels=2$")
    message(FATAL_ERROR "${report}: player line '${player}'")
endif()
