# x_screen.sh -- sourced by the shell tests that run the real intro on a virtual X screen. The caller
# defines fail MESSAGE, a scratch folder in $work and the intro's process id in $intro_pid.

# The regular expression xdotool is to match a window title with: its characters taken as they are.
title_pattern_of() {
  printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\\.*^$(){}?+|/]/\\&/g')"
}

# start_xvfb WxHxD: starts Xvfb on a free display number, chosen by the server itself, and exports
# DISPLAY; its process id is in $xvfb_pid.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"
  # The server takes clients once a client's query is answered (on a loaded machine a moment later).
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || fail "Xvfb on $DISPLAY takes no client: $(cat "$work/xvfb.log")"
  # X11 only: where SDL cannot reach the screen it says why, instead of falling back to a driver that
  # shows nothing.
  export SDL_VIDEODRIVER=x11
}

# start_intro PATTERN TITLE COMMAND...: starts the intro (output in $work/intro.log, process id in
# $intro_pid) and waits for its window, into $window. A start refused for want of a display while the
# screen answers is tried once more (seen once on a loaded machine), with the first refusal told.
start_intro() {
  local pattern="$1" title="$2"
  shift 2
  "$@" >"$work/intro.log" 2>&1 &
  intro_pid=$!
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 && break
    kill -0 "$intro_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! kill -0 "$intro_pid" 2>/dev/null && grep -q "no display" "$work/intro.log" && xdpyinfo >/dev/null 2>&1; then
    echo "x_screen: the intro found no display on $DISPLAY, which answers; starting it once more: $(cat "$work/intro.log")" >&2
    wait "$intro_pid" 2>/dev/null
    "$@" >"$work/intro.log" 2>&1 &
    intro_pid=$!
  fi
  wait_for_window "$pattern" "$title"
}

# wait_for_window PATTERN TITLE: waits up to 10 s for the intro's visible window, into $window.
wait_for_window() {
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    kill -0 "$intro_pid" 2>/dev/null || fail "the intro ended before its window appeared"
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window titled \"$2\""
}

# two_escapes WINDOW: the first Escape must keep the intro running, the second end it with exit code 0.
two_escapes() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key --clearmodifiers Escape
  sleep 2
  kill -0 "$intro_pid" 2>/dev/null || fail "the intro ended after the first Escape"
  xdotool key --clearmodifiers Escape
  local status=""
  for _ in $(seq 100); do
    if ! kill -0 "$intro_pid" 2>/dev/null; then
      wait "$intro_pid"
      status=$?
      intro_pid=""
      break
    fi
    sleep 0.1
  done
  [ -n "$status" ] || fail "the intro still runs after the second Escape"
  [ "$status" = 0 ] || fail "the intro exited with $status after the second Escape"
}
