// The watch that stops a desktop hung in a fork of its own start: a child that stays a fork,
// running no program, stops its parent's group and is named; children that go on to run a
// program are left alone.
#include "ChildProcess.hpp"
#include "HungForkWatch.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

ChildOptions ownGroup()
{
    ChildOptions options;
    options.ownGroup = true;
    return options;
}

TEST(HungForkWatch, AChildThatRunsNoProgramStopsTheGroupAndIsNamed)
{
    // The subshell is a fork of bash that runs no program of its own (its sleeps are its
    // children).
    ChildProcess shell({"/bin/bash", "-c", "( while :; do sleep 1; done ); :"}, ownGroup());
    const HungForkWatch watch(shell.pid(), 1s);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (shell.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(shell.running()) << "not stopped";
    EXPECT_NE(watch.found().find(" ran no program for 1 s"), std::string::npos)
        << "found: \"" << watch.found() << "\"";
}

TEST(HungForkWatch, ChildrenThatRunAProgramAreLeftAlone)
{
    // Each sleep is a fork of bash that runs sleep at once.
    ChildProcess shell({"/bin/bash", "-c", "for i in 1 2 3 4; do sleep 1; done"}, ownGroup());
    const HungForkWatch watch(shell.pid(), 2s);
    EXPECT_EQ(shell.wait(60s), 0);
    EXPECT_EQ(watch.found(), "");
}

} // namespace
