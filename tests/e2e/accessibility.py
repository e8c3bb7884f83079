#!/usr/bin/python3
"""Drives the real launcher through its accessibility tree alone, as a screen
reader reads it (pyatspi on the AT-SPI bus): installs the game with
«Установить»'s action while the progress bar's value grows, finds
«Установлена последняя версия» and hears the ready screen announced, toggles the close-after-start check box
through its action (config.ini follows), sets the speed limit through the
entry's editable text (a refused value shows its reason, a good one reaches
config.ini), starts the game with «Играть»'s action; Tab in the window moves
the accessible focus to the next control, and a focus grabbed through the
tree moves it as Tab would.

With "server-gone" it waits for a launcher whose server is gone, hears the
error's text announced and finds it in the tree.

  accessibility.py CONFIG_INI GAME_MARKER_GLOB WINDOW_ID
  accessibility.py CONFIG_INI GAME_MARKER_GLOB LISTENING_MARK server-gone
(LISTENING_MARK: a file made once the driver listens)
"""
import glob
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

CONFIG, MARKER, WINDOW = sys.argv[1], sys.argv[2], sys.argv[3]
MODE = sys.argv[4] if len(sys.argv) > 4 else "install"
NAME = "Ondrel Launcher"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def pump(seconds):
    """Events for `seconds`: pyatspi delivers them from GLib's main context."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.01)


def wait(what, probe, seconds):
    """probe() until it gives something, at most `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        pump(0.1)
    fail("no %s within %d s" % (what, seconds))


said = []  # what the launcher announced, as a screen reader hears it
pyatspi.Registry.registerEventListener(
    lambda event: said.append("%s %s" % (event.type, event.any_data)), "object:announcement")


def application():
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.name == NAME and app.childCount == 1:
                return app
        except GLib.Error:  # an application that just went
            continue
    return None


def controls(app):
    """The objects under the application's window as they are now: one that
    goes while they are read (the screen changing) is left out."""
    found = []
    for window in app:
        if window is None or window.getRole() != pyatspi.ROLE_FRAME or window.name != NAME:
            continue
        for child in window:
            try:
                if child is not None:
                    found.append((child, child.getRole(), child.name, child.getState()))
            except GLib.Error:
                continue
    return found


def find(app, role, name, prefix=False):
    """The first object of `role` named `name` (or, with `prefix`, beginning
    so) under the application's window."""
    for child, child_role, child_name, _ in controls(app):
        if child_role != role:
            continue
        if name is None or child_name == name or (prefix and child_name.startswith(name)):
            return child
    return None


def has(obj, state):
    return obj.getState().contains(state)


def act(obj):
    action = obj.queryAction()
    if action.nActions < 1 or action.getName(0) != "click":
        fail("%s «%s» has no click action" % (obj.getRoleName(), obj.name))
    action.doAction(0)


def config_says(line):
    try:
        with open(CONFIG, encoding="utf-8") as f:
            return line in f.read().splitlines()
    except OSError:
        return False


def server_gone():
    """The error of a start without its server: announced, and in the tree
    with «Повторить» and the footer's server line."""
    app = wait("accessible application «%s»" % NAME, application, 20)
    gone = "Нет связи с сервером"
    print("-- the error announced and in the tree")
    wait("the error announced", lambda: any(gone in s for s in said), 20)
    wait("the error's label", lambda: find(app, pyatspi.ROLE_LABEL, gone, prefix=True), 5)
    if not find(app, pyatspi.ROLE_LABEL, "Сервер: 127.0.0.1", prefix=True):
        fail("no footer line «Сервер: 127.0.0.1…» in the tree")
    wait("«Повторить» push button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Повторить"), 5)
    print("PASS: the error «%s» announced: %s" % (gone, said[-1]))
    sys.exit(0)


if MODE == "server-gone":
    open(WINDOW, "w").close()
    server_gone()

app = wait("accessible application «%s»" % NAME, application, 20)

print("-- install through «Установить»'s action")
install = wait("«Установить» push button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Установить"), 20)
if not has(install, pyatspi.STATE_FOCUSED) or not has(install, pyatspi.STATE_SENSITIVE):
    fail("«Установить» is not the focused, enabled main action")
act(install)

print("-- the progress bar's value grows")
bar = wait("progress bar", lambda: find(app, pyatspi.ROLE_PROGRESS_BAR, None), 10)
first = bar.queryValue().currentValue
grown = wait("growing progress", lambda: (lambda b: b and b.queryValue().currentValue > first and b)(
    find(app, pyatspi.ROLE_PROGRESS_BAR, None)), 30)
value = grown.queryValue()
if not 0 <= value.minimumValue <= value.currentValue <= value.maximumValue == 100:
    fail("the bar's value %s is outside 0..100" % value.currentValue)
if "/" not in grown.description or "Б" not in grown.description:
    fail("the bar's text has no bytes: %r" % grown.description)

print("-- «Установлена последняя версия»")
wait("«Установлена последняя версия» label", lambda: find(app, pyatspi.ROLE_LABEL, "Установлена последняя версия"), 60)
wait("the ready screen announced", lambda: any("Установлена последняя версия" in s for s in said), 5)

print("-- the close-after-start check box through its action")
act(wait("«Настройки» push button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Настройки"), 5))
box = wait("close-after-start check box",
           lambda: find(app, pyatspi.ROLE_CHECK_BOX, "Закрывать лаунчер после запуска игры"), 5)
if not has(box, pyatspi.STATE_CHECKED):
    fail("the check box is not checked at first")
act(box)
wait("close_on_launch=0 in config.ini", lambda: config_says("close_on_launch=0"), 5)
wait("the check box unchecked", lambda: not has(
    find(app, pyatspi.ROLE_CHECK_BOX, "Закрывать лаунчер после запуска игры"), pyatspi.STATE_CHECKED), 5)

print("-- the speed limit through the entry's editable text")
limit_name = "Ограничение скорости"


def limit():
    return find(app, pyatspi.ROLE_ENTRY, limit_name)


def limit_text():
    text = limit().queryText()
    return text.getText(0, -1)


wait("speed limit entry", limit, 5)
refusal = "Нужно число от"
limit().queryEditableText().setTextContents("много")
wait("the refusal's label", lambda: find(app, pyatspi.ROLE_LABEL, refusal, prefix=True), 5)
if config_says("speed_limit=много") or limit_text() != "много":
    fail("a refused limit: config.ini %s, the entry holds %r" % (
        "took it" if config_says("speed_limit=много") else "kept", limit_text()))
limit().queryEditableText().setTextContents("2")
wait("speed_limit=2 in config.ini", lambda: config_says("speed_limit=2"), 5)
wait("the refusal gone", lambda: not find(app, pyatspi.ROLE_LABEL, refusal, prefix=True), 5)
limit().queryEditableText().insertText(0, "1", 1)
wait("speed_limit=12 in config.ini", lambda: config_says("speed_limit=12"), 5)
text = limit().queryText()
if text.getText(0, -1) != "12" or text.characterCount != 2 or not 0 <= text.caretOffset <= 2:
    fail("the entry reads %r, %d characters, caret %d" % (text.getText(0, -1), text.characterCount,
                                                          text.caretOffset))

print("-- «Играть»'s action starts the game")
act(wait("«Играть» push button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Играть"), 5))
wait("the game's mark", lambda: glob.glob(MARKER), 10)

print("-- Tab moves the accessible focus")
act(wait("«Скрыть настройки» push button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Скрыть настройки"), 5))


def focused():
    return [name for _, _, name, state in controls(app) if state.contains(pyatspi.STATE_FOCUSED)]


def one_focused(other_than=None):
    """The one focused control's name, once exactly one is (and not `other_than`)."""
    names = focused()
    return names[0] if len(names) == 1 and names[0] != other_than else None


def tab():
    subprocess.run(["xdotool", "key", "--window", WINDOW, "Tab"], check=True)


wait("one focused control", one_focused, 5)
tab()  # the first Tab shows the ring, where the focus is or on the next control
time.sleep(0.5)
before = wait("one focused control after Tab", one_focused, 5)
tab()
after = wait("the focus on another control", lambda: one_focused(before), 5)
order = [name for _, _, name, state in controls(app) if state.contains(pyatspi.STATE_FOCUSABLE)]
expected = order[(order.index(before) + 1) % len(order)]
if after != expected:
    fail("Tab moved the focus from «%s» to «%s», not to «%s»" % (before, after, expected))

print("-- a focus grabbed through the tree, and Tab on from there")
grabbed = "Проверить файлы"
wait("«%s» push button" % grabbed, lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, grabbed), 5)
if not find(app, pyatspi.ROLE_PUSH_BUTTON, grabbed).queryComponent().grabFocus():
    fail("«%s» refused the focus" % grabbed)
wait("the focus on «%s»" % grabbed, lambda: one_focused() == grabbed, 5)
tab()
then = wait("the focus on from «%s»" % grabbed, lambda: one_focused(grabbed), 5)
if then != order[(order.index(grabbed) + 1) % len(order)]:
    fail("Tab after the grabbed focus moved it to «%s»" % then)
print("PASS: installed, toggled, limited and started through the accessibility tree; Tab moved the focus from "
      "«%s» to «%s», a grabbed focus to «%s» and on to «%s»" % (before, after, grabbed, then))
