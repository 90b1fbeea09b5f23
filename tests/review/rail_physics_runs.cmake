# The rail audio run, the physics revision capture and the control review as the game's own process.
# Included by CMakeLists.txt after kagiro_harness_test is defined.

# A run that must fail: the exit code, the logged text and no pass marker.
function(kagiro_failing_harness_test name)
    cmake_parse_arguments(H "" "LABEL;TIMEOUT;EXIT" "ARGS;MARKERS;ABSENT" ${ARGN})
    math(EXPR run_limit "${H_TIMEOUT} - 20")
    string(REPLACE ";" "~~" args "${H_ARGS}")
    string(REPLACE ";" "~~" markers "${H_MARKERS}")
    string(REPLACE ";" "~~" absent "${H_ABSENT}")
    add_test(NAME ${name}
             COMMAND "${CMAKE_COMMAND}" -DKAGIRO=$<TARGET_FILE:kagiro> -DWORK=${CMAKE_BINARY_DIR}/test-data/${name}
                     "-DARGS=${args}" "-DMARKERS=${markers}" "-DABSENT=${absent}" -DEXIT=${H_EXIT}
                     -DLIMIT=${run_limit} -P "${harness_script}")
    set_tests_properties(${name} PROPERTIES LABELS "${H_LABEL}" TIMEOUT ${H_TIMEOUT}
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endfunction()

# The rail audio harness on the headless mixer: twelve checks in order and five recordings.
set(lines "rail/audio-runtime.txt" "^PASS Mixer output from 8 m/s impact: peak=[0-9.e-]+, dent=[0-9.e-]+$"
          "rail/audio-runtime.txt" "^PASS Mixer output from 35 m/s impact: peak=[0-9.e-]+, dent=[0-9.e-]+$"
          "rail/audio-runtime.txt" "^PASS Side rubbing slows vehicle: 40 -> [0-9.e-]+ m/s$")
foreach(check "Permanent continuous denting remains active" "Higher closing speed is louder in actual mixer PCM"
        "Metal scrape reaches actual audio mixer" "Mute silences actual scrape output" "Pause suspends scrape playback"
        "Resume continues without fabricated impact" "Leaving rail fades and stops scraping"
        "Menu cleanup stops contact audio")
    list(APPEND lines "rail/audio-runtime.txt" "^PASS ${check}$")
endforeach()
kagiro_harness_test(harness_rail_audio LABEL harness TIMEOUT 300
    ARGS -verify-rail-audio @WORK@/rail
    MARKERS "RAIL_AUDIO_RUNTIME_PASS"
    ABSENT "FAIL " "ERROR:"
    FILES "rail/01-light-impact.wav" "rail/02-heavy-impact.wav" "rail/03-metal-scrape.wav" "rail/04-muted.wav"
          "rail/05-paused.wav"
    LINES ${lines})
# Cut short by its time limit, it fails with exit 1 and never passes.
kagiro_failing_harness_test(harness_rail_audio_time_limit LABEL harness TIMEOUT 120 EXIT 1
    ARGS -verify-rail-audio @WORK@/rail -harness-timeout 3
    MARKERS "RACE_START players=1"
    ABSENT "RAIL_AUDIO_RUNTIME_PASS" "PASS Menu cleanup")

# The physics capture with software GL: eleven pictures, the impact table, the two road edits.
kagiro_harness_test(harness_physics_capture GL LABEL harness TIMEOUT 400
    ARGS -capture-physics @WORK@/physics
    MARKERS "COLLISION_DAMAGE slot=0" "PHYSICS_RUNTIME_PASS"
    ABSENT "ERROR:" "HALO_JUNCTION_CAPTURE_PASS"
    FILES "physics/01-desktop-menu.png" "physics/02-mobile-menu.png" "physics/03-glass-halo.png"
          "physics/04-left-wheel.png" "physics/05-right-wheel.png" "physics/06-before-wall-50.png"
          "physics/07-after-wall-50.png" "physics/06-before-wall-170.png" "physics/07-after-wall-170.png"
          "physics/08-live-road-47.png" "physics/09-live-road-72.png"
    LINES "physics/impacts.csv" "^50,0\\.0167,[0-9]+\\.[0-9][0-9][0-9][0-9][0-9],0\\.00000$"
          "physics/impacts.csv" "^170,0\\.3500,[0-9]+\\.[0-9][0-9][0-9][0-9][0-9],0\\.[0-9][0-9][0-9][0-9][0-9]$"
          "physics/road-ready.txt" "^Ready for backend edit$"
          "physics/road-first.txt" "^First save applied$"
          "physics/runtime.txt" "^PASS desktop and mobile menu captures, opaque upper Halo, glass central pillar, closed wheels, real low/high wall impacts, two live backend-to-HUD road updates$")
# The halo views alone: monza, spa and monaco from the cockpit, nothing else written.
kagiro_harness_test(harness_physics_halo GL LABEL harness TIMEOUT 300
    ARGS -capture-physics @WORK@/halo -halo-junction-only
    MARKERS "HALO_JUNCTION_CAPTURE_PASS"
    ABSENT "ERROR:" "PHYSICS_RUNTIME_PASS"
    FILES "halo/01-desktop-menu.png" "halo/02-mobile-menu.png" "halo/03-glass-halo.png" "halo/halo-spa.png"
          "halo/halo-monaco.png")
# Without its folder the capture fails at once.
kagiro_failing_harness_test(harness_physics_no_folder LABEL harness TIMEOUT 120 EXIT 1
    ARGS -capture-physics
    MARKERS "ERROR: Capture harness -capture-physics needs an output folder after the switch"
    ABSENT "PHYSICS_RUNTIME_PASS")

# The control review with software GL: six circuits started from the menu and 22 pictures at window
# sizes up to 2400 x 1350.
set(files "")
foreach(f "01-赛站选择" "02-八支车队名称" "03-操作设置-0" "03-操作设置-2" "03-操作设置-油刹一体" "04-宽屏操作设置"
        "04-缩放布局-1280x720" "04-缩放布局-1920x1080" "04-缩放布局-2400x1350" "04-缩放布局-2400x1080"
        "05-开始比赛-kagiro" "05-开始比赛-silverstone" "05-开始比赛-monaco" "05-开始比赛-monza" "05-开始比赛-spa"
        "05-开始比赛-interlagos" "06-Windows仅键盘" "06-一体滑块-油门" "06-一体滑块-刹车" "06-一体滑块-松手回中"
        "07-安卓缩放比赛" "07-安卓方形摇杆右移")
    list(APPEND files "controls/${f}.png")
endforeach()
set(lines "controls/runtime-checks.txt" "^300 track selections: [0-9]+ ms. scene meshes unchanged: [1-9][0-9]*$")
foreach(id kagiro silverstone monaco monza spa interlagos)
    list(APPEND lines "controls/runtime-checks.txt" "^Started correct circuit: ${id}$")
endforeach()
kagiro_harness_test(harness_control_review GL LABEL harness TIMEOUT 420
    ARGS -capture-controls @WORK@/controls
    MARKERS "CONTROL_RUNTIME_PASS"
    ABSENT "ERROR:" "ONLINE_DISCONNECTED"
    FILES ${files}
    LINES ${lines})
