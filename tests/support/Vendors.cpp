#include "Vendors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace {
std::string icdLine(const std::string& implementation)
{
    // Installed without an .icd file of their own (Mesa's package is only unpacked).
    const std::map<std::string, std::string> unlisted = {{"oclgrind", GREYCAM_OCLGRIND_ICD},
                                                         {"rusticl", GREYCAM_RUSTICL_ICD},
                                                         {"clover", GREYCAM_CLOVER_ICD}};
    const auto library = unlisted.find(implementation);
    if (library == unlisted.end())
        return readFile("/etc/OpenCL/vendors/" + implementation + ".icd");
    if (!std::filesystem::exists(library->second))
        ADD_FAILURE() << library->second << " is missing: scripts/install-deps.sh puts it there";
    return library->second + "\n";
}

// The implementations as the file system lists the folder's entries ("3-pocl.icd" is pocl).
std::vector<std::string> listed(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().stem().string();
        names.push_back(name.substr(name.find('-') + 1));
    }
    return names;
}
} // namespace

VendorsFolder::VendorsFolder(const std::vector<std::string>& implementations)
{
    // File names and the order they are made in both may decide the listing: vary both.
    for (int attempt = 0; attempt < 64; ++attempt) {
        folder = dir / ("vendors-" + std::to_string(attempt));
        std::filesystem::create_directories(folder);
        std::vector<std::string> order = implementations;
        if (attempt % 2 == 1)
            std::reverse(order.begin(), order.end());
        for (const std::string& implementation : order)
            dir.write("vendors-" + std::to_string(attempt) + "/" + std::to_string(attempt) + "-" +
                          implementation + ".icd",
                      icdLine(implementation));
        if (listed(folder) == implementations)
            return;
    }
    ADD_FAILURE() << "no vendors folder lists its implementations in the order wanted";
}

void VendorsFolder::addTo(ChildOptions& options) const
{
    options.setEnv.push_back({"OCL_ICD_VENDORS", folder});
    options.setEnv.push_back({"OCL_ICD_PLATFORM_SORT", "none"});
}

void addOclgrindRunChecks(ChildOptions& options)
{
    options.setEnv.push_back({"OCLGRIND_CHECK_API", "1"});
    options.unsetEnv.insert(options.unsetEnv.end(),
                            {"OCLGRIND_UNINITIALIZED", "OCLGRIND_DATA_RACES"});
}

void enableRusticl(ChildOptions& options, bool enabled)
{
    // The fast way of unwinding at each allocation, whatever the run's settings: the slow way
    // deadlocked on rusticl (its queue thread waiting in the unwinder for a lock never
    // released). The fast way cannot name what Mesa's libraries leave allocated at exit
    // (their code keeps no frame pointers, and some of it is unloaded by then), so these runs
    // check no leaks: the runs on PoCL check greycam's own, and the test layer its OpenCL
    // objects.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.setEnv.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") +
                                                  ":fast_unwind_on_malloc=1:detect_leaks=0"});
    if (enabled)
        options.setEnv.push_back({"RUSTICL_ENABLE", "swrast"});
    else
        options.unsetEnv.push_back("RUSTICL_ENABLE");
}
