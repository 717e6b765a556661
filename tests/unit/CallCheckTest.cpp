// The call check: one exact report line and status 1 for any non-zero status, silence for 0.
#include "CallCheck.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

// expected is the whole standard error of the exiting process, closing newline included, because
// the test compares it with Eq.
struct ReportCase
{
    cl_int status;
    std::string expected;
};

class FailedCallReport : public testing::TestWithParam<ReportCase>
{
};

TEST_P(FailedCallReport, IsOneExactLineThenStatusOne)
{
    const ReportCase c = GetParam();
    // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run. An
    // extra line on standard error or another exit code fails the case.
    EXPECT_EXIT(checkCall(c.status, "src/ImageFilter.hpp", 42,
                          "deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , "
                          "cl::NDRange(width, height) , cl::NullRange )"),
                testing::ExitedWithCode(1), testing::Eq(c.expected));
}

// Covers a negative status, a positive one and the smallest 32-bit value. The last is written as a
// difference because 2147483648 does not fit in a 32-bit int, and the minus sign applies only
// after the literal has its type.
INSTANTIATE_TEST_SUITE_P(
    Statuses, FailedCallReport,
    testing::Values(
        ReportCase{-5, "FAILED CALL (at 'src/ImageFilter.hpp', line 42): "
                       "deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , "
                       "cl::NDRange(width, height) , cl::NullRange ) failed with -5.\n"},
        ReportCase{7, "FAILED CALL (at 'src/ImageFilter.hpp', line 42): "
                      "deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , "
                      "cl::NDRange(width, height) , cl::NullRange ) failed with 7.\n"},
        ReportCase{-2147483647 - 1, "FAILED CALL (at 'src/ImageFilter.hpp', line 42): "
                                    "deviceInterface.getQueue().enqueueNDRangeKernel(kernel, "
                                    "cl::NullRange , cl::NDRange(width, height) , cl::NullRange ) "
                                    "failed with -2147483648.\n"}));

TEST(CallCheck, ZeroStatusWritesNothingAndGoesOn)
{
    testing::internal::CaptureStderr();
    int evaluations = 0;
    // The comma expression raises evaluations and then yields CL_SUCCESS; reaching the checks
    // below shows that checkCall returned.
    checkCall((++evaluations, CL_SUCCESS), "file", 1, "call");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(evaluations, 1);
}

TEST(CallCheck, MacroEvaluatesTheCallOnceAndReportsItsOwnText)
{
    int evaluations = 0;
    auto call = [&] {
        ++evaluations;
        return CL_SUCCESS;
    };
    CHECK_CALL(call());
    EXPECT_EQ(evaluations, 1);
    // Must stay directly above the EXPECT_EXIT, whose line the report has to carry.
    const int line = __LINE__ + 1;
    // call() returns 0, so the status is -30, while the report quotes the argument as written. The
    // child's increment of evaluations does not reach this process.
    EXPECT_EXIT(CHECK_CALL(call() - 30), testing::ExitedWithCode(1),
                testing::Eq("FAILED CALL (at 'tests/unit/CallCheckTest.cpp', line " +
                            std::to_string(line) + "): call() - 30 failed with -30.\n"));
}

TEST(CallCheck, ReleasesWhatTheFailingFrameHoldsBeforeTheReport)
{
    // The callable's output has to come first. StartsWith stops after the call text, so the status
    // is left to the cases above.
    EXPECT_EXIT(checkCall(-1, "f", 1, "c", [] { std::cerr << "released" << std::endl; }),
                testing::ExitedWithCode(1),
                StartsWith("released\nFAILED CALL (at 'f', line 1): c"));
}

} // namespace
