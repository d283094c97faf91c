# Imported by the packaging tests written in Python: checks that count failures, and the end
# that reports them, as checks.sh does for the shell tests.
import sys

_failures = 0


def check(what, ok):
    global _failures
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        _failures += 1


def finish():
    print("all checks passed" if _failures == 0 else "%d check(s) failed" % _failures)
    sys.exit(1 if _failures else 0)
