// Test entry: death tests re-run the binary rather than fork a process that holds OpenCL
// and window-system threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

int main(int argc, char** argv)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef _WIN32
    _putenv_s("OPENCV_LOG_LEVEL", "ERROR");
#else
    setenv("OPENCV_LOG_LEVEL", "ERROR", 0);
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const std::string runtimeDir = "/tmp/greycam-xdg-" + std::to_string(getuid());
        mkdir(runtimeDir.c_str(), 0700);
        chmod(runtimeDir.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
