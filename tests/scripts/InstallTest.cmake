# Installs the build into a folder of its own and runs greycam there as a person would, from
# that folder, with no display: the kernel must build from the installed src/greyImageFilters.cl
# (status 1 otherwise) and the installed preview.png must load (status 3 otherwise), so the run
# gets as far as the windows and stops there with status 2. Run with cmake -P:
#   -DBUILD=build-folder -DWORK=folder -DSOURCE=project
cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/greycam")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}"
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ended with ${status}")
endif()

# The files beside the program are the project's own, unchanged.
foreach(file src/greyImageFilters.cl preview.png LICENSE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SOURCE}/${file}" "${prefix}/${file}"
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${prefix}/${file} is missing or is not ${SOURCE}/${file}")
  endif()
endforeach()

# Run from the installed folder, as a person would, with no display to reach.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY OPENCV_LOG_LEVEL=ERROR
  "${prefix}/greycam" WORKING_DIRECTORY "${prefix}"
  ERROR_VARIABLE errors OUTPUT_VARIABLE output RESULT_VARIABLE status)
string(REGEX REPLACE "\n$" "" errors "${errors}")
string(REPLACE "\n" ";" lines "${errors}")
list(LENGTH lines count)
set(expected "No camera detected"
  "Cannot open the windows: no display is set (DISPLAY is empty).")
set(problems "")
if(NOT status EQUAL 2)
  string(APPEND problems "status ${status}, not 2; ")
endif()
if(NOT count EQUAL 3)
  string(APPEND problems "${count} lines, not 3; ")
else()
  list(GET lines 0 first)
  if(NOT first MATCHES "^Found: (CPU|GPU/ACCELERATOR) device\\.$")
    string(APPEND problems "first line \"${first}\"; ")
  endif()
  list(SUBLIST lines 1 2 rest)
  if(NOT rest STREQUAL expected)
    string(APPEND problems "then \"${rest}\"; ")
  endif()
endif()
if(problems)
  message(FATAL_ERROR "greycam run from ${prefix}: ${problems}standard error:\n${errors}")
endif()
