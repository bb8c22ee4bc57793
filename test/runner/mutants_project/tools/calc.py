"""The scratch project's code for mutants_test.py: its mutants are killed,
survive (the larger of two equal numbers is never asked for), time out (the
count down made endless) or are never reached (unused)."""
import sys


def larger(a, b):
    return a if a > b else b


def count_down(n):
    while n > 0:
        n -= 1
    return n


def unused(text):
    return text.upper()


# Two lines of one statement: coverage.py records the first only.
print(larger(int(sys.argv[1]),
             int(sys.argv[2])), count_down(len(sys.argv)))
