# Runs a libFuzzer target for RUNS inputs from the SEEDS corpus, in WORK_DIR
# (new inputs and crash files stay there), prints the coverage reached and
# fails below MIN_COVERAGE.
#   cmake -DFUZZER=... -DRUNS=... -DSEEDS=... -DWORK_DIR=... -DMIN_COVERAGE=... -P run_fuzzer.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/corpus)
execute_process(COMMAND ${FUZZER} -runs=${RUNS} -max_len=256 -print_final_stats=1 -artifact_prefix=${WORK_DIR}/
                        ${WORK_DIR}/corpus ${SEEDS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (exit ${rc}):\n${out}")
endif()
string(REGEX MATCHALL "cov: [0-9]+" reached "${out}")
list(GET reached -1 last)
string(REGEX REPLACE "cov: " "" coverage "${last}")
message(STATUS "${FUZZER}: coverage ${coverage} (a full run reaches at least ${MIN_COVERAGE})")
if(coverage LESS MIN_COVERAGE)
  message(FATAL_ERROR "coverage ${coverage} is below ${MIN_COVERAGE}: the code under test is not instrumented, "
                      "or the seeds or the target lost their reach\n${out}")
endif()
