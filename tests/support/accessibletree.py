#!/usr/bin/python3
"""Prints the accessible tree of a running program as assistive technology sees it through
AT-SPI: one line per node, "role|name", children after their parent; with --focused after the
program's name, only the nodes that have the keyboard focus; with --unavailable, the name of a
node shown as unavailable (disabled) ends in " (unavailable)". Waits up to 30 seconds for the
program (named by its application name) to show a window; exits with 1 otherwise."""

import sys
import time

import pyatspi


def find(name):
    deadline = time.time() + 30
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name and app.childCount > 0:
                return app
        time.sleep(0.1)
    return None


def walk(node, focused_only, mark_unavailable):
    state = node.getState()
    if not focused_only or state.contains(pyatspi.STATE_FOCUSED):
        mark = " (unavailable)" if mark_unavailable and not state.contains(pyatspi.STATE_ENABLED) else ""
        print(f"{node.getRoleName()}|{node.name}{mark}")
    for child in node:
        walk(child, focused_only, mark_unavailable)


app = find(sys.argv[1])
if app is None:
    sys.exit(1)
walk(app, "--focused" in sys.argv[2:], "--unavailable" in sys.argv[2:])
