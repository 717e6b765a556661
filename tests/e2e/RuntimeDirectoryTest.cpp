// Qt's private runtime folder when XDG_RUNTIME_DIR is unset (a root shell, ssh) or set empty
// (which Qt takes as unset): no notice about the variable, and Qt's own complaints about a folder
// that is not private still reach the user.
#include "Greycam.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

struct RuntimeCase
{
    const char* name;
    int existingMode;           // of <temp>/runtime-<user> before the run; 0: none there
    const char* expectedNotice; // a line Qt must still print, or "" for none of Qt's
    bool setEmpty = false;      // the variable set to "" rather than unset
};

class RuntimeDirectory : public testing::TestWithParam<RuntimeCase>
{
};

TEST_P(RuntimeDirectory, UnsetOrEmptyVariableGivesQtsDefaultFolderQuietly)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "Qt's runtime folder is a Unix matter";
    const RuntimeCase& c = GetParam();
    TempDir temp;
    std::string user = commandOutput("id -un");
    user.erase(user.find_last_not_of('\n') + 1);
    const std::string folder = temp / ("runtime-" + user);
    if (c.existingMode != 0) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), mode_t(c.existingMode)), 0);
    }
    GreycamDir dir;
    ChildOptions options = greycamOptions(dir.path());
    if (c.setEmpty)
        options.setEnv.push_back({"XDG_RUNTIME_DIR", ""});
    else
        options.unsetEnv.push_back("XDG_RUNTIME_DIR");
    options.setEnv.push_back({"TMPDIR", temp.path()});

    const Outcome outcome = runUntilKey(options);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    std::string qtLines;
    for (std::string::size_type at = 0;
         (at = outcome.standardError.find("QStandardPaths: ", at)) != std::string::npos;) {
        const auto end = outcome.standardError.find('\n', at);
        qtLines += outcome.standardError.substr(at, end - at) + "\n";
        at = end;
    }
    if (*c.expectedNotice == '\0')
        EXPECT_EQ(qtLines, "") << outcome.standardError;
    else
        EXPECT_NE(qtLines.find(c.expectedNotice), std::string::npos) << outcome.standardError;
    struct stat info
    {
    };
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder << " was not made";
    EXPECT_EQ(info.st_mode & 07777, mode_t(c.existingMode != 0 ? c.existingMode : 0700));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RuntimeDirectory,
    testing::Values(RuntimeCase{"Missing", 0, ""}, RuntimeCase{"AlreadyPrivate", 0700, ""},
                    RuntimeCase{"MissingAndVariableEmpty", 0, "", true},
                    // Qt's own check of the folder, which greycam must not take away.
                    RuntimeCase{"OpenToOthers", 0755, "wrong permissions on runtime directory"}),
    [](const testing::TestParamInfo<RuntimeCase>& info) { return std::string(info.param.name); });

} // namespace
