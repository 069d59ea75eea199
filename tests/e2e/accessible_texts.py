"""Prints, as a JSON list, the texts of the labels shown in the window titled TITLE, read from the
session's accessibility bus (run with a Python that has PyGObject and Atspi); exits with 1 when
no application has such a window.
    accessible_texts.py TITLE"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def descendants(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from descendants(child)


def shown_labels(window):
    return [node.get_name() for node in descendants(window)
            if node.get_role() == Atspi.Role.LABEL and node.get_name()
            and node.get_state_set().contains(Atspi.StateType.SHOWING)]


def main(title):
    desktop = Atspi.get_desktop(0)
    for a in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(a)
        for w in range(application.get_child_count() if application is not None else 0):
            window = application.get_child_at_index(w)
            if window is not None and window.get_name() == title:
                print(json.dumps(shown_labels(window)))
                return 0
    return 1


sys.exit(main(sys.argv[1]))
