# Shared by the drivers that need the desktop's accessibility bus (sourced):
# a private session bus (dbus-run-session) on which at-spi2-core's bus
# launcher is started on demand, with the accessibility status on, as a
# screen reader's session has it.

# a11y_session SCRIPT ARGS...: reruns SCRIPT inside a private session bus
# unless it already runs in one of its own; then turns the status on.
a11y_session() {
  if [ -z "${ONDREL_A11Y_SESSION:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "dbus-run-session is missing (tools/setup.sh installs dbus)" >&2; exit 1; }
    ONDREL_A11Y_SESSION=1 exec dbus-run-session -- "$@"
  fi
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null ||
    { echo "cannot turn the accessibility status on (is at-spi2-core installed?)" >&2; exit 1; }
}

# a11y_app_shown: the launcher's application is on the accessibility bus
# with its window, within 10 s.
a11y_app_shown() {
  timeout 20 /usr/bin/python3 - <<'PY'
import sys, time
import pyatspi
deadline = time.monotonic() + 10
while time.monotonic() < deadline:
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Ondrel Launcher" and app.childCount == 1 and app[0].childCount > 0:
            sys.exit(0)
    time.sleep(0.2)
sys.exit(1)
PY
}
