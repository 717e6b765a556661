#pragma once
// OpenCL implementations chosen per run: a vendors folder of the test's own, listed to the
// loader in a known order. Nothing system-wide changes.
#include "ChildProcess.hpp"
#include "TestFiles.hpp"

#include <string>
#include <vector>

// A folder naming the given implementations ("oclgrind", "pocl", "rusticl", "clover"), which the loader, told to
// keep the folder's order, lists in the order given. The loader takes the order in which the
// file system lists the folder; the folder is made again under other names until that order is
// the one wanted, and the calling test fails when it cannot be had.
class VendorsFolder
{
public:
    explicit VendorsFolder(const std::vector<std::string>& implementations);
    const std::string& path() const { return folder; }
    // OCL_ICD_VENDORS naming this folder, and the loader's own sorting off.
    void addTo(ChildOptions& options) const;

private:
    TempDir dir;
    std::string folder;
};

// The simulator's checks that a whole run of greycam can have: memory (always on) and the use
// of the API. The value and race checks stay out of such runs: the simulator's own clean-up
// at process exit is not safe with them.
void addOclgrindRunChecks(ChildOptions& options);

// rusticl shows its CPU device (llvmpipe) only when RUSTICL_ENABLE names it; else it is a
// platform without devices, as on most desktops that have Mesa's OpenCL.
void enableRusticl(ChildOptions& options, bool enabled);
