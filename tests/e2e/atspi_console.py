#!/usr/bin/python3
"""The console as a screen reader sees it through the desktop's accessibility
bus (AT-SPI): prints the window's accessible tree, checks the names, roles and
states a screen reader announces, then presses "Demand" through its AT-SPI
action, finds the confirmation with its text and answers Yes through the Yes
button's action. Run by console_atspi_e2e_test with the bus, the display and
the console already started; exit status 0 when all holds, 1 otherwise (the
reasons on standard output)."""

import sys
import time

import pyatspi

APP = "KXAppStatusController"
WINDOW = "KX / Application status controller"
DEADLINE = 30.0

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def wait_for(find, what, deadline=DEADLINE):
    """Polls `find` until it answers something, within the deadline."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        try:
            found = find()
        except Exception:  # a node may go away while it is read
            found = None
        if found:
            return found
        time.sleep(0.1)
    print("FAILED: " + what + " did not come within %d s" % deadline)
    sys.exit(1)


def children(node):
    return [c for c in node if c is not None]


def find_all(node, pred, depth=0, out=None):
    out = [] if out is None else out
    if pred(node):
        out.append(node)
    if depth < 15:
        for c in children(node):
            find_all(c, pred, depth + 1, out)
    return out


def find(node, role, name):
    found = find_all(node, lambda n: n.getRoleName() == role and n.name == name)
    return found[0] if found else None


def states(node):
    s = node.getState()
    names = []
    for st, label in ((pyatspi.STATE_FOCUSABLE, "focusable"),
                      (pyatspi.STATE_CHECKED, "checked"),
                      (pyatspi.STATE_PRESSED, "pressed")):
        if s.contains(st):
            names.append(label)
    if not s.contains(pyatspi.STATE_SENSITIVE):
        names.append("disabled")
    return names


def line(node, depth):
    text = "  " * depth + node.getRoleName() + " " + repr(node.name)
    if node.description:
        text += " description=" + repr(node.description)
    try:
        action = node.queryAction()
        keys = [action.getKeyBinding(i) for i in range(action.nActions) if action.getKeyBinding(i)]
        if keys:
            text += " keys=" + ",".join(keys)
    except NotImplementedError:
        pass
    st = states(node)
    if st:
        text += " [" + ",".join(st) + "]"
    return text


def print_tree(node, depth=0):
    print(line(node, depth))
    kids = children(node)
    if node.getRoleName() == "table":
        # Headers and the first row; the rest as a count.
        table = node.queryTable()
        shown = [k for k in kids if k.getRoleName() != "table cell"]
        shown = [k for k in shown if k.getRoleName() != "table row header"]
        cells = [k for k in kids if k.getRoleName() == "table cell"][: table.nColumns]
        for k in shown + cells:
            print(line(k, depth + 1))
        if table.nRows > 1:
            print("  " * (depth + 1) + "... %d rows in all" % table.nRows)
        return
    for k in kids:
        print_tree(k, depth + 1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app.name == APP:
            return app
    return None


def main():
    app = wait_for(application, "the console on the accessibility bus")
    window = wait_for(lambda: next((w for w in children(app) if w.name == WINDOW), None),
                      "the window named %r" % WINDOW)
    # Connected and refreshed: the sessions list has its rows.
    sessions = wait_for(lambda: find(window, "table", "Active application sessions"),
                        "the sessions list")
    wait_for(lambda: sessions.queryTable().nRows > 0, "the sessions list's rows")

    print("The console's window as AT-SPI serves it:")
    print_tree(window)

    expected = [
        ("text", "Active DB", []),
        ("push button", "Open the list", []),
        ("push button", "Refresh", []),
        ("check box", "Normal", []),
        ("check box", "Demand", []),
        ("check box", "Terminate with timeout", []),
        ("check box", "Demand to terminate except user:", []),
        ("check box", "Terminate with timeout except user:", []),
        ("text", "User login name", ["disabled"]),
        ("radio button", "Full", ["checked"]),
        ("radio button", "Packages", ["disabled"]),
        ("table", "Active application sessions", ["focusable"]),
        ("table", "Packages to change", ["disabled"]),
    ]
    for role, name, wanted in expected:
        node = find(window, role, name)
        check(node is not None, "no %s named %r" % (role, name))
        if node is not None:
            for st in wanted:
                check(st in states(node), "%s %r is not %s" % (role, name, st))
    unnamed = find_all(window, lambda n: n.getRoleName() in
                       ("text", "push button", "check box", "radio button", "table")
                       and not n.name and n.getState().contains(pyatspi.STATE_SHOWING))
    check(not unnamed, "controls without a name: %s" % [n.getRoleName() for n in unnamed])

    # The status buttons: their shortcut as description and key binding.
    for digit, name in enumerate(["Normal", "Demand", "Terminate with timeout",
                                  "Demand to terminate except user:",
                                  "Terminate with timeout except user:"], start=1):
        node = find(window, "check box", name)
        if node is None:
            continue
        action = node.queryAction()
        check(action.nActions > 0, "%r offers no action" % name)
        check(node.description == "Ctrl+%d" % digit,
              "%r's description is %r" % (name, node.description))
        if action.nActions:
            check(action.getKeyBinding(0) == "Ctrl+%d" % digit,
                  "%r's key binding is %r" % (name, action.getKeyBinding(0)))
    table = sessions.queryTable()
    headers = [table.getColumnHeader(c).name for c in range(table.nColumns)]
    check(headers == ["User name", "Host info", "Start time"], "sessions headers %r" % headers)

    if failures:
        print("FAILED:\n  " + "\n  ".join(failures))
        return 1

    # "Demand" through its action: the confirmation asks, with its text.
    demand = find(window, "check box", "Demand")
    action = demand.queryAction()
    print("Pressing %r through its action %r" % (demand.name, action.getName(0)))
    action.doAction(0)
    box = wait_for(lambda: next((w for w in children(app) if w.name == "Confirm"), None),
                   "the confirmation")
    print("The confirmation as AT-SPI serves it:")
    print_tree(box)
    check(box.getRoleName() == "alert", "the confirmation is a %r" % box.getRoleName())
    check(find(box, "label", "Do you really want to change status?") is not None,
          "the confirmation does not read its question")
    yes = find(box, "push button", "Yes")
    check(yes is not None and find(box, "push button", "No") is not None,
          "the confirmation lacks Yes or No")
    if failures:
        print("FAILED:\n  " + "\n  ".join(failures))
        return 1
    print("Answering Yes through the button's action")
    yes.queryAction().doAction(0)
    wait_for(lambda: not any(w.name == "Confirm" for w in children(app)), "the box closing")
    wait_for(lambda: find(window, "check box", "Demand").getState().contains(
        pyatspi.STATE_CHECKED), "\"Demand\" shown pressed after the refresh")
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
