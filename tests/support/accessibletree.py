#!/usr/bin/python3
"""Prints the accessible tree of a running program as assistive technology sees it through
AT-SPI: one line per node, "role|name", children after their parent; with --focused after the
program's name, only the nodes that have the keyboard focus. Waits up to 30 seconds for the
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


def walk(node, focused_only):
    if not focused_only or node.getState().contains(pyatspi.STATE_FOCUSED):
        print(f"{node.getRoleName()}|{node.name}")
    for child in node:
        walk(child, focused_only)


app = find(sys.argv[1])
if app is None:
    sys.exit(1)
walk(app, "--focused" in sys.argv[2:])
