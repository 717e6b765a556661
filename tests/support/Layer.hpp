#pragma once
// Runs greycam with the test OpenCL layer loaded, and reads what the layer saw.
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
// The report as "key" -> "value" (e.g. "final releases" -> "mem#2 mem#1 ...").
std::map<std::string, std::string> readLayerLog(const std::string& logPath);

// Every object the run created was released exactly once, the last releases in this order
// (e.g. "program#1 kernel#1 queue#1 context#1"). Fails the calling test otherwise.
void expectReleasedOnceInOrder(const std::string& logPath, const std::string& finalReleases);
