// OpenCV's log as greycam leaves it: with OPENCV_LOG_LEVEL unset or empty the library's errors
// still reach standard error and its warnings do not; set, the variable decides (the library
// read it when it started, so the level set before must stay).
#include "LibraryLog.hpp"
#include "TestFiles.hpp"

#include <opencv2/core/utils/logger.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

namespace logging = cv::utils::logging;

struct LogCase
{
    const char* name;
    const char* variable; // nullptr: unset
    bool errorShown;
    bool warningShown;
};

class LibraryLogLevel : public testing::TestWithParam<LogCase>
{
protected:
    void SetUp() override { before = logging::setLogLevel(logging::LOG_LEVEL_INFO); }
    void TearDown() override
    {
        logging::setLogLevel(before);
        setEnvironment("OPENCV_LOG_LEVEL", "ERROR"); // as the test entry sets it
    }

private:
    logging::LogLevel before = logging::LOG_LEVEL_INFO;
};

TEST_P(LibraryLogLevel, ShowsTheLibrarysErrorsUnlessToldOtherwise)
{
    const LogCase& c = GetParam();
    if (c.variable == nullptr)
        unsetEnvironment("OPENCV_LOG_LEVEL");
    else
        setEnvironment("OPENCV_LOG_LEVEL", c.variable);
    quietLibraryLog();
    testing::internal::CaptureStderr();
    CV_LOG_ERROR(nullptr, "greycam-test-error");
    CV_LOG_WARNING(nullptr, "greycam-test-warning");
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown.find("greycam-test-error") != std::string::npos, c.errorShown) << shown;
    EXPECT_EQ(shown.find("greycam-test-warning") != std::string::npos, c.warningShown) << shown;
}

INSTANTIATE_TEST_SUITE_P(Variable, LibraryLogLevel,
                         testing::Values(LogCase{"Unset", nullptr, true, false},
                                         LogCase{"Empty", "", true, false},
                                         LogCase{"Set", "WARNING", true, true}),
                         [](const testing::TestParamInfo<LogCase>& info) {
                             return info.param.name;
                         });

} // namespace
