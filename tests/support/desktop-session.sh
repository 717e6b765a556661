#!/usr/bin/env bash
# Starts a full desktop session for the desktop tests, in the current folder (the desktop's
# HOME, with XDG_RUNTIME_DIR a 0700 folder in it). Everything it starts stays in its process
# group, so that stopping the group stops the whole session.
# Usage: desktop-session.sh gnome-x11|gnome-wayland|plasma-x11|plasma-wayland
# The GNOME sessions take their session bus at $XDG_RUNTIME_DIR/bus, where the tests reach the
# shell. A session whose compositor starts its own Xwayland names that display on standard
# error ("Using public X11 display :N"), as mutter does.
set -euo pipefail
here=$PWD

# A bus daemon in the foreground of this group; returns once it takes connections.
start_bus() { # config-option address-file
  rm -f "$2"
  dbus-daemon "$1" --nofork --print-address=3 3>"$2" &
  until [ -s "$2" ]; do
    kill -0 $! 2>/dev/null || { echo "desktop-session: a bus did not start" >&2; exit 1; }
    sleep 0.05
  done
}

# GNOME Shell will not start without a system bus; the machine's may be missing or closed to
# us, so it gets one of its own, open to everyone.
own_buses() {
  cat >"$here/system-bus.conf" <<EOF
<busconfig><type>system</type><listen>unix:path=$here/system-bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/><allow user="*"/></policy></busconfig>
EOF
  start_bus --config-file="$here/system-bus.conf" "$here/system-bus.address"
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$here/system-bus
  rm -f "$XDG_RUNTIME_DIR/bus"
  dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" &
  until [ -S "$XDG_RUNTIME_DIR/bus" ]; do sleep 0.05; done
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
}

wait_for_window_manager() {
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q '#'; do sleep 0.1; done
}

case "${1:-}" in
gnome-x11)
  own_buses
  exec gnome-shell --x11 --replace
  ;;
gnome-wayland)
  own_buses
  exec gnome-shell --wayland --headless --virtual-monitor 1920x1080 --wayland-display=wayland-test
  ;;
plasma-x11)
  # The shell's panel is placed by the window manager: it comes second.
  exec dbus-run-session -- bash -c "kwin_x11 --replace & $(declare -f wait_for_window_manager)
    wait_for_window_manager; exec plasmashell"
  ;;
plasma-wayland)
  # kwin_wayland carries file capabilities that a sandbox may refuse to grant: a plain copy
  # runs anywhere. It starts the shell itself once its Xwayland is up, with DISPLAY set, and
  # gives each argument as a program of its own: the shell's start is a script.
  cp /usr/bin/kwin_wayland "$here/kwin_wayland"
  cat >"$here/start-plasmashell" <<'EOF'
#!/usr/bin/env bash
echo "Using public X11 display $DISPLAY" >&2
# Without the activation environment the shell stops ("kactivitymanagerd is not running").
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY QT_QPA_PLATFORM=wayland \
  XDG_SESSION_TYPE=wayland XDG_RUNTIME_DIR HOME
QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland exec plasmashell
EOF
  chmod +x "$here/start-plasmashell"
  exec dbus-run-session -- "$here/kwin_wayland" --virtual --xwayland --width 1920 --height 1080 \
    --socket wayland-test "$here/start-plasmashell"
  ;;
*)
  echo "usage: $0 gnome-x11|gnome-wayland|plasma-x11|plasma-wayland" >&2
  exit 2
  ;;
esac
