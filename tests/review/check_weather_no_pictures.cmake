# The weather review on a device that draws no picture (included by check_harness.cmake): no screenshot
# is written, and the report says so instead of claiming the rendered look.
file(GLOB pictures "${WORK}/weather/*.png")
if(pictures)
    fail("pictures written without a display: ${pictures}")
endif()
file(READ "${WORK}/weather/weather-render-verification.txt" report)
foreach(claim "PASS Actual race geometry" "Screenshots are")
    string(FIND "${report}" "${claim}" at)
    if(NOT at EQUAL -1)
        fail("the report claims pictures it has not: '${claim}'")
    endif()
endforeach()
