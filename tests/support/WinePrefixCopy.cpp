#include "WinePrefixCopy.hpp"
#include "Greycam.hpp"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

WinePrefixCopy::WinePrefixCopy(const std::string& madePrefix, const std::string& wineserver)
    : server(wineserver)
{
    const fs::path prefix = dir / "prefix";
    fs::copy(madePrefix, prefix,
             fs::copy_options::recursive | fs::copy_options::create_hard_links |
                 fs::copy_options::copy_symlinks);
    for (const auto& entry : fs::directory_iterator(madePrefix))
        if (entry.path().extension() == ".reg") {
            const fs::path copy = prefix / entry.path().filename();
            fs::remove(copy);
            fs::copy_file(entry.path(), copy);
        }
    setenv("WINEPREFIX", prefix.c_str(), 1);
    // (It runs on in the background: its output must not hold a pipe open.)
    commandOutput("'" + server + "' -p >/dev/null 2>&1");
    // Wine's own processes (its desktop among them) started now, on this process's display: a
    // first program run without a display, or with one that cannot be reached, would start
    // them there, and Wine crashed doing so now and then ("Unhandled page fault").
    commandOutput("'" GREYCAM_SOURCE_DIR
                  "/scripts/wine-run.sh' cmd /c exit </dev/null >/dev/null 2>&1");
}

// The copy's own server, whatever WINEPREFIX names by now: a test's own copy, made and ended
// inside the process's, left the process's pointing at the ended one, and the process's
// server (kept up on purpose) then ran on after the process, one per key test of a run.
WinePrefixCopy::~WinePrefixCopy()
{
    const std::string prefix = "WINEPREFIX='" + (dir / "prefix") + "' ";
    commandOutput(prefix + "'" + server + "' -k >/dev/null 2>&1");
    commandOutput(prefix + "'" + server + "' -w >/dev/null 2>&1");
}
