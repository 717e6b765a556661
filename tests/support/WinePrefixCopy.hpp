#pragma once
// A Wine prefix of one test process's own, linked from a prefix made once per run: one Wine
// server per process, so that the foreground window and the keys (the server's, not the X
// display's) are not shared by tests that run side by side. Files are hard links, made in
// moments; the registry files, which the server rewrites, are real copies.
#include "TestFiles.hpp"

#include <string>

class WinePrefixCopy
{
public:
    // Sets WINEPREFIX to the copy and starts its server, kept up until this ends (a server
    // that shut down while the tests left Wine idle took the windows of the next run with it),
    // and Wine's own processes on the display in DISPLAY.
    WinePrefixCopy(const std::string& madePrefix, const std::string& wineserver);
    ~WinePrefixCopy(); // stops the server
    WinePrefixCopy(const WinePrefixCopy&) = delete;
    WinePrefixCopy& operator=(const WinePrefixCopy&) = delete;

private:
    TempDir dir;
    std::string server;
};
