// A desktop whose programs are not installed is named, with the package and the install
// command, instead of "ended before a window manager named": the quick tier installs openbox
// alone, and a machine that never ran the whole suite has no other desktop.
#include "Desktop.hpp"
#include "TestFiles.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace {
struct MissingCase
{
    const char* name;
    const char* kind;
    std::vector<std::string> onPath; // fake programs on PATH, nothing else
    std::string failure;
};

class MissingDesktop : public testing::TestWithParam<MissingCase>
{
protected:
    void SetUp() override
    {
        const char* old = std::getenv("PATH");
        oldPath = old ? old : "";
        for (const std::string& program : GetParam().onPath) {
            folder.write(program, "#!/bin/sh\n");
            chmod((folder / program).c_str(), 0755);
        }
        setenv("PATH", folder.path().c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

    TempDir folder;
    std::string oldPath;
};

TEST_P(MissingDesktop, IsNamedWithItsPackageAndTheInstallThatBringsIt)
{
    const DesktopKind& kind = desktopKind(GetParam().kind);
    EXPECT_EQ(missingProgram(kind), GetParam().failure);
    if (GetParam().failure.empty())
        return;
    // Not started at all, and said as the test's failure.
    const Desktop desktop(kind);
    EXPECT_FALSE(desktop.ready());
    EXPECT_EQ(desktop.failure(), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    DesktopPrograms, MissingDesktop,
    testing::Values(MissingCase{"FluxboxOnAQuickMachine",
                                "Fluxbox",
                                {},
                                "fluxbox is not installed: scripts/install-deps.sh --tests"},
                    MissingCase{"OpenboxItself",
                                "Openbox",
                                {},
                                "openbox is not installed: scripts/install-deps.sh --quick-tests"},
                    MissingCase{"OpenboxThere", "Openbox", {"openbox"}, ""},
                    MissingCase{"XwaylandOfMutter",
                                "MutterWayland",
                                {"mutter", "dbus-run-session"},
                                "xwayland is not installed: scripts/install-deps.sh --tests"},
                    MissingCase{"PanelOfXfwm4",
                                "Xfwm4WithPanel",
                                {"xfwm4", "dbus-run-session"},
                                "xfce4-panel is not installed: scripts/install-deps.sh --tests"},
                    MissingCase{
                        "ShellOfPlasma",
                        "PlasmaWayland",
                        {"kwin_wayland", "Xwayland"},
                        "plasma-workspace is not installed: scripts/install-deps.sh --tests"}),
    [](const testing::TestParamInfo<MissingCase>& info) { return info.param.name; });
} // namespace
