#!/usr/bin/env bash
# dctest in a real SDL window on an Xvfb display: keys sent with xdotool,
# screenshots taken with xwd at each stage and compared, with the scale
# undone, with the headless snapshots of the same mode; the sound recorded
# through SDL's disk audio driver and checked tone by tone; the window closed
# as a window manager closes it, with the terminal left as it was.
#
#   window_test.sh DCTEST WINDOW_SHOT TONE_CHECK CLOSE_WINDOW
set -euo pipefail

dctest=$1 window_shot=$2 tone_check=$3 close_window=$4

missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v xwd >/dev/null || missing+=(x11-apps)
command -v script >/dev/null || missing+=(bsdutils)
[ -e /usr/share/consolefonts/Lat15-VGA16.psf.gz ] || missing+=(console-setup-linux)
if ((${#missing[@]})); then
    if [ "$(id -u)" != 0 ]; then
        echo "The window test needs: apt-get install -y ${missing[*]}"
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y "${missing[@]}" >/dev/null || { apt-get update >/dev/null && apt-get install -y "${missing[@]}" >/dev/null; }
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/dctest-window-XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Every wait ends on a state: what a file holds, what the window shows, a
# process gone. The counts are only a guard against a hang, kept generous
# for a busy machine.
tries=600

# Waits until FILE holds TEXT.
wait_for_text() {
    for _ in $(seq $tries); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    fail "$1 never showed '$2': $(cat "$1" 2>/dev/null)"
}

Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# The headless pictures of a mode: stage-N.png in DIR; prints N.
headless() {
    local mode=$1 dir=$2
    printf '%s\n          ' "$mode" | "$dctest" --headless --fast --snapshots "$dir" >/dev/null
    ls "$dir"/stage-*.png | wc -l
}

depth_of() {
    "$dctest" --list-modes | awk -v m="$(printf '%03X' "0x$1")h" '$1 == m { print $3 }'
}

# Starts dctest in the window with the given options; sets run_pid.
start() {
    local name=$1
    shift
    "$dctest" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err" &
    run_pid=$!
    pids+=($run_pid)
}

window_id() {
    local id
    id=$(timeout 60 xdotool search --sync --name '^dctest - ' | head -n 1) || fail "no dctest window"
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    echo "$id"
}

# Screenshot NAME of window ID, unscaled to a WIDTH x HEIGHT screen; what
# window_shot says of it is in NAME.shot.
shot() {
    local id=$1 name=$2 width=$3 height=$4
    xwd -silent -id "$id" >"$work/$name.xwd" 2>/dev/null &&
        "$window_shot" "$work/$name.xwd" "$work/$name.png" "$width" "$height" >"$work/$name.shot" 2>&1
}

# Waits until window ID shows a text screen that is not blank and stays so
# from one shot to the next; it is then NAME.png.
wait_for_text_screen() {
    local id=$1 name=$2
    for _ in $(seq $tries); do
        if shot "$id" "$name-next" 640 400 && ! grep -q ' 1 colours$' "$work/$name-next.shot" &&
            [ -f "$work/$name.png" ] && "$dctest" compare "$work/$name-next.png" "$work/$name.png" --depth 24 >/dev/null; then
            return 0
        fi
        mv -f "$work/$name-next.png" "$work/$name.png" 2>/dev/null || true
        sleep 0.1
    done
    fail "the window never showed a steady text screen: $(cat "$work/$name-next.shot" 2>/dev/null)"
}

# Waits until the window shows REFERENCE exactly at DEPTH.
wait_for_picture() {
    local id=$1 name=$2 reference=$3 depth=$4 size
    size=$(file_size "$reference")
    for _ in $(seq $tries); do
        if shot "$id" "$name" $size && "$dctest" compare "$work/$name.png" "$reference" --depth "$depth" >"$work/$name.cmp"; then
            return 0
        fi
        sleep 0.1
    done
    cat "$work/$name.cmp" 2>/dev/null || true
    fail "the window never showed $reference"
}

# WIDTH HEIGHT of a PNG, from its header.
file_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4, $7 * 256 + $8 }'
}

# Waits for the run to end; sets run_status.
finish() {
    for _ in $(seq $tries); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$run_pid" 2>/dev/null && fail "dctest did not end"
    run_status=0
    wait "$run_pid" || run_status=$?
}

# 1. Mode 111h in real time with sound: the text screen before and after the
#    reply typed in the window, then every stage.
mode=111
stages=$(headless $mode "$work/ref$mode")
depth=$(depth_of $mode)
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" start sound --wav "$work/sound.wav"
id=$(window_id)
[ "$(xdotool getwindowname "$id")" = "dctest - 80x25 text" ] || fail "title $(xdotool getwindowname "$id")"
wait_for_text "$work/sound.out" 'ei;'
wait_for_text_screen "$id" text-prompt
xdotool type --delay 30 $mode
# The echo of the reply is all that changed, in the second text line.
echoed=
for _ in $(seq $tries); do
    shot "$id" text-reply 640 400 || fail "text screen: $(cat "$work/text-reply.shot")"
    if ! "$dctest" compare "$work/text-reply.png" "$work/text-prompt.png" --depth 24 >"$work/text.cmp"; then
        echoed=1
        break
    fi
    sleep 0.1
done
[ -n "$echoed" ] || fail "the reply typed in the window was not echoed"
rows=$(grep -o 'row [0-9]*' "$work/text.cmp" | awk '{ print $2 }')
for row in $rows; do [ "$row" -ge 16 ] && [ "$row" -lt 32 ] || fail "text changed in row $row, not in line 2"; done
xdotool key Return
wait_for_text "$work/sound.out" 'Hit any key'
wait_for_text_screen "$id" text-key
xdotool key space
for stage in $(seq "$stages"); do
    wait_for_picture "$id" "window-$mode-$stage" "$work/ref$mode/stage-$stage.png" "$depth"
    title=$(xdotool getwindowname "$id")
    [[ $title == "dctest - 640x480, $depth bits per pixel (mode 111h)" ]] || fail "title '$title'"
    xdotool key space  # kept until the tone signal has sounded
done
finish
[ $run_status = 0 ] || fail "dctest ended with a failure: $(cat "$work/sound.err")"
# The tones as played, against the speaker's own record of them (--wav): a
# delay that ends late on a busy machine lengthens both alike.
"$tone_check" "$work/sound.raw" --signals $((stages + 1)) --like "$work/sound.wav" >"$work/sound.tones" ||
    { cat "$work/sound.tones"; fail "the sound played: $(tail -n 1 "$work/sound.tones")"; }
echo "mode $mode: $stages stages match the headless pictures; $(tail -n 1 "$work/sound.tones")"

# 2. A 320x200 mode at 15 bits, fast: a larger factor, another packing.
mode=10D
stages=$(headless $mode "$work/ref$mode")
depth=$(depth_of $mode)
start fast$mode --fast
id=$(window_id)
xdotool type --delay 20 "$mode"
xdotool key Return space
for stage in $(seq "$stages"); do
    wait_for_picture "$id" "window-$mode-$stage" "$work/ref$mode/stage-$stage.png" "$depth"
    xdotool key space
done
finish
[ $run_status = 0 ] || fail "mode $mode ended with a failure"
echo "mode $mode: $stages stages match the headless pictures"

# 3. A cursor key is two key codes: each satisfies two key waits. The first
#    ends the prompt's wait and stage 1's, so the window shows stage 2; the
#    second ends stage 2's and stage 3's, and the run.
mode=112
stages=$(headless $mode "$work/ref$mode")
[ "$stages" = 3 ] || fail "mode $mode drew $stages stages, not 3"
depth=$(depth_of $mode)
start twocode --fast
id=$(window_id)
xdotool type --delay 20 "$mode"
xdotool key Return Right
wait_for_picture "$id" "twocode-2" "$work/ref$mode/stage-2.png" "$depth"
xdotool key Right
finish
[ $run_status = 0 ] || fail "mode $mode ended with a failure: $(cat "$work/twocode.err")"
echo "mode $mode: 2 cursor keys satisfied 4 key waits"

# 4. Closing the window at a key wait in the text mode, on a terminal: the run
#    ends with status 1 and the terminal settings are as before.
script -qec "stty -g >'$work/stty-before'; '$dctest' --fast >'$work/close.out' 2>'$work/close.err'; echo \$? >'$work/close.status'; stty -g >'$work/stty-after'" /dev/null </dev/null >/dev/null &
pids+=($!)
script_pid=$!
id=$(window_id)
xdotool type --delay 20 111
xdotool key Return
wait_for_text "$work/close.out" 'Hit any key'
"$close_window" "$id"
for _ in $(seq $tries); do [ -s "$work/stty-after" ] && break; sleep 0.1; done
wait "$script_pid" || true
[ "$(cat "$work/close.status")" = 1 ] || fail "closing the window: status $(cat "$work/close.status")"
grep -qx 'dctest: the window was closed; the run stopped' "$work/close.err" || fail "closing: $(cat "$work/close.err")"
cmp -s "$work/stty-before" "$work/stty-after" || fail "the terminal was not restored"
echo "closing the window ended the run with status 1 and restored the terminal"

# 5. Sound through ALSA, on a machine that may have no sound card: ALSA's own
#    lines stay off standard error; the program's one line may say there is
#    no sound.
SDL_AUDIODRIVER=alsa start alsa
id=$(window_id)
xdotool type --delay 20 101
xdotool key Return
wait_for_text "$work/alsa.out" 'Hit any key'
xdotool key space
finish
[ $run_status = 1 ] || fail "mode 101h: status $run_status, not 1"
if grep -v '^dctest: no sound: ' "$work/alsa.err" | grep -q .; then
    fail "standard error holds more than the program's line: $(cat "$work/alsa.err")"
fi
echo "sound through ALSA: $(wc -l <"$work/alsa.err") line(s) on standard error, the program's own"

if [ -n "${DCTEST_WINDOW_SHOTS:-}" ]; then
    mkdir -p "$DCTEST_WINDOW_SHOTS"
    cp "$work"/*.png "$work"/sound.* "$DCTEST_WINDOW_SHOTS"/
fi
rm -rf "$work"
