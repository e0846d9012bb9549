# Sourced by the scripts that open the window (run, demo).
#
#   on_a_display NAME COMMAND...
#
# Returns at once when there is a graphical session (DISPLAY or
# WAYLAND_DISPLAY set). Without one it says so on stderr under NAME and runs
# COMMAND in its place on a virtual X server with a window manager (xvfb-run
# and scripts/with-openbox), so that the caption, the program's status line,
# is drawn in a title bar; it does not return.
on_a_display() {
  local name=$1
  shift
  [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]] || return 0
  echo "$name: no graphical session (DISPLAY is not set): starting on a virtual X server" \
    "with a window manager (xvfb-run, openbox)" >&2
  exec xvfb-run -a "$(dirname "${BASH_SOURCE[0]}")/../with-openbox" "$@"
}
