// A test-only library preloaded into the real greycam (LD_PRELOAD). It stands in front of the
// few OpenCV calls that the frame loop makes, records what they are asked, and can play a
// camera that this machine does not have. Each call is passed on to OpenCV unless a variable
// below says otherwise:
//
//   GREYCAM_PROBE_CAMERA=item,item...   the camera opens, and each read hands out the next item:
//       WxH (a frame of random colours, 8-bit BGR), "empty" (a read that succeeds with an
//       empty frame), or "throw" (a read that throws std::runtime_error("the camera was
//       unplugged")); after the last item every read fails.
//   GREYCAM_PROBE_KEY_AFTER=N           from the Nth key wait on, a key ("q") is pressed.
//   GREYCAM_PROBE_LOG=path              at process exit, writes what was asked:
//       camera: the arguments of each capture construction (index and back end)
//       key waits: each distinct delay passed to waitKeyEx, in the order first seen
//       converted: each image shown in "converted" as WxH, "exact" when it is the library's
//           own grey of the image last shown in "preview" (same rows, columns, 8-bit single
//           channel, every byte), else "wrong"; runs of the same entry are given once, "xN"
//       display connections: the X connections (xcb_connect) the program's own code made; the
//           GUI library's, made from its own libraries, are not counted
#include "HeapFreeReport.hpp"

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Never destroyed: greycam's own objects may still call in while the process ends.
struct ProbeState
{
    std::vector<std::string> cameraItems;
    bool cameraScripted = false;
    std::size_t nextItem = 0;
    long keyAfter = -1;
    long keyWaits = 0;
    std::vector<std::string> cameras;
    std::vector<int> delays;
    std::vector<std::pair<std::string, long>> converted;
    cv::Mat lastPreview;
    long displayConnections = 0;
};
ProbeState& state = *new ProbeState;

template <class Function>
Function real(const char* symbol)
{
    void* address = dlsym(RTLD_NEXT, symbol);
    if (address == nullptr) {
        std::fprintf(stderr, "greycam probe: %s not found\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Function>(address);
}

HeapFreeReport& report = *new HeapFreeReport;

void writeLog()
{
    const char* path = std::getenv("GREYCAM_PROBE_LOG");
    if (path == nullptr)
        return;
    report.line("camera", state.cameras, ", ");
    report.add("key waits: ");
    for (std::size_t i = 0; i < state.delays.size(); ++i) {
        report.add(i > 0 ? " " : "");
        report.add(long(state.delays[i]));
    }
    report.add("\nconverted: ");
    for (std::size_t i = 0; i < state.converted.size(); ++i) {
        const auto& [entry, count] = state.converted[i];
        report.add(i > 0 ? ", " : "");
        report.add(entry);
        if (count > 1) {
            report.add(" x");
            report.add(count);
        }
    }
    report.add("\ndisplay connections: ");
    report.add(state.displayConnections);
    report.add("\n");
    report.writeTo(path);
}

void startProbe()
{
    if (const char* camera = std::getenv("GREYCAM_PROBE_CAMERA")) {
        state.cameraScripted = true;
        std::stringstream items(camera);
        for (std::string item; std::getline(items, item, ',');)
            state.cameraItems.push_back(item);
    }
    if (const char* keyAfter = std::getenv("GREYCAM_PROBE_KEY_AFTER"))
        state.keyAfter = std::atol(keyAfter);
    std::atexit(writeLog);
}

// Dynamic initialisation in this file runs in order of definition: after the state exists.
const bool probeStarted = (startProbe(), true);

cv::Mat scriptedFrame(const std::string& item, std::size_t number)
{
    int width = 0;
    int height = 0;
    if (std::sscanf(item.c_str(), "%dx%d", &width, &height) != 2)
        throw std::logic_error("greycam probe: bad camera item '" + item + "'");
    cv::Mat frame(height, width, CV_8UC3);
    cv::RNG(number + 1).fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

// Whether address lies in the program itself rather than in a library: the first object
// dl_iterate_phdr reports is the program.
bool inProgram(const void* address)
{
    struct Search
    {
        std::uintptr_t address;
        bool found = false;
    } search{reinterpret_cast<std::uintptr_t>(address)};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            Search& s = *static_cast<Search*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                s.found = s.found || (segment.p_type == PT_LOAD && s.address >= start &&
                                      s.address < start + segment.p_memsz);
            }
            return 1; // the program alone
        },
        &search);
    return search.found;
}

} // namespace

struct xcb_connection_t;

extern "C" xcb_connection_t* xcb_connect(const char* display, int* screen)
{
    if (inProgram(__builtin_return_address(0)))
        ++state.displayConnections;
    using Connect = xcb_connection_t* (*)(const char*, int*);
    static const auto connect = real<Connect>("xcb_connect");
    return connect(display, screen);
}

namespace cv {

VideoCapture::VideoCapture(int index, int apiPreference)
{
    state.cameras.push_back("index " + std::to_string(index) + " api " +
                            std::to_string(apiPreference));
    using Constructor = void (*)(VideoCapture*, int, int);
    static const auto construct = real<Constructor>("_ZN2cv12VideoCaptureC1Eii");
    construct(this, index, apiPreference);
}

bool VideoCapture::isOpened() const
{
    if (state.cameraScripted)
        return true;
    using IsOpened = bool (*)(const VideoCapture*);
    static const auto isOpened = real<IsOpened>("_ZNK2cv12VideoCapture8isOpenedEv");
    return isOpened(this);
}

bool VideoCapture::read(OutputArray image)
{
    if (!state.cameraScripted) {
        using Read = bool (*)(VideoCapture*, OutputArray);
        static const auto read = real<Read>("_ZN2cv12VideoCapture4readERKNS_12_OutputArrayE");
        return read(this, image);
    }
    if (state.nextItem == state.cameraItems.size())
        return false;
    const std::size_t number = state.nextItem++;
    const std::string& item = state.cameraItems[number];
    if (item == "throw")
        throw std::runtime_error("the camera was unplugged");
    if (item == "empty")
        image.release();
    else
        image.assign(scriptedFrame(item, number));
    return true;
}

int waitKeyEx(int delay)
{
    bool seen = false;
    for (const int d : state.delays)
        seen = seen || d == delay;
    if (!seen)
        state.delays.push_back(delay);
    using WaitKey = int (*)(int);
    static const auto waitKeyEx = real<WaitKey>("_ZN2cv9waitKeyExEi");
    const int key = waitKeyEx(delay);
    if (state.keyAfter > 0 && ++state.keyWaits >= state.keyAfter)
        return 'q';
    return key;
}

void imshow(const String& winname, InputArray mat)
{
    const Mat shown = mat.getMat();
    if (winname == "preview") {
        state.lastPreview = shown.clone();
    } else if (winname == "converted") {
        bool exact = false;
        if (!state.lastPreview.empty() && state.lastPreview.type() == CV_8UC3 &&
            shown.type() == CV_8UC1 && shown.size() == state.lastPreview.size()) {
            Mat grey;
            cvtColor(state.lastPreview, grey, COLOR_BGR2GRAY);
            exact = countNonZero(grey != shown) == 0;
        }
        const std::string entry = std::to_string(shown.cols) + "x" + std::to_string(shown.rows) +
                                  (exact ? " exact" : " wrong");
        if (!state.converted.empty() && state.converted.back().first == entry)
            ++state.converted.back().second;
        else
            state.converted.push_back({entry, 1});
    }
    using ImShow = void (*)(const String&, InputArray);
    static const auto imshow = real<ImShow>(
        "_ZN2cv6imshowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayE");
    imshow(winname, mat);
}

} // namespace cv
