#!/usr/bin/env python3
"""Reads the accessibility tree the desktop program offers over AT-SPI and
checks that a screen reader finds the window by its title and, inside it, the
workspace's parts by name: the tab bar (a page tab list), the editor's text
field and the preview's region.

Usage: atspi_tree.py APPLICATION-NAME SECONDS PAGE-IN-TREE
PAGE-IN-TREE is "yes" where the toolkit can join the web view's tree to the
window's (GTK 4.14 and later), "no" where it cannot: then the window and the
web view must be there, and the page's parts are reported as out of reach
(exit 77, a skip). Exits 0 once all are found, 1 when the time is up (with
the tree it last saw)."""
import sys
import time

import pyatspi

APP, SECONDS, PAGE_IN_TREE = sys.argv[1], float(sys.argv[2]), sys.argv[3] == 'yes'
SKIP = 77
MAX_NODES = 20000

# What must be there: a role and the name it has (English, the default language).
WANTED = {
    'tab bar': (pyatspi.ROLE_PAGE_TAB_LIST, 'Open documents'),
    'editor': (pyatspi.ROLE_ENTRY, 'Editor'),
    'preview': (pyatspi.ROLE_LANDMARK, 'Preview'),
}
# Roles a web engine may give the same element (versions differ).
ALSO = {
    'editor': {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY},
    'preview': {pyatspi.ROLE_LANDMARK, pyatspi.ROLE_SECTION, pyatspi.ROLE_PANEL},
}


def walk(node, depth, lines, found, budget):
    if node is None or budget[0] <= 0:
        return
    budget[0] -= 1
    try:
        role, name = node.getRole(), node.name or ''
        role_name = node.getRoleName()
    except Exception:  # a node that went away meanwhile
        return
    lines.append(f'{"  " * depth}{role_name}: {name!r}')
    if role == pyatspi.ROLE_FRAME and name.endswith(' - Tarnwick'):
        found.add('window')
    if 'WebKitWebView' in name or role == pyatspi.ROLE_DOCUMENT_WEB:
        found.add('web view')
    for key, (wanted_role, wanted_name) in WANTED.items():
        roles = ALSO.get(key, {wanted_role})
        if role in roles and name == wanted_name:
            found.add(key)
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, depth + 1, lines, found, budget)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (app.name or '').lower() == APP.lower():
            return app
    return None


deadline = time.monotonic() + SECONDS
lines, found = [], set()
shell = {'window', 'web view'}
while time.monotonic() < deadline:
    app = application()
    lines, found = [], set()
    if app is not None:
        walk(app, 0, lines, found, [MAX_NODES])
        if found >= shell | set(WANTED):
            print(f'atspi: found {", ".join(sorted(found))} in {len(lines)} nodes')
            sys.exit(0)
        # Without the toolkit's socket the page never joins: no use waiting for it.
        if not PAGE_IN_TREE and found >= shell:
            break
    time.sleep(1)

print('\n'.join(lines) if lines else f'(no application named {APP!r} on the accessibility bus)')
if not PAGE_IN_TREE and found >= shell:
    print('atspi: SKIP: the window and its web view are in the tree, but this GTK cannot join the page\'s own '
          'tree to it (that needs GTK 4.14); the page\'s names are checked in the browser tests', file=sys.stderr)
    sys.exit(SKIP)
missing = sorted((shell | set(WANTED)) - found)
print(f'atspi: FAIL: not found: {", ".join(missing)}', file=sys.stderr)
sys.exit(1)
