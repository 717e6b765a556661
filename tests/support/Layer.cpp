/*
 * Settings reach the test libraries as environment variables of the child, and what they saw comes
 * back as a file of "key: value" lines. addLayer and addProbe must therefore be called on the
 * options before the run starts, and readReport after it has ended.
 */
#include "Layer.hpp"

#include <gtest/gtest.h>

#include <fstream>

void addLayer(ChildOptions& options, const LayerSetting& setting, const std::string& logPath)
{
    options.setEnv.push_back({"OPENCL_LAYERS", GREYCAM_TEST_LAYER});
    options.setEnv.push_back({"GREYCAM_LAYER_LOG", logPath});
    if (!setting.fail.empty())
        options.setEnv.push_back({"GREYCAM_LAYER_FAIL", setting.fail});
    if (!setting.topology.empty())
        options.setEnv.push_back({"GREYCAM_LAYER_TOPOLOGY", setting.topology});
}

void addProbe(ChildOptions& options, const ProbeSetting& setting, const std::string& logPath)
{
    // A sanitized program needs its sanitizer's runtime first among the libraries it loads.
    const std::string first = GREYCAM_PRELOAD_FIRST;
    // The loader takes the libraries in the order listed, separated by spaces.
    options.setEnv.push_back(
        {"LD_PRELOAD", (first.empty() ? "" : first + " ") + GREYCAM_OPENCV_PROBE});
    options.setEnv.push_back({"GREYCAM_PROBE_LOG", logPath});
    if (!setting.camera.empty())
        options.setEnv.push_back({"GREYCAM_PROBE_CAMERA", setting.camera});
    if (setting.keyAfter > 0)
        options.setEnv.push_back({"GREYCAM_PROBE_KEY_AFTER", std::to_string(setting.keyAfter)});
}

std::map<std::string, std::string> readReport(const std::string& logPath)
{
    std::map<std::string, std::string> log;
    std::ifstream in(logPath);
    // Split at the first colon, so a value may hold others; "unreleased: " gives an empty value.
    // Lines without a colon are skipped, a repeated key keeps its last value, and a file that
    // cannot be opened gives an empty map.
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const auto valueStart = line.find_first_not_of(' ', colon + 1);
        log[line.substr(0, colon)] = valueStart == std::string::npos ? "" : line.substr(valueStart);
    }
    return log;
}

void expectReleasedOnceInOrder(const std::string& logPath, const std::string& finalReleases)
{
    const auto log = readReport(logPath);
    // Without a report the at() calls below would throw, so the check stops here with the path.
    ASSERT_EQ(log.count("final releases"), 1u) << "no layer report at " << logPath;
    EXPECT_EQ(log.at("final releases"), finalReleases);
    EXPECT_EQ(log.at("unreleased"), "");
    EXPECT_EQ(log.at("over-released"), "");
}
