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
// per processor, the cheapest first, as many as memory allows): the process grows its buffers
// as the frames before it did, fills the output with a marker, converts the frame and writes
// what the simulator printed to a file of its own. Runs are timed against a kernel as costly
// as greycam's, run first: one that takes far longer is stopped, and so is the rest of the
// check once it has taken twice as long in all and two minutes more.
#include "CheckerOptions.hpp"
#include "FrameList.hpp"
#include "GreyComparison.hpp"
#include "KernelCheck.hpp"
#include "TellingColours.hpp"
#include "WorkGroupSizes.hpp"

#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Once a problem is known, a run still going after this long is stopped: a kernel with a race
// can keep the simulator busy for minutes on one frame.
const std::chrono::seconds stopAfterProblem(60);

// A run is stopped once it has taken this many times the processor time greycam's kernel
// takes on its frame (and at least stopFloor: a small frame's run costs little more than its
// start); one that took noteFactor times is named, though it finished. All runs of a check
// together get twice what greycam's kernel takes on them and checkSlack more: a kernel that
// is slow on every frame then still ends within minutes.
constexpr double stopFactor = 10;
constexpr double stopFloorSeconds = 20;
constexpr double noteFactor = 5;
constexpr double checkFactor = 2;
constexpr double checkSlackSeconds = 120;
// Every limit above (but the note) times this (--patience): more for a kernel that is costly on
// purpose, less where a check must end soon.
double patience = 1;

using WorkGroupSizes::sizesText;
using WorkGroupSizes::sizeText;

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
    for (std::size_t at = text.find(".cl:"); at != std::string::npos;
         at = text.find(".cl:", at + 1)) {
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
        const bool tally = line.size() > 11 &&
                           line.compare(line.size() - 11, 11, " generated.") == 0 &&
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
    const std::string asGreycamGivesIt = ImageFilter::launchCallText;
    const std::size_t at = line.find(asGreycamGivesIt);
    if (group.area() == 0 || at == std::string::npos)
        return line;
    std::string given = asGreycamGivesIt;
    const std::string leftToTheDevice = "cl::NullRange )";
    given.replace(given.rfind(leftToTheDevice), leftToTheDevice.size(),
                  "cl::NDRange(" + std::to_string(group.width) + ", " +
                      std::to_string(group.height) + ") )");
    return line.replace(at, asGreycamGivesIt.size(), given);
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
            if (queue.enqueueNDRangeKernel(
                    kernel, cl::NullRange,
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
    bool stopped = false;        // stopped before its end, or never started
    std::string stoppedWhy;      // its line in the report, when stopped
    double seconds = 0;          // processor time, so far or in all
    double referenceSeconds = 0; // what greycam's kernel takes on the frame
    int status = -1;
};

// The processor time of a running process, its threads together: 0 when it cannot be read.
double processorSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which may hold anything but ends at the last ')':
    // state first, user and system time the 12th and 13th.
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::strtod(field.c_str(), nullptr);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

double secondsOf(const struct rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// "1.5 s", "312 s": a processor time as the report gives it.
std::string secondsText(double seconds)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(seconds < 10 ? 1 : 0);
    text << seconds << " s";
    return text.str();
}

// A limit as the report says it: "120", "12", "0.2", "2.5".
std::string limitText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// "7 times": how many times the reference, whole.
std::string timesText(double seconds, double reference)
{
    return std::to_string(long(seconds / std::max(reference, 1e-3))) + " times";
}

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
    const cl::NDRange workGroup =
        group.area() == 0 ? cl::NullRange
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

// A run of kernel on frames ("640x480,1x1"), started by this program.
pid_t spawnRun(const std::string& self, const std::string& frames, const std::string& kernel,
               Run& run)
{
    const std::vector<std::string> arguments = {self,
                                                "--run",
                                                frames,
                                                std::to_string(run.frame),
                                                std::to_string(run.group.width) + "x" +
                                                    std::to_string(run.group.height),
                                                kernel};
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, run.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, run.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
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
    cv::Mat output;         // empty when the run did not get to its end
    cv::Mat unwrittenBytes; // non-zero where unwritten; empty when none was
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
        lines.push_back(run.stoppedWhy);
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
                            : "the run ended with status " +
                                  std::to_string(WEXITSTATUS(run.status)) + " before its end");
    return lines;
}

// This machine's memory, which the simulator's runs share.
std::uint64_t memoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
}

// The memory free for the runs now (other programs keep theirs): what the kernel can give
// back without swapping, "MemAvailable"; this machine's memory where that cannot be read.
std::uint64_t availableMemoryBytes()
{
    std::ifstream in("/proc/meminfo");
    for (std::string name; in >> name;) {
        std::uint64_t kilobytes = 0;
        if (name == "MemAvailable:" && in >> kilobytes)
            return kilobytes << 10;
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return memoryBytes();
}

// The runs of every frame: left to the device (up to a size), each of the checker's own, and
// PoCL's pick where PoCL is there (pocl then holds one per frame), with the labels the
// report names them by and the files they write to in folder.
std::vector<Run> runsOf(const std::vector<cv::Size>& frames, const std::vector<cv::Size>& pocl,
                        const std::string& folder)
{
    std::vector<Run> runs;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::vector<std::pair<cv::Size, std::string>> groups;
        if (frames[i].area() <= WorkGroupSizes::largestFrameLeftToTheDevice)
            groups.push_back({{0, 0}, "left to the device"});
        for (const cv::Size& size : WorkGroupSizes::forFrame(frames[i]))
            groups.push_back({size, sizeText(size)});
        if (!pocl.empty()) {
            const auto known = std::find_if(groups.begin(), groups.end(), [&](const auto& group) {
                return group.first == pocl[i];
            });
            if (known != groups.end())
                known->second += " (also PoCL's)";
            else
                groups.push_back({pocl[i], sizeText(pocl[i]) + " (PoCL's)"});
        }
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
    return runs;
}

// Built once without the API check first: a build that fails is then reported once, by the
// program's own report, and not again by the simulator.
void buildOnce()
{
    StandardErrorCapture::exitFilter() = namingTheUsersFile;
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
    built = true;
}

// The runs of every frame and of the reference kernel, side by side within the processors and
// the memory, cheap ones first, each stopped at its time limit and all at the check's.
class RunSchedule
{
public:
    RunSchedule(const std::string& self, const std::vector<cv::Size>& frames,
                const std::string& folder, std::vector<Run>& runs)
        : self(self),
          frames(frames),
          runs(runs),
          referenceFile(folder + "/reference.cl"),
          referenceFrames{"1x1", frameListText({referenceFrame})},
          references(2)
    {
        std::ofstream(referenceFile) << referenceKernel;
        for (std::size_t i = 0; i < references.size(); ++i) {
            references[i].outFile = folder + "/reference" + std::to_string(i) + ".out";
            references[i].errFile = folder + "/reference" + std::to_string(i) + ".err";
        }
        // Cheap runs first: where a slow kernel runs out of time, the most frames are checked.
        for (Run& run : references)
            order.push_back(&run);
        for (Run& run : runs)
            order.push_back(&run);
        std::stable_sort(order.begin() + long(references.size()), order.end(),
                         [&](const Run* a, const Run* b) {
                             return frames[a->frame].area() < frames[b->frame].area();
                         });
    }

    // Runs them all to their ends or their stops; true where the check's time ran out.
    bool runAll()
    {
        while (next < order.size() || !running.empty()) {
            startWhatFits();
            if (reapOne())
                continue;
            const auto now = std::chrono::steady_clock::now();
            if (now - lastLook > std::chrono::milliseconds(250)) {
                lastLook = now;
                stopWhatIsPastItsTime(now);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return outOfTime;
    }

    void removeFiles() const
    {
        for (const std::vector<Run>* list :
             {static_cast<const std::vector<Run>*>(&runs), &references})
            for (const Run& run : *list) {
                std::remove(run.outFile.c_str());
                std::remove(run.errFile.c_str());
            }
        std::remove(referenceFile.c_str());
    }

private:
    bool isReference(const Run* run) const
    {
        return run >= references.data() && run < references.data() + references.size();
    }

    // A run's simulator memory grows with the largest frame so far (the buffers stay grown).
    std::uint64_t memoryOf(const Run* run) const
    {
        if (isReference(run))
            return FrameList::bytesOfARun(std::uint64_t(referenceFrame.area()));
        int largest = 0;
        for (std::size_t i = 0; i <= run->frame; ++i)
            largest = std::max(largest, frames[i].area());
        return FrameList::bytesOfARun(std::uint64_t(largest));
    }

    // Within the memory free at the start, and within what is free now: other programs
    // (another check, say) may have taken some since.
    void startWhatFits()
    {
        while (next < order.size() && running.size() < std::size_t(parallel) &&
               (running.empty() || memoryForRuns == 0 ||
                (memoryInUse + memoryOf(order[next]) <= memoryForRuns &&
                 memoryOf(order[next]) <= availableMemoryBytes() / 4 * 3))) {
            Run& run = *order[next++];
            run.started = std::chrono::steady_clock::now();
            if (isReference(&run))
                run.pid = spawnRun(self, referenceFrames[std::size_t(&run - references.data())],
                                   referenceFile, run);
            else
                run.pid = spawnRun(self, frameListText(frames), kernelFile, run);
            running.push_back(&run);
            memoryInUse += memoryOf(&run);
        }
    }

    // One run that ended, taken in; false when none had.
    bool reapOne()
    {
        int status = 0;
        struct rusage usage = {};
        const pid_t ended = ::wait4(-1, &status, WNOHANG, &usage);
        if (ended <= 0)
            return false;
        for (auto at = running.begin(); at != running.end(); ++at) {
            Run& run = **at;
            if (run.pid != ended)
                continue;
            run.status = status;
            run.pid = 0;
            run.seconds = secondsOf(usage);
            memoryInUse -= memoryOf(&run);
            running.erase(at);
            if (isReference(&run))
                referenceEnded();
            else if (!problemKnown && !findingsOf(run, frames[run.frame]).empty()) {
                problemKnown = true;
                problemSince = std::chrono::steady_clock::now();
            }
            break;
        }
        return true;
    }

    // What greycam's kernel costs here, from two runs of the reference kernel started first:
    // 160 x 120 gives its cost per pixel as closely as a frame four times larger did (within
    // the fifth by which runs of either vary), for a quarter of the time every check spends.
    void referenceEnded()
    {
        if (!std::all_of(references.begin(), references.end(),
                         [](const Run& r) { return r.pid == 0 && r.status >= 0; }))
            return;
        if (std::all_of(references.begin(), references.end(), [](const Run& r) {
                return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
            }))
            reference.measured(references[0].seconds, references[1].seconds, referenceFrame);
        referenceKnown = true;
        double all = 0;
        for (Run& each : runs) {
            each.referenceSeconds = reference.of(frames[each.frame]);
            all += each.referenceSeconds;
        }
        checkBudget = patience * (checkFactor * all + checkSlackSeconds);
    }

    static void stop(Run& run, const std::string& why)
    {
        if (run.pid > 0 && !run.stopped)
            ::kill(run.pid, SIGKILL);
        run.stopped = true;
        run.stoppedWhy = why;
    }

    void stopWhatIsPastItsTime(std::chrono::steady_clock::time_point now)
    {
        double spent = 0;
        for (Run* run : running)
            if (run->pid > 0 && !run->stopped)
                run->seconds = std::max(run->seconds, processorSeconds(run->pid));
        for (const Run& run : runs)
            spent += run.seconds;
        for (Run* run : running) {
            if (isReference(run) || run->stopped)
                continue;
            const double limit =
                patience * std::max(stopFactor * run->referenceSeconds, stopFloorSeconds);
            const std::chrono::duration<double> sinceProblem =
                now - std::max(run->started, problemSince);
            if (problemKnown && sinceProblem.count() > patience * stopAfterProblem.count())
                stop(*run, "not finished: stopped after " +
                               limitText(patience * stopAfterProblem.count()) +
                               " s, other problems being found already");
            else if (referenceKnown && run->seconds > limit)
                stop(*run, "not finished: stopped after " + secondsText(run->seconds) +
                               " of processor time, " +
                               timesText(run->seconds, run->referenceSeconds) +
                               " what greycam's kernel takes on this frame");
        }
        if (referenceKnown && !outOfTime && spent > checkBudget) {
            outOfTime = true;
            for (Run* run : running)
                if (!isReference(run) && !run->stopped)
                    stop(*run, "not finished: stopped when the check's time ran out");
            for (; next < order.size(); ++next)
                stop(*order[next], "not run: the check's time ran out");
        }
    }

    const std::string& self;
    const std::vector<cv::Size>& frames;
    std::vector<Run>& runs;
    const cv::Size referenceFrame{160, 120};
    const std::string referenceFile;
    const std::vector<std::string> referenceFrames;
    std::vector<Run> references;
    ReferenceCost reference;
    bool referenceKnown = false;
    double checkBudget = 0;
    std::vector<Run*> order;
    const std::uint64_t memoryForRuns = availableMemoryBytes();
    const int parallel = processors();
    std::size_t next = 0;
    std::vector<Run*> running;
    std::uint64_t memoryInUse = 0;
    bool problemKnown = false;
    bool outOfTime = false;
    std::chrono::steady_clock::time_point problemSince{};
    std::chrono::steady_clock::time_point lastLook{};
};

// What the runs found, frame by frame: problems, then what was not checked to the end, then
// runs that took long; then the grey, and the verdict, whose status it returns.
class Report
{
public:
    Report(const std::vector<cv::Size>& frames, const std::vector<Run>& runs)
        : frames(frames),
          runs(runs)
    {
    }

    int write(bool outOfTime)
    {
        for (std::size_t i = 0; i < frames.size(); ++i)
            writeFrame(i);
        double spent = 0;
        for (const Run& run : runs)
            spent += run.seconds;
        if (outOfTime)
            std::cerr << "The check's time ran out: its runs took " << secondsText(spent)
                      << " of processor time, more than " << limitText(patience * checkFactor)
                      << " times what greycam's kernel takes on them and "
                      << limitText(patience * checkSlackSeconds) << " s more; " << runsUnfinished
                      << " of " << runs.size() << " runs not finished or not run." << std::endl;
        std::cerr << grey.line(frames.size()) << std::endl;
        if (framesWithProblems == 0 && framesUnfinished == 0) {
            std::cerr << "Clean: no problem in " << frames.size() << " frames." << std::endl;
            return 0;
        }
        const std::string unfinishedText =
            framesUnfinished == 0
                ? ""
                : "; " + std::to_string(framesUnfinished) + " more not checked to the end";
        std::cerr << "Problems in " << framesWithProblems << " of " << frames.size() << " frames"
                  << unfinishedText << "." << std::endl;
        return 1;
    }

private:
    void writeFrame(std::size_t i)
    {
        std::vector<Finding> findings;
        std::vector<Finding> unfinished;
        std::vector<Finding> notes;
        const cv::Mat frame = TellingColours::frame(frames[i], i);
        for (const Run& run : runs) {
            if (run.frame != i)
                continue;
            const RunOutput out = runOutput(run, frames[i]);
            if (out.output.empty())
                grey.notCompared();
            else
                grey.add(i, frame, out.output, out.unwrittenBytes, run.label);
            std::vector<std::string> lines = findingsOf(run, frames[i]);
            if (run.stopped) {
                ++runsUnfinished;
                addFinding(unfinished, lines.back(), run.label);
                lines.pop_back();
            } else if (run.seconds >= noteFactor * run.referenceSeconds &&
                       run.seconds >= run.referenceSeconds + stopFloorSeconds / 4) {
                addFinding(notes,
                           "took " + secondsText(run.seconds) + " of processor time, " +
                               timesText(run.seconds, run.referenceSeconds) +
                               " what greycam's kernel takes on this frame",
                           run.label);
            }
            for (const std::string& line : lines)
                addFinding(findings, line, run.label);
        }
        if (findings.empty() && unfinished.empty() && notes.empty())
            return;
        if (!findings.empty())
            ++framesWithProblems;
        else if (!unfinished.empty())
            ++framesUnfinished;
        std::cerr << "Frame " << sizeText(frames[i])
                  << (i > 0 ? " (after " + sizeText(frames[i - 1]) + ")" : std::string()) << ":"
                  << std::endl;
        for (const std::vector<Finding>* kind : {&findings, &unfinished, &notes})
            for (const Finding& finding : *kind)
                std::cerr << "  work-groups " << joined(finding.groups) << ": " << finding.text
                          << std::endl;
    }

    const std::vector<cv::Size>& frames;
    const std::vector<Run>& runs;
    GreyComparison grey;
    std::size_t framesWithProblems = 0;
    std::size_t framesUnfinished = 0;
    std::size_t runsUnfinished = 0;
};

int checkAllFrames(const std::string& self, const std::vector<cv::Size>& frames)
{
    buildOnce();
    const std::vector<cv::Size> pocl = poclGroupSizes(frames);
    char folderTemplate[] = "/tmp/greycam-check-XXXXXX";
    const std::string folder = ::mkdtemp(folderTemplate) ? folderTemplate : "";
    if (folder.empty()) {
        std::cerr << "Cannot make a temporary folder." << std::endl;
        return 1;
    }
    std::vector<Run> runs = runsOf(frames, pocl, folder);
    std::cerr << "Checking " << kernelFile << " on Oclgrind (memory, uninitialised values, data "
              << "races, API use) over " << frames.size() << " frames "
              << WorkGroupSizes::described(!pocl.empty()) << "." << std::endl;
    RunSchedule schedule(self, frames, folder, runs);
    const bool outOfTime = schedule.runAll();
    const int status = Report(frames, runs).write(outOfTime);
    schedule.removeFiles();
    ::rmdir(folder.c_str());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    clearInheritedOclgrindSettings();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const CheckerCommand command = readCommand(arguments, argv[0], memoryBytes());
    switch (command.kind) {
    case CheckerCommand::Kind::refused:
    case CheckerCommand::Kind::checkOptions: return command.status;
    case CheckerCommand::Kind::listFrames:
        // The frames checked when none are given, as a --frames value (for the tests, which
        // look at what those frames hold).
        std::cerr << frameListText(defaultFrames()) << std::endl;
        return 0;
    case CheckerCommand::Kind::run:
        // One run, started by this program itself.
        kernelFile = command.kernelFile;
        built = true;
        StandardErrorCapture::exitFilter() = namingTheUsersFile;
        setRunSettings();
        return runOneFrame(command.frames, command.runIndex, command.runGroup);
    case CheckerCommand::Kind::check: break;
    }
    patience = command.patience;
    kernelFile = command.kernelFile;
    std::atexit(explainUnbuilt);
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return checkAllFrames(length > 0 ? std::string(self, std::size_t(length)) : argv[0],
                          command.frames);
}
