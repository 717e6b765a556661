# One fuzz target's test: cmake -DFUZZER=... -DCORPUS=... -DWORK=... -DSECONDS=N -P RunFuzzer.cmake.
# SECONDS 0: each file of the corpus run once (a crash or hang kept there fails again). Else the
# target fuzzed for that long from a fresh copy of the corpus in WORK, so that what it adds stays
# out of the source tree; what it finds is written to WORK too, and named.
file(GLOB inputs ${CORPUS}/*)
if(NOT inputs)
  message(FATAL_ERROR "No corpus in ${CORPUS}")
endif()
# A hang is an input that takes 10 s; memory past 2 GB is a fault too.
set(limits -timeout=10 -rss_limit_mb=2048)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
if(SECONDS EQUAL 0)
  execute_process(COMMAND ${FUZZER} ${limits} -artifact_prefix=${WORK}/ ${inputs}
    RESULT_VARIABLE status)
else()
  file(COPY ${inputs} DESTINATION ${WORK}/corpus)
  execute_process(COMMAND ${FUZZER} ${limits} -max_total_time=${SECONDS} -print_final_stats=1
    -artifact_prefix=${WORK}/ ${WORK}/corpus RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  file(GLOB found ${WORK}/crash-* ${WORK}/timeout-* ${WORK}/oom-* ${WORK}/leak-*)
  message(FATAL_ERROR "${FUZZER} ended with ${status}; the input: ${found}")
endif()
