#!/usr/bin/env bash
# A player's first race through the real window, keyboard and mouse: from the entry page as a guest, a
# time trial on a circuit, one lap driven on the arrow keys, the pause menu, back to the set-up page. The
# input is real X events (xdotool) that reach the game through SDL; every step waits on the game's own
# log ("SCREEN state=... page=...", "LAP_COMPLETED") instead of a fixed time, so slow software frames
# only make it take longer. Run under an X server (xvfb-run).
#   scripted_drive.sh GAME WORK LIMIT_SECONDS TRACK
# Writes WORK/game.log and the screenshots the F12 key takes at each step into WORK/data.
set -u
GAME=$1
WORK=$2
LIMIT=${3:-600}
TRACK=${4:-monza}

rm -rf "$WORK"
mkdir -p "$WORK/data"
LOG="$WORK/game.log"
START=$(date +%s)

command -v xdotool >/dev/null || { echo "FAIL: xdotool is not installed"; exit 1; }

# No service on this port: every request of the account client fails at once, on this machine.
"$GAME" -data-dir "$WORK/data" -service-url https://127.0.0.1:9 -log-drive -race-seed 5 -track "$TRACK" \
    >"$LOG" 2>&1 &
PID=$!
cleanup() {
    for k in Up Down Left Right; do xdotool keyup $k 2>/dev/null; done
    if kill -0 "$PID" 2>/dev/null; then
        kill "$PID" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$PID" 2>/dev/null
    fi
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- last lines of $LOG"
    tail -n 40 "$LOG"
    exit 1
}
remaining() { echo $((LIMIT - ($(date +%s) - START))); }
# Lines of the log so far; a wait looks only at lines after a mark.
mark() { wc -l <"$LOG"; }
# seen MARK REGEX: the log holds a matching line after line MARK.
seen() { tail -n +"$(($1 + 1))" "$LOG" | grep -qE "$2"; }
# wait_for MARK REGEX SECONDS: polls the log until a matching line comes after MARK.
wait_for() {
    local until=$(($(date +%s) + $3))
    while ! seen "$1" "$2"; do
        kill -0 "$PID" 2>/dev/null || fail "the game ended while waiting for \"$2\""
        [ "$(remaining)" -gt 0 ] || fail "out of time waiting for \"$2\""
        [ "$(date +%s)" -lt "$until" ] || return 1
        sleep 0.2
    done
}
# A click at a point of the 1600 x 900 window (the interface's own units at this size).
click() { xdotool mousemove --window "$WINDOW" "$1" "$2" click 1; }
shot() { xdotool key F12; }

m=0
wait_for $m "SCREEN state=Menu page=Entry" "$(remaining)" || fail "no entry page"
WINDOW=$(xdotool search --sync --onlyvisible --name '^Kagiro$' | head -n 1)
[ -n "$WINDOW" ] || fail "no game window"
xdotool windowfocus "$WINDOW" 2>/dev/null
echo "entry page after $(($(date +%s) - START)) s"
shot

# Guest ("游客游玩").
m=$(mark)
for _ in 1 2 3; do
    click 800 371
    wait_for $m "SCREEN state=Menu page=Settings" 60 && break
done
seen $m "SCREEN state=Menu page=Settings" || fail "the guest button did not open the set-up"

# The time trial ("单人赛 · 五圈总成绩"), then the next page and the start, both at the foot of the page.
click 233 221
m=$(mark)
for _ in 1 2 3 4 5 6; do
    click 800 846
    wait_for $m "SCREEN state=Countdown" 30 && break
done
seen $m "SCREEN state=Countdown" || fail "the race did not start"
seen 0 "RACE_START players=1" || fail "not the one-player time trial"
echo "race started after $(($(date +%s) - START)) s"
wait_for $m "SCREEN state=Racing" 120 || fail "the countdown did not end"
shot

# One lap on the keys, steered by what the game logs each racing frame ("PLAYER_DRIVE speed= limit= aim=":
# the speed, the corner-limited speed ahead, both km/h, and the angle to a point ahead on the road, degrees,
# positive to the right): Left or Right held while the point is more than a few degrees off, the throttle
# below seven tenths of the corner speed, the brake well above it. When the car reaches no new lap gate for
# a while (against a wall, turned round) the recovery key puts it back on the road at its last gate; that
# while doubles with each recovery that brought no gate, so a slow frame rate cannot keep it from the next.
declare -A held=([Up]=0 [Down]=0 [Left]=0 [Right]=0)
hold() { # hold KEY 0|1
    [ "${held[$1]}" = "$2" ] && return
    if [ "$2" = 1 ]; then xdotool keydown "$1"; else xdotool keyup "$1"; fi
    held[$1]=$2
}
release_all() { for k in Up Down Left Right; do hold $k 0; done; }
m=$(mark)
recoveries=0
patience=20
gates=0
stalled=$(date +%s)
while ! seen $m "LAP_COMPLETED player=1 1 /"; do
    [ "$(remaining)" -gt 45 ] || fail "no lap within the time limit ($gates gates, $recoveries recoveries)"
    kill -0 "$PID" 2>/dev/null || fail "the game ended while driving"
    sleep 0.1
    drive=$(tail -n 400 "$LOG" | grep -o "PLAYER_DRIVE speed=-\?[0-9]* limit=[0-9]* aim=-\?[0-9]*" | tail -n 1)
    if [[ $drive =~ speed=(-?[0-9]+)\ limit=([0-9]+)\ aim=(-?[0-9]+) ]]; then
        speed=${BASH_REMATCH[1]} limit=${BASH_REMATCH[2]} aim=${BASH_REMATCH[3]}
        hold Right $((aim > 3 ? 1 : 0))
        hold Left $((aim < -3 ? 1 : 0))
        target=$((limit * 7 / 10))
        hold Up $((speed < target - 4 ? 1 : 0))
        hold Down $((speed > target + 15 ? 1 : 0))
    fi
    now_gates=$(tail -n +"$((m + 1))" "$LOG" | grep -c "PLAYER_GATE")
    if [ "$now_gates" -gt "$gates" ]; then
        gates=$now_gates
        stalled=$(date +%s)
        patience=20
    elif [ $(($(date +%s) - stalled)) -ge "$patience" ]; then
        release_all
        xdotool key r
        recoveries=$((recoveries + 1))
        stalled=$(date +%s)
        [ "$patience" -ge 80 ] || patience=$((patience * 2))
    fi
done
release_all
echo "lap driven after $(($(date +%s) - START)) s: $gates gates, $recoveries recoveries"
shot

# Pause, then "退出本场 / 返回设置".
m=$(mark)
xdotool key Escape
wait_for $m "SCREEN state=Paused" 60 || fail "Escape did not pause"
shot
m=$(mark)
for _ in 1 2 3; do
    click 948 486
    wait_for $m "SCREEN state=Menu page=Settings" 60 && break
done
seen $m "SCREEN state=Menu page=Settings" || fail "the pause menu did not return to the set-up"
shot
sleep 1
echo "PASS scripted drive in $(($(date +%s) - START)) s"
exit 0
