"""The mutation engine behind scripts/mutants: python_mutants.py and
cxx_mutants.py write the mutants of a file, reach.py records which tests run
each line, run.py tries each mutant against those tests in scratch copies of
the tree, and verdicts.py reads the equivalent mutants' list and prints the
tables."""
