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
