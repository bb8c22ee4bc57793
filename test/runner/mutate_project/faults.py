"""The faults of mutate_test.py's scratch project, in the format of the
project's own test/faults.py: one of each outcome scripts/mutate reports."""

FAULTS = [
    ("caught by a test", "value.txt", "good", "bad"),
    ("caught by the build", "value.txt", "plain", "broken"),
    ("caught by a file left", "value.txt", "plain", "litter"),
    ("caught by the second preset", "value.txt", "second-ok", "second-no"),
    ("caught in two files", [("value.txt", "good", "bad"), ("CMakeLists.txt", "# probe comment", "# changed")],
     None, None),
    ("missed: tried in the first preset alone", "value.txt", "second-ok", "second-no", ["first"]),
    ("missed: a comment changed", "CMakeLists.txt", "# probe comment", "# changed"),
    ("bad: a text not in the file", "value.txt", "absent", "x"),
    ("bad: the second file's text missing", [("value.txt", "good", "bad"), ("CMakeLists.txt", "absent", "x")],
     None, None),
    ("bad: a preset that is not a test preset", "value.txt", "good", "bad", ["third"]),
    ("needs the NDK", "value.txt", "good", "bad"),
]

NEEDS_NDK = {"needs the NDK"}
