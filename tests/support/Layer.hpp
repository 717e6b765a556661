#pragma once
// Runs greycam with the test libraries loaded into it (the OpenCL layer, the OpenCV probe),
// and reads what they saw.
#include "Greycam.hpp"

#include <map>
#include <string>

struct LayerSetting
{
    std::string fail;     // GREYCAM_LAYER_FAIL, empty for none
    std::string topology; // GREYCAM_LAYER_TOPOLOGY, empty for the real platforms
};

// Adds the layer to options; its report goes to logPath.
void addLayer(ChildOptions& options, const LayerSetting& setting, const std::string& logPath);
// A report of the layer or the probe as "key" -> "value" (e.g. "final releases" -> "mem#2 ...").
std::map<std::string, std::string> readReport(const std::string& logPath);

struct ProbeSetting
{
    std::string camera; // GREYCAM_PROBE_CAMERA, empty for no camera of the probe's
    long keyAfter = 0;  // GREYCAM_PROBE_KEY_AFTER, 0 for none
};

// Preloads the OpenCV probe (Linux only); its report goes to logPath.
void addProbe(ChildOptions& options, const ProbeSetting& setting, const std::string& logPath);

// Every object the run created was released exactly once, the last releases in this order
// (e.g. "program#1 kernel#1 queue#1 context#1"). Fails the calling test otherwise.
void expectReleasedOnceInOrder(const std::string& logPath, const std::string& finalReleases);
