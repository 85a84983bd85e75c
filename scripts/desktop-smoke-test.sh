#!/usr/bin/env bash
# FIXME: the desktop smoke test comes with the window shell.
echo "desktop smoke test: not written yet"
