# docs/design.md's picture of the targets and folders is the one this build's configure wrote
# (cmake/Structure.cmake): a change of targets or links that leaves the picture as it was fails.
# The picture is of a build with benchmarks; a build without them is skipped, saying so.
file(READ ${STRUCTURE} built)
if(NOT built MATCHES "\"bench/\"")
  message("Skipped: this build has no benchmarks, and the picture is of one that has them.")
  return()
endif()
file(READ ${DESIGN} design)
set(begin "<!-- The structure, written by scripts/draw-structure.sh: -->\n")
set(end "<!-- End of the structure. -->")
string(FIND "${design}" "${begin}" from)
string(FIND "${design}" "${end}" to)
if(from EQUAL -1 OR to EQUAL -1)
  message(FATAL_ERROR "docs/design.md has lost its structure markers.")
endif()
string(LENGTH "${begin}" length)
math(EXPR from "${from} + ${length}")
math(EXPR length "${to} - ${from}")
string(SUBSTRING "${design}" ${from} ${length} shown)
if(NOT shown STREQUAL built)
  message(FATAL_ERROR "docs/design.md's picture of the structure is not this build's: run "
    "scripts/draw-structure.sh, and look at what changed.\nThe build's:\n${built}")
endif()
