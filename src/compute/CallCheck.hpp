#pragma once
// Every OpenCL status that matters is checked where the call is made; a failure is fatal.
#include "OpenCL.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

// Status out-parameter of the queue, program, kernel and buffer creations. Constant-initialised,
// so it holds 0 before any process-wide object is constructed.
inline cl_int errorCode = 0;

// The name a report gives the file of a check site. The compute headers keep the names users'
// notes and scripts match, src/NAME.hpp, though the files are in src/compute/; any other file is
// named as it is.
inline const char* reportedSourceName(const char* sourceFile)
{
    static const char* const keptNames[][2] = {
        {"src/compute/DeviceInterface.hpp", "src/DeviceInterface.hpp"},
        {"src/compute/ProgramInterface.hpp", "src/ProgramInterface.hpp"},
        {"src/compute/ImageFilter.hpp", "src/ImageFilter.hpp"},
    };
    for (const auto& [file, name] : keptNames)
        if (std::strcmp(sourceFile, file) == 0)
            return name;
    return sourceFile;
}

// Writes one "FAILED CALL" line and ends the process with status 1 through std::exit, so that
// completed process-wide objects still release their OpenCL references.
[[noreturn]] inline void reportFailedCall(const char* sourceFile, int line, const char* callText,
                                          cl_int status)
{
    std::ostringstream report;
    report << "FAILED CALL (at '" << reportedSourceName(sourceFile) << "', line " << line
           << "): " << callText << " failed with " << status << ".";
    std::cerr << report.str() << std::endl;
    std::exit(1);
}

inline void checkCall(cl_int status, const char* sourceFile, int line, const char* callText)
{
    if (status != CL_SUCCESS)
        reportFailedCall(sourceFile, line, callText, status);
}

// As above, but first drops the OpenCL references that the failing frame holds: std::exit
// does not unwind, so without this they would outlive the process's own clean-up.
template <class ReleaseHeld>
void checkCall(cl_int status, const char* sourceFile, int line, const char* callText,
               ReleaseHeld&& releaseHeld)
{
    if (status != CL_SUCCESS) {
        releaseHeld();
        reportFailedCall(sourceFile, line, callText, status);
    }
}

// Reports name sources relative to the project. GCC and Clang are told so when they compile
// (-fmacro-prefix-map); for other compilers the build defines GREYCAM_SOURCE_ROOT, stripped here.
inline const char* projectRelative(const char* sourceFile)
{
#ifdef GREYCAM_SOURCE_ROOT
    const std::size_t rootLength = std::strlen(GREYCAM_SOURCE_ROOT);
    if (std::strncmp(sourceFile, GREYCAM_SOURCE_ROOT, rootLength) == 0)
        return sourceFile + rootLength;
#endif
    return sourceFile;
}

#define CHECK_CALL(call) checkCall((call), projectRelative(__FILE__), __LINE__, #call)
// For a site whose report names the call as callText rather than as written.
#define CHECK_CALL_AS(call, callText)                                                              \
    checkCall((call), projectRelative(__FILE__), __LINE__, callText)
#define CHECK_CALL_RELEASING(call, ...)                                                            \
    checkCall((call), projectRelative(__FILE__), __LINE__, #call, __VA_ARGS__)
