#!/usr/bin/python3
"""Records what a screen reader is told through AT-SPI: one JSON line per event.

Started by the real-window tests in their desktop session (its D-Bus session
bus in DBUS_SESSION_BUS_ADDRESS); it writes "ready" once its listeners are
registered, and then, for each event, its type, the object's role, name and
description, the text it holds or was given, and whether it sits in a live
region. Runs until it is stopped.
"""
import json
import sys

import pyatspi

EVENTS = [
    "object:state-changed:focused",
    "object:text-changed:insert",
    "object:children-changed:add",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
]


def safe(f, default=""):
    try:
        v = f()
        return default if v is None else v
    except Exception:  # the object may be gone by the time it is read
        return default


def text_of(acc):
    def read():
        t = acc.queryText()
        return t.getText(0, -1)

    return safe(read)


def deep_text(acc, depth=0):
    """The object's text and name with those of its descendants (a few levels)."""
    parts = [safe(lambda: acc.name), text_of(acc)]
    if depth < 4:
        for i in range(min(safe(lambda: acc.childCount, 0), 20)):
            child = safe(lambda: acc.getChildAtIndex(i), None)
            if child is not None:
                parts.append(deep_text(child, depth + 1))
    return " ".join(p for p in parts if p)


def live_of(acc):
    """'polite'/'assertive' when the object is (inside) a live region, else ''."""
    node, hops = acc, 0
    while node is not None and hops < 30:
        attrs = safe(lambda: node.getAttributes(), [])
        for a in attrs:
            key, _, value = a.partition(":")
            if key in ("live", "container-live") and value in ("polite", "assertive"):
                return value
        node = safe(lambda: node.parent, None)
        hops += 1
    return ""


def on_event(event):
    src = event.source
    record = {
        "type": event.type,
        "detail": event.detail1,
        "role": safe(lambda: src.getRoleName()),
        "name": safe(lambda: src.name),
        "description": safe(lambda: src.description),
    }
    if event.type.startswith("object:state-changed:focused") and not event.detail1:
        return
    if event.type.startswith("object:text-changed"):
        record["text"] = event.any_data if isinstance(event.any_data, str) else ""
        record["live"] = live_of(src)
    elif event.type.startswith("object:children-changed"):
        child = event.any_data
        record["text"] = deep_text(child) if child is not None else ""
        record["live"] = live_of(src)
    print(json.dumps(record, ensure_ascii=False), flush=True)


def main():
    for e in EVENTS:
        pyatspi.Registry.registerEventListener(on_event, e)
    print("ready", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    sys.exit(main())
