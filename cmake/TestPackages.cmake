# What the tests and the benchmarks need besides greycam's own packages. Each check adds what it
# did not find to a list, as "what (the Debian package that brings it)": configure then names
# them all at once and builds greycam without that part.

# GoogleTest and GoogleMock, on every system (the Windows build's unit tests use them too).
macro(greycam_find_googletest missing)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    list(APPEND ${missing} "GoogleTest (libgtest-dev)")
  endif()
  if(NOT TARGET GTest::gmock)
    list(APPEND ${missing} "GoogleMock (libgmock-dev)")
  endif()
endmacro()

# The Linux suite's: the thread library, xcb and its RECORD extension's client library (the tests
# watch the windows on X whatever window system the build asks), the zip reader the Windows zip
# is opened with, and the OpenCL implementations the tests name by file (Oclgrind's loader
# entry, Mesa's unpacked libraries).
macro(greycam_find_linux_test_packages missing)
  find_package(Threads QUIET)
  if(NOT Threads_FOUND)
    list(APPEND ${missing} "Threads (libc6-dev)")
  endif()
  find_program(GREYCAM_UNZIP unzip)
  if(NOT GREYCAM_UNZIP)
    list(APPEND ${missing} "unzip (unzip)")
  endif()
  find_package(X11 QUIET COMPONENTS xcb)
  if(NOT X11_xcb_FOUND)
    list(APPEND ${missing} "xcb (libxcb1-dev)")
  endif()
  find_path(XCB_RECORD_INCLUDE_DIR xcb/record.h)
  find_library(XCB_RECORD_LIBRARY xcb-record)
  if(NOT XCB_RECORD_INCLUDE_DIR OR NOT XCB_RECORD_LIBRARY)
    list(APPEND ${missing} "xcb-record (libxcb-record0-dev)")
  endif()
  # Its package installs no .icd file: the tests name the library in a vendors folder of their own.
  find_file(GREYCAM_OCLGRIND_ICD liboclgrind-rt-icd.so PATHS /usr/lib/oclgrind NO_DEFAULT_PATH)
  if(NOT GREYCAM_OCLGRIND_ICD)
    list(APPEND ${missing} "Oclgrind's OpenCL library (oclgrind)")
  endif()
  # Mesa's OpenCL (rusticl and Clover), unpacked by scripts/install-deps.sh --tests: installing
  # its package would add both to the system's vendors folder, and so to every run that names
  # no folder.
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(GREYCAM_MESA_DEFAULT "$ENV{XDG_CACHE_HOME}/greycam/mesa-opencl-icd")
  else()
    set(GREYCAM_MESA_DEFAULT "$ENV{HOME}/.cache/greycam/mesa-opencl-icd")
  endif()
  set(GREYCAM_MESA_DIR "${GREYCAM_MESA_DEFAULT}" CACHE PATH "Mesa's OpenCL package, unpacked")
  set(GREYCAM_MESA_LIBS "${GREYCAM_MESA_DIR}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  set(GREYCAM_RUSTICL_ICD "${GREYCAM_MESA_LIBS}/libRusticlOpenCL.so.1")
  set(GREYCAM_CLOVER_ICD "${GREYCAM_MESA_LIBS}/libMesaOpenCL.so.1")
  if(NOT EXISTS "${GREYCAM_RUSTICL_ICD}" OR NOT EXISTS "${GREYCAM_CLOVER_ICD}")
    list(APPEND ${missing}
      "Mesa's OpenCL unpacked into ${GREYCAM_MESA_DIR} (the script unpacks mesa-opencl-icd)")
  endif()
endmacro()

# The fuzz targets': a clang whose libFuzzer and sanitizers link (GREYCAM_FUZZ_FLAGS).
macro(greycam_find_fuzz_packages missing)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "${GREYCAM_FUZZ_FLAGS}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${GREYCAM_FUZZ_FLAGS})
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
  ]] GREYCAM_LIBFUZZER_LINKS)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND ${missing} "clang 14, found ${CMAKE_CXX_COMPILER_ID} instead (clang-14)")
  elseif(NOT GREYCAM_LIBFUZZER_LINKS)
    list(APPEND ${missing} "clang's libFuzzer and sanitizer runtimes (libclang-rt-14-dev)")
  endif()
endmacro()

# Says that PART (Tests, Benchmarks) is off and why: the missing packages and how to install
# them. Where the part was asked for (GREYCAM_REQUIRE), configure stops there instead.
function(greycam_part_off part missing)
  list(JOIN missing ", " names)
  set(packages "")
  foreach(entry IN LISTS missing)
    if(entry MATCHES "\\(([a-z0-9.+-]+)\\)$")
      list(APPEND packages ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(JOIN packages " " packages)
  set(how "scripts/install-deps.sh --tests installs them with the rest of the test set")
  if(packages)
    string(APPEND how " (or: apt-get install ${packages})")
  endif()
  if(GREYCAM_REQUIRE)
    message(FATAL_ERROR "${part} were asked for, but not found: ${names}. ${how}.")
  endif()
  message(STATUS "${part} are off: not found: ${names}. ${how}. greycam itself is built.")
endfunction()
