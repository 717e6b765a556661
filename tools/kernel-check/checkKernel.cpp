// Runs a kernel file as greycam does (read, built, then fed frame after frame, its buffers grown
// only for a frame with more pixels, one work-item per pixel of each frame), on Oclgrind with
// every check it has, and prints each problem found with the frame and the work-group size it
// happened with, then whether the output is greycam's own grey (information, not a problem).
// Status 0 when clean (a build's warnings are shown, not counted); 1 when a problem was found
// or the kernel could not be read or built; 2 when the options are wrong or a frame is too
// large to check here, nothing being run then.
// Usage: greycam_check_kernel [--frames WxH,WxH,...] KERNEL_FILE, with Oclgrind the only OpenCL
// platform that has a GPU (scripts/check-kernel.sh sees to that; PoCL beside it is asked only
// which work-group size it would pick).
//
// Each frame runs in a process of its own once per work-group size (side by side, one process
// per processor): the process grows its buffers as the frames before it did, fills the output
// with a marker, converts the frame and writes what the simulator printed to a file of its own.
#include "FrameList.hpp"
#include "GreyComparison.hpp"
#include "KernelCheck.hpp"
#include "TellingColours.hpp"

#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Smaller frames of every kind after a larger one, larger ones (the buffers grow), frames wider
// than the buffers with fewer pixels (256 x 12 after 65 x 49, 160 x 90 after 128 x 128), a
// camera's usual size and a smaller frame after it, and last a wide and a tall frame whose
// first and last rows, and first and last columns, show every telling colour.
const std::vector<cv::Size> defaultFrames = [] {
    const int everyColour = int(TellingColours::list().size()) + 2;
    return std::vector<cv::Size>{
        {64, 48},  {63, 48}, {64, 47},   {48, 64},    {1, 1},     {64, 1},
        {1, 48},   {17, 13}, {65, 49},   {7, 5},      {256, 12},  {128, 128},
        {160, 90}, {640, 480}, {639, 479}, {everyColour, 8}, {8, everyColour},
    };
}();

// Work-group sizes that devices pick, tried where they divide the frame, on frames of up to
// this many pixels: the simulator takes about 20 processor-seconds for each run of 640 x 480.
const std::vector<cv::Size> deviceGroupSizes = {{8, 8}, {16, 16}, {32, 1}, {64, 1}, {256, 1}};
const int largestFrameInEveryGroupSize = 128 * 128;

// Once a problem is known, a run still going after this long is stopped: a kernel with a race
// can keep the simulator busy for minutes on one frame.
const std::chrono::seconds stopAfterProblem(60);

std::string sizeText(const cv::Size& size)
{
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// Every size of a list, "8 x 8, 16 x 16 and 256 x 1".
std::string sizesText(const std::vector<cv::Size>& sizes)
{
    std::string text;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        text += (i == 0 ? "" : i + 1 == sizes.size() ? " and " : ", ") + sizeText(sizes[i]);
    return text;
}

std::string frameListText(const std::vector<cv::Size>& frames)
{
    std::string text;
    for (const cv::Size& frame : frames)
        text += (text.empty() ? "" : ",") + std::to_string(frame.width) + "x" +
                std::to_string(frame.height);
    return text;
}

int processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

bool built = false;
std::string kernelFile;

// Status of a check that did not run as asked (an option to correct): neither clean (0) nor
// a kernel with a problem (1).
const int badOptionStatus = 2;

void explainUnbuilt()
{
    if (!built)
        std::cerr << "Nothing was checked: " << kernelFile
                  << " must be readable and build, with a kernel named \"grey\"." << std::endl;
}

// Compilers name the source by a file of their own (Oclgrind "input.cl", PoCL a temporary
// file) before ":LINE:": the user is shown the file they gave.
std::string namingTheUsersFile(const std::string& log)
{
    std::string text = log;
    for (std::size_t at = text.find(".cl:"); at != std::string::npos; at = text.find(".cl:", at + 1)) {
        const std::size_t end = at + 3;
        if (end + 1 >= text.size() || !std::isdigit(static_cast<unsigned char>(text[end + 1])))
            continue;
        std::size_t start = at;
        while (start > 0 && std::string(" \t\n:'\"").find(text[start - 1]) == std::string::npos)
            --start;
        text.replace(start, end - start, kernelFile);
        at = start + kernelFile.size();
    }
    return text;
}

// Without the compiler's tally ("1 warning generated."): the warnings it counts are in the
// build log, shown once.
std::string withoutCompilerTally(const std::string& text)
{
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        const bool tally = line.size() > 11 && line.compare(line.size() - 11, 11, " generated.") == 0 &&
                           std::isdigit(static_cast<unsigned char>(line[0]));
        if (!tally)
            kept += line + "\n";
    }
    return kept;
}

// The launch's report names the work-group size as greycam gives it, none; a run given one
// is shown with the size it was given.
std::string namingTheWorkGroup(std::string line, const cv::Size& group)
{
    const std::string asGreycamGivesIt = "cl::NDRange(width, height) , cl::NullRange )";
    const std::size_t at = line.find(asGreycamGivesIt);
    if (group.area() == 0 || at == std::string::npos)
        return line;
    return line.replace(at, asGreycamGivesIt.size(),
                        "cl::NDRange(width, height) , cl::NDRange(" + std::to_string(group.width) +
                            ", " + std::to_string(group.height) + ") )");
}

// A device interface on the platform whose device is Oclgrind's; its "Found: " line is not
// this tool's to print. Where the vendors folder names Oclgrind's library and it is not there,
// or the device is another's, nothing is checked and the kernel is not to blame: status 2, with
// the one line that says what to do.
DeviceInterface oclgrindDevice()
{
    const char* folder = std::getenv("OCL_ICD_VENDORS");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(
             folder != nullptr ? folder : "/etc/OpenCL/vendors", error)) {
        std::string library;
        std::ifstream icd(entry.path());
        std::getline(icd, library);
        std::string file = std::filesystem::path(library).filename().string();
        std::transform(file.begin(), file.end(), file.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // (A bare file name is the loader's to find: only a path is known to be missing.)
        const bool missing = std::filesystem::path(library).is_absolute() &&
                             !std::filesystem::exists(library, error);
        if (entry.path().extension() == ".icd" && file.find("oclgrind") != std::string::npos &&
            missing) {
            std::cerr << "Oclgrind, the OpenCL simulator kernels are checked on, is not installed"
                      << " (no " << library
                      << "): install it with \"sudo apt-get install oclgrind\"." << std::endl;
            std::_Exit(badOptionStatus);
        }
    }
    StandardErrorCapture quiet;
    DeviceInterface device;
    quiet.release();
    const std::string name = device.getDevice(0).getInfo<CL_DEVICE_NAME>();
    if (name.rfind("Oclgrind", 0) != 0) {
        std::cerr << "The OpenCL device is \"" << name
                  << "\", not Oclgrind's: run the checker through scripts/check-kernel.sh."
                  << std::endl;
        std::_Exit(badOptionStatus);
    }
    return device;
}

// The work-group size PoCL picks for a launch of each frame's size with none given, read from
// a kernel that reports its own; none when PoCL is not there.
std::vector<cv::Size> poclGroupSizes(const std::vector<cv::Size>& frames)
{
    std::vector<cl::Platform> platforms;
    cl::Platform::get(&platforms);
    for (const cl::Platform& platform : platforms) {
        if (platform.getInfo<CL_PLATFORM_NAME>().find("Portable Computing Language") ==
            std::string::npos)
            continue;
        std::vector<cl::Device> devices;
        platform.getDevices(CL_DEVICE_TYPE_ALL, &devices);
        if (devices.empty())
            return {};
        cl::Context context(devices[0]);
        cl::CommandQueue queue(context, devices[0]);
        cl::Program program(context,
                            "__kernel void groupSize(__global uint* size) {\n"
                            "    if (get_global_id(0) == 0 && get_global_id(1) == 0) {\n"
                            "        size[0] = get_local_size(0);\n"
                            "        size[1] = get_local_size(1);\n"
                            "    }\n"
                            "}\n",
                            true);
        cl_int status = CL_SUCCESS;
        cl::Kernel kernel(program, "groupSize", &status);
        cl::Buffer size(context, CL_MEM_WRITE_ONLY, 2 * sizeof(cl_uint));
        if (status != CL_SUCCESS || kernel.setArg(0, size) != CL_SUCCESS)
            return {};
        std::vector<cv::Size> sizes;
        for (const cv::Size& frame : frames) {
            cl_uint got[2] = {0, 0};
            if (queue.enqueueNDRangeKernel(kernel, cl::NullRange,
                                           cl::NDRange(std::size_t(frame.width), std::size_t(frame.height)),
                                           cl::NullRange) != CL_SUCCESS ||
                queue.enqueueReadBuffer(size, 1, 0, sizeof got, got) != CL_SUCCESS)
                return {};
            sizes.push_back({int(got[0]), int(got[1])});
        }
        return sizes;
    }
    return {};
}

// Every check, work-groups as large as PoCL's, and a worker thread per processor.
void setRunSettings()
{
    setOclgrindChecks(true);
    ::setenv("OCLGRIND_MAX_WGSIZE", "4096", 1);
    ::setenv("OCLGRIND_NUM_THREADS", std::to_string(processors()).c_str(), 1);
}

// One run: a frame converted with one work-group size (0 x 0: none given, as greycam does).
struct Run
{
    std::size_t frame = 0;
    cv::Size group;
    std::string label; // how the findings name it
    std::string outFile;
    std::string errFile;
    pid_t pid = 0;
    std::chrono::steady_clock::time_point started;
    bool stopped = false;
    int status = -1;
};

std::string readWhole(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child's side: frames[index] after the frames before it, with the given work-group size.
// Oclgrind's findings go to standard error; standard output says how many bytes of the frame's
// output the launch left unwritten, and that the run got to its end.
int runOneFrame(const std::vector<cv::Size>& frames, std::size_t index, const cv::Size& group)
{
    const cv::Size frameSize = frames[index];
    const cl::NDRange workGroup = group.area() == 0
                                      ? cl::NullRange
                                      : cl::NDRange(std::size_t(group.width), std::size_t(group.height));
    DeviceInterface device = oclgrindDevice();
    long unwritten = 0;
    cv::Point firstUnwritten;
    cv::Mat output;
    cv::Mat kept;
    {
        // The build's warnings are the parent's to show, once.
        StandardErrorCapture build;
        CheckedFilter filter(device, kernelFile);
        std::cerr << withoutCompilerTally(build.release());
        for (std::size_t i = 0; i < index; ++i)
            filter.growFor(frames[i]);
        const cv::Mat frame = TellingColours::frame(frameSize, index);
        // A byte the launch does not write keeps its marker; one that still holds the first
        // marker after a second run with another is a byte no work-item wrote. The markers are
        // far from each pixel's grey, so a kernel that writes about that grey needs no second
        // run, even on frames of every grey.
        cv::Mat grey;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        cv::Mat firstMarker;
        cv::bitwise_xor(grey, cv::Scalar(0x80), firstMarker);
        cv::Mat first(frameSize, CV_8UC1);
        filter.fillOutput(frameSize, firstMarker);
        filter.apply(frame, first, workGroup);
        const cv::Mat keptFirst = first == firstMarker;
        output = first;
        if (cv::countNonZero(keptFirst) > 0) {
            const cv::Mat secondMarker = ~firstMarker;
            cv::Mat second(frameSize, CV_8UC1);
            capturedStandardError([&] {
                filter.fillOutput(frameSize, secondMarker);
                filter.apply(frame, second, workGroup);
            });
            kept = keptFirst & (second == secondMarker);
            unwritten = cv::countNonZero(kept);
            std::vector<cv::Point> where;
            if (unwritten > 0) {
                cv::findNonZero(kept, where);
                firstUnwritten = where.front();
            }
        }
    }
    std::cout << "unwritten " << unwritten << " " << firstUnwritten.x << " " << firstUnwritten.y
              << "\ndone" << std::endl;
    // The output's bytes after it, and which of them were left unwritten when some were: the
    // parent compares them with greycam's own grey.
    std::cout.write(reinterpret_cast<const char*>(output.data), std::streamsize(output.total()));
    if (unwritten > 0)
        std::cout.write(reinterpret_cast<const char*>(kept.data), std::streamsize(kept.total()));
    std::cout.flush();
    return 0;
}

// One line of a frame's report, and the work-group sizes it was found with.
struct Finding
{
    std::string text;
    std::vector<std::string> groups;
};

void addFinding(std::vector<Finding>& findings, const std::string& text, const std::string& group)
{
    for (Finding& finding : findings)
        if (finding.text == text) {
            finding.groups.push_back(group);
            return;
        }
    findings.push_back({text, {group}});
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

pid_t spawnRun(const std::string& self, const std::vector<cv::Size>& frames, Run& run)
{
    const std::vector<std::string> arguments = {
        self, "--run", frameListText(frames), std::to_string(run.frame),
        std::to_string(run.group.width) + "x" + std::to_string(run.group.height), kernelFile};
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, run.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, run.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::cerr << "Cannot start " << self << ": " << std::strerror(failed) << std::endl;
        std::exit(1);
    }
    return pid;
}

// What a run's standard output says: its text up to "done", then the output's bytes and, when
// some were left unwritten, which.
struct RunOutput
{
    long unwritten = 0;
    cv::Point firstUnwritten;
    bool done = false;
    cv::Mat output;          // empty when the run did not get to its end
    cv::Mat unwrittenBytes;  // non-zero where unwritten; empty when none was
};

RunOutput runOutput(const Run& run, const cv::Size& frame)
{
    RunOutput out;
    const std::string whole = readWhole(run.outFile);
    const std::string end = "done\n";
    const std::size_t at = whole.find(end);
    std::istringstream text(whole.substr(0, at));
    std::string word;
    while (text >> word)
        if (word == "unwritten")
            text >> out.unwritten >> out.firstUnwritten.x >> out.firstUnwritten.y;
    if (run.stopped || at == std::string::npos)
        return out;
    out.done = true;
    const std::size_t bytes = std::size_t(frame.area());
    const std::size_t from = at + end.size();
    if (whole.size() < from + bytes * (out.unwritten > 0 ? 2 : 1))
        return out;
    out.output = cv::Mat(frame, CV_8UC1);
    std::memcpy(out.output.data, whole.data() + from, bytes);
    if (out.unwritten > 0) {
        out.unwrittenBytes = cv::Mat(frame, CV_8UC1);
        std::memcpy(out.unwrittenBytes.data, whole.data() + from + bytes, bytes);
    }
    return out;
}

// What a finished run found, as lines of its frame's report; empty when it found nothing.
std::vector<std::string> findingsOf(const Run& run, const cv::Size& frame)
{
    std::vector<std::string> others;
    std::vector<std::string> lines;
    bool cutShort = false;
    const std::string printed = readWhole(run.errFile);
    for (const OclgrindProblem& problem : oclgrindProblems(printed, &others, &cutShort))
        lines.push_back(describe(problem, run.stopped || cutShort));
    for (const std::string& other : others)
        lines.push_back(namingTheWorkGroup(other, run.group));
    if (run.stopped) {
        lines.push_back("not finished: stopped after " +
                        std::to_string(stopAfterProblem.count()) +
                        " s, other problems being found already");
        return lines;
    }
    const RunOutput out = runOutput(run, frame);
    if (out.unwritten > 0)
        lines.push_back(std::to_string(out.unwritten) + " of " + std::to_string(frame.area()) +
                        " output bytes not written, the first at pixel (" +
                        std::to_string(out.firstUnwritten.x) + "," +
                        std::to_string(out.firstUnwritten.y) + ")");
    if (!out.done && others.empty())
        lines.push_back(WIFSIGNALED(run.status)
                            ? "the run ended with signal " + std::to_string(WTERMSIG(run.status))
                            : "the run ended with status " + std::to_string(WEXITSTATUS(run.status)) +
                                  " before its end");
    return lines;
}

int checkAllFrames(const std::string& self, const std::vector<cv::Size>& frames)
{
    // Built once without the API check first: a build that fails is then reported once, by the
    // program's own report, and not again by the simulator.
    StandardErrorCapture::exitFilter() = namingTheUsersFile;
    {
        setOclgrindChecks(false);
        DeviceInterface device = oclgrindDevice();
        StandardErrorCapture buildLog;
        CheckedFilter filter(device, kernelFile);
        std::cerr << withoutCompilerTally(namingTheUsersFile(buildLog.release()));
        std::string warnings = filter.buildLog();
        warnings.erase(std::min(warnings.size(), warnings.find_last_not_of(" \t\r\n") + 1));
        if (!warnings.empty())
            std::cerr << "Built with the compiler's warnings (not counted as problems):\n"
                      << namingTheUsersFile(warnings) << std::endl;
    }
    built = true;

    const std::vector<cv::Size> pocl = poclGroupSizes(frames);
    std::vector<Run> runs;
    char folderTemplate[] = "/tmp/greycam-check-XXXXXX";
    const std::string folder = ::mkdtemp(folderTemplate) ? folderTemplate : "";
    if (folder.empty()) {
        std::cerr << "Cannot make a temporary folder." << std::endl;
        return 1;
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const cv::Size frame = frames[i];
        std::vector<std::pair<cv::Size, std::string>> groups = {{{0, 0}, "left to the device"}};
        const auto add = [&](const cv::Size& group, const std::string& label) {
            if (frame.width % group.width != 0 || frame.height % group.height != 0)
                return;
            for (auto& known : groups)
                if (known.first == group) {
                    known.second += label;
                    return;
                }
            groups.push_back({group, sizeText(group) + label});
        };
        if (!pocl.empty())
            add(pocl[i], " (PoCL's)");
        if (frame.area() <= largestFrameInEveryGroupSize)
            for (const cv::Size& group : deviceGroupSizes)
                add(group, "");
        for (const auto& group : groups) {
            Run run;
            run.frame = i;
            run.group = group.first;
            run.label = group.second;
            run.outFile = folder + "/" + std::to_string(runs.size()) + ".out";
            run.errFile = folder + "/" + std::to_string(runs.size()) + ".err";
            runs.push_back(run);
        }
    }

    std::cerr << "Checking " << kernelFile << " on Oclgrind (memory, uninitialised values, data "
              << "races, API use) over " << frames.size() << " frames, each with the work-group "
              << "size left to the device and with PoCL's; frames of up to "
              << largestFrameInEveryGroupSize << " pixels also in work-groups of "
              << sizesText(deviceGroupSizes) << " where they divide the frame." << std::endl;

    const int parallel = processors();
    std::size_t next = 0;
    std::size_t running = 0;
    bool problemKnown = false;
    auto problemSince = std::chrono::steady_clock::time_point();
    while (next < runs.size() || running > 0) {
        while (next < runs.size() && running < std::size_t(parallel)) {
            runs[next].started = std::chrono::steady_clock::now();
            runs[next].pid = spawnRun(self, frames, runs[next]);
            ++next;
            ++running;
        }
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended > 0) {
            for (Run& run : runs)
                if (run.pid == ended) {
                    run.status = status;
                    run.pid = 0;
                    --running;
                    if (!problemKnown && !findingsOf(run, frames[run.frame]).empty()) {
                        problemKnown = true;
                        problemSince = std::chrono::steady_clock::now();
                    }
                }
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        for (Run& run : runs)
            if (problemKnown && run.pid > 0 && !run.stopped &&
                now - std::max(run.started, problemSince) > stopAfterProblem) {
                ::kill(run.pid, SIGKILL);
                run.stopped = true;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::size_t framesWithProblems = 0;
    std::size_t framesUnfinished = 0;
    GreyComparison grey;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::vector<Finding> findings;
        bool unfinished = false;
        const cv::Mat frame = TellingColours::frame(frames[i], i);
        for (const Run& run : runs)
            if (run.frame == i) {
                for (const std::string& line : findingsOf(run, frames[i]))
                    addFinding(findings, line, run.label);
                unfinished = unfinished || run.stopped;
                const RunOutput out = runOutput(run, frames[i]);
                if (out.output.empty())
                    grey.notCompared();
                else
                    grey.add(i, frame, out.output, out.unwrittenBytes, run.label);
            }
        if (findings.empty())
            continue;
        const bool onlyUnfinished = unfinished && findings.size() == 1;
        ++(onlyUnfinished ? framesUnfinished : framesWithProblems);
        std::cerr << "Frame " << sizeText(frames[i])
                  << (i > 0 ? " (after " + sizeText(frames[i - 1]) + ")" : std::string()) << ":"
                  << std::endl;
        for (const Finding& finding : findings)
            std::cerr << "  work-groups " << joined(finding.groups) << ": " << finding.text
                      << std::endl;
    }
    for (const Run& run : runs) {
        std::remove(run.outFile.c_str());
        std::remove(run.errFile.c_str());
    }
    ::rmdir(folder.c_str());

    const std::string unfinishedText =
        framesUnfinished == 0 ? ""
                              : "; " + std::to_string(framesUnfinished) +
                                    " more not checked to the end";
    std::cerr << grey.line(frames.size()) << std::endl;
    if (framesWithProblems == 0 && framesUnfinished == 0) {
        std::cerr << "Clean: no problem in " << frames.size() << " frames." << std::endl;
        return 0;
    }
    std::cerr << "Problems in " << framesWithProblems << " of " << frames.size() << " frames"
              << unfinishedText << "." << std::endl;
    return 1;
}

int usage(const char* self)
{
    std::cerr << "Usage: " << self << " [--frames WxH,WxH,...] KERNEL_FILE" << std::endl;
    return badOptionStatus;
}

// This machine's memory, which the simulator's runs share.
std::uint64_t memoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
}

// The frames of a --frames value; an empty list when the value was refused, with its line
// printed.
std::vector<cv::Size> framesGiven(const std::string& text)
{
    std::string problem;
    const std::vector<cv::Size> frames = FrameList::parse(text, memoryBytes(), problem);
    if (!problem.empty())
        std::cerr << problem << std::endl;
    return frames;
}

} // namespace

int main(int argc, char** argv)
{
    clearInheritedOclgrindSettings();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // --run FRAMES INDEX GROUP KERNEL_FILE: one run, started by this program itself.
    if (arguments.size() == 5 && arguments[0] == "--run") {
        std::string unused;
        const std::vector<cv::Size> frames = FrameList::parse(arguments[1], 0, unused);
        const std::size_t index = std::stoul(arguments[2]);
        const std::vector<cv::Size> group =
            arguments[3] == "0x0" ? std::vector<cv::Size>() : FrameList::parse(arguments[3], 0, unused);
        kernelFile = arguments[4];
        built = true;
        StandardErrorCapture::exitFilter() = namingTheUsersFile;
        setRunSettings();
        return runOneFrame(frames, index, group.empty() ? cv::Size() : group[0]);
    }
    // --list-frames: the frames checked when none are given, as a --frames value (for the
    // tests, which look at what those frames hold).
    if (arguments.size() == 1 && arguments[0] == "--list-frames") {
        std::cerr << frameListText(defaultFrames) << std::endl;
        return 0;
    }
    // --check-frames FRAMES: only the --frames value checked, before any kernel is.
    if (arguments.size() == 2 && arguments[0] == "--check-frames")
        return framesGiven(arguments[1]).empty() ? badOptionStatus : 0;
    std::vector<cv::Size> frames = defaultFrames;
    std::size_t at = 0;
    if (arguments.size() == 3 && arguments[0] == "--frames") {
        frames = framesGiven(arguments[1]);
        if (frames.empty())
            return badOptionStatus;
        at = 2;
    }
    if (arguments.size() != at + 1)
        return usage(argv[0]);
    kernelFile = arguments[at];
    std::atexit(explainUnbuilt);
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return checkAllFrames(length > 0 ? std::string(self, std::size_t(length)) : argv[0], frames);
}
