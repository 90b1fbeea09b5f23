# The data folder holds the settings file as an interrupted run left it (edited, its first text in the
# copy beside it), and the output folder a report of an earlier run.
file(READ "${CMAKE_CURRENT_LIST_DIR}/data/six-circuit-tuning.json" settings)
file(WRITE "${ROOT}/data/six-circuit-tuning.json.saved" "${settings}")
file(WRITE "${ROOT}/data/six-circuit-tuning.json" "{\"trackSettings\":[]}")
file(WRITE "${OUT}/runtime.txt" "PASS launched stale 8 cars\n")
