// How the tests' child processes end: a group's number stays the group's until it is stopped,
// so that stopping it can reach no other process; the signal a child ended on is kept.
#include "ChildProcess.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

bool endsWithin(ChildProcess& child, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (child.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    return !child.running();
}

TEST(ChildProcess, AGroupKeepsItsNumberUntilStoppedAfterItsLeaderEnded)
{
    ChildOptions options;
    options.ownGroup = true;
    ChildProcess leader({"/bin/true"}, options);
    ASSERT_TRUE(endsWithin(leader, 60s));
    // Held by the ended leader: no new process can take the number meanwhile.
    EXPECT_EQ(kill(leader.pid(), 0), 0) << "the number was given up before the group was stopped";
    EXPECT_EQ(leader.wait(0ms), 0);
    leader.stop(1s);
    EXPECT_NE(kill(leader.pid(), 0), 0) << "still held after the group was stopped";
}

TEST(ChildProcess, TheSignalItEndedOnIsKept)
{
    ChildProcess child({"/bin/sleep", "600"}, ChildOptions{});
    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    ASSERT_TRUE(endsWithin(child, 60s));
    EXPECT_EQ(child.wait(0ms), std::nullopt);
    EXPECT_EQ(child.endSignal(), SIGTERM);
}

} // namespace
