#!/usr/bin/env bash
# Placeholder: replaced by the real system test.
test -x "$1"
