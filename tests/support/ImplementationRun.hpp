#pragma once
// Whole runs of greycam on one OpenCL implementation, and what they must show: the exact grey of
// a picture of flat colour patches, or a build log and the report.
#include "Greycam.hpp"

// Runs greycam on the patches until a key, and checks that "converted" showed their exact grey.
// On Linux the probe compares every byte shown with the library's own conversion and presses
// the key; under Wine the windows are captured and each patch's centre compared.
Outcome runToKeyShowingExactGrey(ChildOptions options, const GreycamDir& dir);

// The run of runToKeyShowingExactGrey, with the layer's report at dir/layer.log, ended on the
// key with status 0 and only the lines found and "No camera detected"; the program saw the
// platforms listed, gave device the context, the build and the queue, and released every
// object once.
void expectKeyEndOnDevice(const Outcome& outcome, const GreycamDir& dir, const std::string& found,
                          const std::string& platforms, const std::string& device);

// greycam in dir, whose kernel does not compile, ended with status 1: the line found,
// "OpenCL build error:", log lines holding each of logHolds in turn, and the report with -11
// last.
void expectBuildLogThenReport(const Outcome& outcome, const std::string& found,
                              const std::vector<std::string>& logHolds);
