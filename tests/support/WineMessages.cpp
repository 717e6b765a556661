// Linked into a test program that may run greycam.exe under Wine. scripts/wine-run.sh keeps
// Wine's own messages out of the program's standard error, which the tests check line by line,
// and adds them to the file named in GREYCAM_WINE_MESSAGES: a test that fails shows what Wine
// said since the test before it ended (the first test: since the process started, its Wine
// prefix included). A program that Wine could not start has nothing of its own to say.
#include "Greycam.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {
class WineMessages : public testing::EmptyTestEventListener
{
public:
    WineMessages() { setenv("GREYCAM_WINE_MESSAGES", file.c_str(), 1); }

    void OnTestEnd(const testing::TestInfo& test) override
    {
        const std::string all = std::filesystem::exists(file) ? readFile(file) : "";
        const std::string said = all.substr(shown);
        shown = all.size();
        if (test.result()->Failed())
            std::printf("What Wine said during this test:\n%s",
                        said.empty() ? "nothing\n" : said.c_str());
        std::fflush(stdout);
    }

private:
    TempDir dir;
    std::string file = dir / "wine-messages.txt";
    std::size_t shown = 0;
};

const bool registered = [] {
    if (testingWindowsBuild())
        testing::UnitTest::GetInstance()->listeners().Append(new WineMessages);
    return true;
}();
} // namespace
