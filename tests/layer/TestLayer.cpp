// A test-only OpenCL layer, loaded by the ICD loader from OPENCL_LAYERS. Every call passes
// through to the real runtime unless one of these environment variables says otherwise:
//
//   GREYCAM_LAYER_FAIL=entry:N:status[,entry:N:status...]
//       the Nth call (from 1) of the named entry point fails with that status, without
//       reaching the runtime; a creation returns a null handle and sets its status.
//   GREYCAM_LAYER_TOPOLOGY=platform;platform...   each platform a comma list of device types
//       (cpu, gpu, accelerator), "empty" for a platform without devices, or "none" alone for
//       no platform at all. The fake devices stand in front of the real device: what runs,
//       runs there.
//   GREYCAM_LAYER_LOG=path
//       at process exit, writes what it saw: the real platforms in the order the program got
//       them, the context's and the queue's devices, the option string of each build (quoted;
//       null for none) and the devices each build succeeded for, every object created, the
//       order of the final releases, and any object left unreleased or released once too often.
//       A fake device is "platform.device" (numbers from 1); a real one is its platform's name
//       (spaces as '_') and its place in that platform's list, e.g. "Oclgrind.1".
//   GREYCAM_LAYER_PASSES=path
//       the count of clFinish calls so far (one per pass of the frame loop), written over the
//       file at each, for a test that waits for passes while the program runs.
//
// greycamLayerLiveObjects() answers how many counted objects are alive right now, and
// greycamLayerLiveReferences() how many references the application holds to them in all.
#include "HeapFreeReport.hpp"

#include <CL/cl_layer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Sits between the ICD loader and the runtime: clInitLayer keeps the runtime's table in next,
// hands the loader a copy with some entries replaced, and reads the settings. A replaced entry
// point typically asks injected() first, swaps a fake device for the real one, calls through next,
// and records what it saw. The records are shared by all threads under one mutex, and writeLog
// prints them at exit. That mutex is not recursive, so injected, track, retained and released must
// be called without holding it. The layer's own queries go through next, so they are neither
// counted nor made to fail.
const cl_icd_dispatch* next = nullptr; // the runtime below us
// Needs static storage: the loader is given its address in clInitLayer, and each fake platform and
// device points to it as well.
cl_icd_dispatch layerDispatch;

// The layer's state is never destroyed: it must outlive every static object of the program,
// whose destructors release OpenCL objects at exit.
std::mutex& lock = *new std::mutex;

// ---- failure injection -----------------------------------------------------------------

struct Fault
{
    // Compared as text with the name each wrapper passes to injected(), such as "clCreateBuffer".
    // A name that no wrapper passes never matches.
    std::string entry;
    long call;
    cl_int status;
};

// Filled once by readFaults while the layer starts, and only read after that.
std::vector<Fault>& faults = *new std::vector<Fault>;
// Calls per entry point, counted whether or not a fault is set. writeLog prints these counts, and
// writePasses takes the one of clFinish.
std::map<std::string, long>& callCounts = *new std::map<std::string, long>;

// Splits the setting at commas, then each item at its first two colons.
// "clFinish:2:-5,clCreateKernel:1:-6" gives two faults: the second clFinish returns -5 and the
// first clCreateKernel returns -6.
void readFaults()
{
    const char* spec = std::getenv("GREYCAM_LAYER_FAIL");
    if (!spec)
        return;
    std::stringstream in(spec);
    for (std::string item; std::getline(in, item, ',');) {
        const auto first = item.find(':');
        // With no first colon, npos + 1 wraps to 0 and this searches from the start again. That
        // does no harm, as the test below drops the item for the missing first colon.
        const auto second = item.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        // Both numbers go through std::stol, which throws when the text does not start with a
        // number, so an item with two colons must have a number after each.
        faults.push_back({item.substr(0, first),
                          std::stol(item.substr(first + 1, second - first - 1)),
                          cl_int(std::stol(item.substr(second + 1)))});
    }
}

// Counts the call; true, with the status, when this is the call to fail.
bool injected(const char* entry, cl_int& status)
{
    std::lock_guard<std::mutex> guard(lock);
    // Counted before the faults are looked at, so a failed call uses up its number: with a fault
    // at call 2, the program's retry is call 3 and goes through.
    const long call = ++callCounts[entry];
    // The first match wins, so of two faults for the same entry and call the earlier one in the
    // setting decides the status.
    for (const Fault& f : faults)
        if (f.entry == entry && f.call == call) {
            status = f.status;
            return true;
        }
    return false;
}

// The return leaves the function that uses the macro, so it must stand before the call to the
// runtime. The do-while makes the macro one statement, which keeps it whole under an if.
#define FAIL_STATUS(entry)                                                                         \
    do {                                                                                           \
        cl_int injectedStatus;                                                                     \
        if (injected(entry, injectedStatus))                                                       \
            return injectedStatus;                                                                 \
    } while (0)

// As FAIL_STATUS, for functions that return a handle. The caller may pass a null errcode_ret, so
// it is tested before the write. The return comes before track(), so a failed creation takes no
// number and is not in the list of created objects.
#define FAIL_CREATION(entry, errcode_ret)                                                          \
    do {                                                                                           \
        cl_int injectedStatus;                                                                     \
        if (injected(entry, injectedStatus)) {                                                     \
            if (errcode_ret)                                                                       \
                *errcode_ret = injectedStatus;                                                     \
            return nullptr;                                                                        \
        }                                                                                          \
    } while (0)

// ---- object accounting -----------------------------------------------------------------

struct Tracked
{
    std::string name; // kind#n, n counting that kind's creations from 1
    // References held by the application: 1 at creation, one more for each successful retain, one
    // less for each release. The entry leaves the map when this reaches 0.
    long references;
};

// Keyed by the handle's address. Entries must go at the final release, since the runtime may give
// the same address to a later object.
std::map<const void*, Tracked>& live = *new std::map<const void*, Tracked>;
// These counts never go down, so a name is not used twice: after mem#1 is released, the next
// buffer is mem#2 even at the same address.
std::map<std::string, int>& createdOfKind = *new std::map<std::string, int>;
std::vector<std::string>& created = *new std::vector<std::string>;
std::vector<std::string>& finalReleases = *new std::vector<std::string>;
std::vector<std::string>& overReleases = *new std::vector<std::string>;

// Called with whatever the runtime returned, so a null handle from a failed creation is ignored
// here and the callers need no test of their own.
void track(const char* kind, const void* handle)
{
    if (!handle)
        return;
    std::lock_guard<std::mutex> guard(lock);
    const std::string name = std::string(kind) + "#" + std::to_string(++createdOfKind[kind]);
    // Assigns rather than inserts, so the entry starts again at one reference whatever the map
    // held for this address.
    live[handle] = {name, 1};
    created.push_back(name);
}

// A handle that is not in the map is left out of the accounting: a retain must not bring back an
// object whose final release was already recorded.
void retained(const void* handle)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = live.find(handle);
    if (it != live.end())
        ++it->second.references;
}

// False when the handle holds no reference that the application owns.
bool released(const char* kind, const void* handle)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = live.find(handle);
    if (it == live.end()) {
        // A released object's name went with its map entry, so the report can give only the kind
        // and the address, as in "mem@0x55d0".
        std::ostringstream name;
        name << kind << "@" << handle;
        overReleases.push_back(name.str());
        return false;
    }
    // Counts down before the runtime is called. After the runtime's own release another thread
    // could be given the same address for a new object, and a late count would then hit the wrong
    // entry.
    if (--it->second.references == 0) {
        finalReleases.push_back(it->second.name);
        live.erase(it);
    }
    return true;
}

// ---- fake topology ---------------------------------------------------------------------

struct FakeObject
{
    // Must stay the first member: the handle given to the program is this object's address, and
    // the loader reads the dispatch pointer from its start.
    const cl_icd_dispatch* dispatch; // where the loader looks, like any dispatchable handle
};

struct FakeDevice;
struct FakePlatform : FakeObject
{
    int number;
    // Not owned: the devices belong to fakeDevices. Their order here is the order in which
    // getDeviceIDs lists them.
    std::vector<FakeDevice*> devices;
};

struct FakeDevice : FakeObject
{
    FakePlatform* platform;
    int number;
    cl_device_type type;
    // Both numbers count from 1, the device's within its own platform: for "cpu;gpu,cpu" the last
    // device is "2.2".
    std::string label() const
    {
        return std::to_string(platform->number) + "." + std::to_string(number);
    }
};

// Kept apart from fakePlatforms being empty, because "none" means a fake machine with no platform,
// not the real one.
bool faking = false;
// Held by pointer so that the objects stay where they are when the vector grows: their addresses
// are the handles the program holds.
std::vector<std::unique_ptr<FakePlatform>>& fakePlatforms =
    *new std::vector<std::unique_ptr<FakePlatform>>;
std::vector<std::unique_ptr<FakeDevice>>& fakeDevices =
    *new std::vector<std::unique_ptr<FakeDevice>>;
// The real platform and device behind the fakes, looked up by findRealDevice when first needed.
// They stay null when there is no topology setting.
cl_platform_id realPlatform = nullptr;
cl_device_id realDevice = nullptr;
// The lists from here on hold text for the log, not handles, with one entry per recorded call.
// Several devices in one call make one entry, separated by spaces.
std::vector<std::string>& contextDevices = *new std::vector<std::string>;
std::vector<std::string>& queueDevices = *new std::vector<std::string>;
std::vector<std::string>& buildLogDevices = *new std::vector<std::string>;
std::vector<std::string>& buildOptions = *new std::vector<std::string>;
std::vector<std::string>& builtFor = *new std::vector<std::string>;
std::vector<std::string>& realPlatforms = *new std::vector<std::string>;

// Reads platforms split at ';' and devices split at ','. "cpu,gpu;empty" gives platform 1 with
// devices 1.1 and 1.2, and platform 2 with no device. An empty setting gives no platform at all,
// like "none".
void readTopology()
{
    const char* spec = std::getenv("GREYCAM_LAYER_TOPOLOGY");
    if (!spec)
        return;
    faking = true;
    if (std::string(spec) == "none")
        return;
    std::stringstream platforms(spec);
    for (std::string platformSpec; std::getline(platforms, platformSpec, ';');) {
        auto platform = std::make_unique<FakePlatform>();
        platform->dispatch = &layerDispatch;
        // Taken before the platform is added, so the first is 0 + 1 = 1. The device number below
        // is worked out the same way.
        platform->number = int(fakePlatforms.size()) + 1;
        std::stringstream devices(platformSpec);
        for (std::string type; std::getline(devices, type, ',');) {
            // Adds no device but keeps the platform, so the program sees a platform whose device
            // list is empty.
            if (type == "empty")
                continue;
            auto device = std::make_unique<FakeDevice>();
            device->dispatch = &layerDispatch;
            device->platform = platform.get();
            device->number = int(platform->devices.size()) + 1;
            // Any word other than "gpu" and "accelerator" gives a CPU, a misspelt one included.
            device->type = type == "gpu"           ? CL_DEVICE_TYPE_GPU
                           : type == "accelerator" ? CL_DEVICE_TYPE_ACCELERATOR
                                                   : CL_DEVICE_TYPE_CPU;
            // The raw pointer is taken before the move on the next line empties the unique_ptr.
            // The device itself does not move, so the pointer stays good.
            platform->devices.push_back(device.get());
            fakeDevices.push_back(std::move(device));
        }
        fakePlatforms.push_back(std::move(platform));
    }
}

// Finds a handle by comparing addresses and does not read through it, so a real platform's handle
// may be passed too. Null means that the handle is not one of the fakes.
FakePlatform* fakePlatform(cl_platform_id id)
{
    for (auto& p : fakePlatforms)
        if (reinterpret_cast<cl_platform_id>(p.get()) == id)
            return p.get();
    return nullptr;
}

// The same search for devices. Callers take null to mean a real device and pass the handle on
// unchanged.
FakeDevice* fakeDevice(cl_device_id id)
{
    for (auto& d : fakeDevices)
        if (reinterpret_cast<cl_device_id>(d.get()) == id)
            return d.get();
    return nullptr;
}

// Takes the first device of the first real platform. The result is kept once found; while there is
// none, realDevice stays null and the next call looks again.
void findRealDevice()
{
    if (realDevice)
        return;
    cl_uint count = 0;
    next->clGetPlatformIDs(1, &realPlatform, &count);
    if (count > 0)
        next->clGetDeviceIDs(realPlatform, CL_DEVICE_TYPE_ALL, 1, &realDevice, nullptr);
}

// Turns a handle from the program into one the runtime knows. The runtime must not be given a
// fake, which has nothing of its own behind the dispatch pointer.
cl_device_id real(cl_device_id device)
{
    if (!faking || !fakeDevice(device))
        return device;
    findRealDevice();
    return realDevice;
}

// Spaces become '_' because the log separates labels with spaces.
std::string platformName(cl_platform_id platform)
{
    // The initialiser clears the whole array and the query may fill at most 255 bytes, so the text
    // is always ended. When the query writes nothing, the name is empty.
    char name[256] = "";
    next->clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof name - 1, name, nullptr);
    std::string text = name;
    for (char& c : text)
        if (c == ' ')
            c = '_';
    return text;
}

// Asks the device for its platform, then finds its place in that platform's full list. The second
// device of a platform named "My CL" becomes "My_CL.2".
std::string realLabel(cl_device_id device)
{
    cl_platform_id platform = nullptr;
    next->clGetDeviceInfo(device, CL_DEVICE_PLATFORM, sizeof platform, &platform, nullptr);
    cl_uint count = 0;
    next->clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count);
    std::vector<cl_device_id> all(count);
    if (count > 0)
        next->clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, all.data(), nullptr);
    // A device that is not in the list ends at all.size(), so its label has the place after the
    // last: ".3" for a list of two.
    std::size_t place = 0;
    while (place < all.size() && all[place] != device)
        ++place;
    return platformName(platform) + "." + std::to_string(place + 1);
}

// Uses only next and the fake lists, and does not take the mutex, so callers may hold it. Give it
// the program's own handles: after real() two fakes could no longer be told apart.
std::string labels(cl_uint count, const cl_device_id* devices)
{
    std::string text;
    for (cl_uint i = 0; i < count; ++i) {
        const FakeDevice* d = faking ? fakeDevice(devices[i]) : nullptr;
        text += (i ? " " : "") + (d ? d->label() : realLabel(devices[i]));
    }
    return text;
}

// Answers an information query by OpenCL's usual rules, for the values the layer makes up. A null
// param_value asks for the size alone. With 8 bytes to give and room for 4, it reports 8, copies
// nothing and returns CL_INVALID_VALUE.
cl_int answer(const void* value, size_t size, size_t param_value_size, void* param_value,
              size_t* param_value_size_ret)
{
    if (param_value_size_ret)
        *param_value_size_ret = size;
    if (param_value) {
        if (param_value_size < size)
            return CL_INVALID_VALUE;
        std::memcpy(param_value, value, size);
    }
    return CL_SUCCESS;
}

// ---- the intercepted entry points --------------------------------------------------------

cl_int CL_API_CALL getPlatformIDs(cl_uint num_entries, cl_platform_id* platforms,
                                  cl_uint* num_platforms)
{
    FAIL_STATUS("clGetPlatformIDs");
    if (!faking) {
        const cl_int status = next->clGetPlatformIDs(num_entries, platforms, num_platforms);
        // Recorded at the first successful call that fetches handles. A call that asks only for
        // the number has null platforms and is passed over; later calls find the list filled and
        // add nothing.
        if (status == CL_SUCCESS && platforms && realPlatforms.empty()) {
            std::lock_guard<std::mutex> guard(lock);
            // Logs no more than the program received: with 3 platforms and room for 2, the runtime
            // reports 3 but writes 2 handles.
            const cl_uint got =
                num_platforms && *num_platforms < num_entries ? *num_platforms : num_entries;
            for (cl_uint i = 0; i < got; ++i)
                realPlatforms.push_back(platformName(platforms[i]));
        }
        return status;
    }
    // The full number is given even when the caller has room for fewer. With "none" it is 0 and
    // the call still succeeds.
    if (num_platforms)
        *num_platforms = cl_uint(fakePlatforms.size());
    for (cl_uint i = 0; platforms && i < num_entries && i < fakePlatforms.size(); ++i)
        platforms[i] = reinterpret_cast<cl_platform_id>(fakePlatforms[i].get());
    return CL_SUCCESS;
}

cl_int CL_API_CALL getPlatformInfo(cl_platform_id platform, cl_platform_info name, size_t size,
                                   void* value, size_t* size_ret)
{
    FAIL_STATUS("clGetPlatformInfo");
    // A fake answers for its name alone, and other queries go to the real platform. For platform 2
    // the name has 23 characters, so the size given is 24 with the ending zero.
    if (FakePlatform* p = faking ? fakePlatform(platform) : nullptr) {
        if (name == CL_PLATFORM_NAME) {
            const std::string text = "greycam test platform " + std::to_string(p->number);
            return answer(text.c_str(), text.size() + 1, size, value, size_ret);
        }
        findRealDevice();
        platform = realPlatform;
    }
    return next->clGetPlatformInfo(platform, name, size, value, size_ret);
}

cl_int CL_API_CALL getDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint num_entries,
                                cl_device_id* devices, cl_uint* num_devices)
{
    FAIL_STATUS("clGetDeviceIDs");
    FakePlatform* p = faking ? fakePlatform(platform) : nullptr;
    if (!p)
        return next->clGetDeviceIDs(platform, type, num_entries, devices, num_devices);
    std::vector<cl_device_id> found;
    // Types are bits, so a request for GPU and accelerator together finds both.
    // CL_DEVICE_TYPE_DEFAULT matches none of the fakes' bits: the test for an empty list lets it
    // take the platform's first device and no other.
    for (FakeDevice* d : p->devices)
        if ((d->type & type) || type == CL_DEVICE_TYPE_ALL ||
            (type == CL_DEVICE_TYPE_DEFAULT && found.empty()))
            found.push_back(reinterpret_cast<cl_device_id>(d));
    // Set before the return below, so a caller that finds nothing still reads a count of 0.
    if (num_devices)
        *num_devices = cl_uint(found.size());
    if (found.empty())
        return CL_DEVICE_NOT_FOUND;
    for (cl_uint i = 0; devices && i < num_entries && i < found.size(); ++i)
        devices[i] = found[i];
    return CL_SUCCESS;
}

cl_int CL_API_CALL getDeviceInfo(cl_device_id device, cl_device_info name, size_t size, void* value,
                                 size_t* size_ret)
{
    FAIL_STATUS("clGetDeviceInfo");
    // Type and platform must come from the fake, or the program would see the real device's type
    // and a platform it was never given. The rest, the device's name included, comes from the real
    // device.
    if (FakeDevice* d = faking ? fakeDevice(device) : nullptr) {
        if (name == CL_DEVICE_TYPE)
            return answer(&d->type, sizeof d->type, size, value, size_ret);
        if (name == CL_DEVICE_PLATFORM) {
            const cl_platform_id platform = reinterpret_cast<cl_platform_id>(d->platform);
            return answer(&platform, sizeof platform, size, value, size_ret);
        }
    }
    return next->clGetDeviceInfo(real(device), name, size, value, size_ret);
}

// Fake devices have no reference count and last as long as the process, so there is nothing to do
// for them. Device references are not part of the object accounting either.
cl_int CL_API_CALL retainDevice(cl_device_id device)
{
    if (faking && fakeDevice(device))
        return CL_SUCCESS;
    return next->clRetainDevice(device);
}

cl_int CL_API_CALL releaseDevice(cl_device_id device)
{
    if (faking && fakeDevice(device))
        return CL_SUCCESS;
    return next->clReleaseDevice(device);
}

cl_context CL_API_CALL createContext(const cl_context_properties* properties, cl_uint num_devices,
                                     const cl_device_id* devices,
                                     void(CL_CALLBACK* notify)(const char*, const void*, size_t,
                                                               void*),
                                     void* user_data, cl_int* errcode_ret)
{
    FAIL_CREATION("clCreateContext", errcode_ret);
    cl_context context;
    {
        // The labels are taken from the program's own handles, before the fakes are replaced. The
        // block ends the guard early, because track() below takes the same mutex. An entry stays
        // even when the runtime then refuses the context.
        std::lock_guard<std::mutex> guard(lock);
        contextDevices.push_back(labels(num_devices, devices));
    }
    // The first device decides for the whole list. All fakes stand for the one real device, so a
    // context for 1.1 and 1.2 is created with a single device.
    if (faking && num_devices > 0 && fakeDevice(devices[0])) {
        findRealDevice();
        context = next->clCreateContext(properties, 1, &realDevice, notify, user_data, errcode_ret);
    } else {
        context =
            next->clCreateContext(properties, num_devices, devices, notify, user_data, errcode_ret);
    }
    track("context", context);
    return context;
}

cl_command_queue CL_API_CALL createCommandQueue(cl_context context, cl_device_id device,
                                                cl_command_queue_properties properties,
                                                cl_int* errcode_ret)
{
    FAIL_CREATION("clCreateCommandQueue", errcode_ret);
    {
        std::lock_guard<std::mutex> guard(lock);
        // Logs the device the program chose, such as "1.2", although the queue is then created on
        // the real device.
        queueDevices.push_back(labels(1, &device));
    }
    cl_command_queue queue =
        next->clCreateCommandQueue(context, real(device), properties, errcode_ret);
    track("queue", queue);
    return queue;
}

cl_program CL_API_CALL createProgramWithSource(cl_context context, cl_uint count,
                                               const char** strings, const size_t* lengths,
                                               cl_int* errcode_ret)
{
    FAIL_CREATION("clCreateProgramWithSource", errcode_ret);
    cl_program program =
        next->clCreateProgramWithSource(context, count, strings, lengths, errcode_ret);
    track("program", program);
    return program;
}

// The devices of program whose build succeeded.
void recordBuiltFor(cl_program program)
{
    cl_uint count = 0;
    next->clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof count, &count, nullptr);
    std::vector<cl_device_id> devices(count);
    if (count > 0)
        next->clGetProgramInfo(program, CL_PROGRAM_DEVICES, count * sizeof(cl_device_id),
                               devices.data(), nullptr);
    std::string text;
    for (cl_device_id device : devices) {
        cl_build_status built = CL_BUILD_NONE;
        next->clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_STATUS, sizeof built, &built,
                                    nullptr);
        if (built == CL_BUILD_SUCCESS)
            text += (text.empty() ? "" : " ") + labels(1, &device);
    }
    std::lock_guard<std::mutex> guard(lock);
    // One entry per build that reached the runtime, "none" included, so the entries keep the order
    // of the builds.
    builtFor.push_back(text.empty() ? "none" : text);
}

cl_int CL_API_CALL buildProgram(cl_program program, cl_uint num_devices,
                                const cl_device_id* devices, const char* options,
                                void(CL_CALLBACK* notify)(cl_program, void*), void* user_data)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Recorded before the fault check, so a build made to fail still leaves its options in the
        // log, but no "built for" entry. The quotes keep an empty option string apart from null.
        buildOptions.push_back(options ? "\"" + std::string(options) + "\"" : "null");
    }
    FAIL_STATUS("clBuildProgram");
    // A copy, since the program's list is const. With null devices and a count of 0 it is empty,
    // and null is passed on below, which asks for all devices of the program.
    std::vector<cl_device_id> mapped(devices, devices + num_devices);
    for (auto& d : mapped)
        d = real(d);
    // Without this, a build for 1.1 and 1.2 would name the real device twice.
    if (faking && num_devices > 1)
        mapped.resize(1); // every fake device is the one real device
    const cl_int status =
        next->clBuildProgram(program, cl_uint(mapped.size()), devices ? mapped.data() : nullptr,
                             options, notify, user_data);
    // With fakes, the program object knows only the real device, so its list could not say which
    // fake a build was for.
    if (!faking)
        recordBuiltFor(program);
    return status;
}

cl_int CL_API_CALL getProgramBuildInfo(cl_program program, cl_device_id device,
                                       cl_program_build_info name, size_t size, void* value,
                                       size_t* size_ret)
{
    FAIL_STATUS("clGetProgramBuildInfo");
    // Shows whose log the program asked for. Each call counts: a program that first asks for the
    // size and then for the text leaves two entries.
    if (faking && name == CL_PROGRAM_BUILD_LOG && fakeDevice(device)) {
        std::lock_guard<std::mutex> guard(lock);
        buildLogDevices.push_back(labels(1, &device));
    }
    return next->clGetProgramBuildInfo(program, real(device), name, size, value, size_ret);
}

cl_kernel CL_API_CALL createKernel(cl_program program, const char* kernel_name, cl_int* errcode_ret)
{
    FAIL_CREATION("clCreateKernel", errcode_ret);
    cl_kernel kernel = next->clCreateKernel(program, kernel_name, errcode_ret);
    track("kernel", kernel);
    return kernel;
}

cl_int CL_API_CALL setKernelArg(cl_kernel kernel, cl_uint index, size_t size, const void* value)
{
    FAIL_STATUS("clSetKernelArg");
    return next->clSetKernelArg(kernel, index, size, value);
}

cl_mem CL_API_CALL createBuffer(cl_context context, cl_mem_flags flags, size_t size, void* host_ptr,
                                cl_int* errcode_ret)
{
    FAIL_CREATION("clCreateBuffer", errcode_ret);
    cl_mem buffer = next->clCreateBuffer(context, flags, size, host_ptr, errcode_ret);
    track("mem", buffer);
    return buffer;
}

cl_int CL_API_CALL enqueueWriteBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking,
                                      size_t offset, size_t size, const void* ptr, cl_uint waits,
                                      const cl_event* wait_list, cl_event* event)
{
    FAIL_STATUS("clEnqueueWriteBuffer");
    return next->clEnqueueWriteBuffer(queue, buffer, blocking, offset, size, ptr, waits, wait_list,
                                      event);
}

cl_int CL_API_CALL enqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint dims,
                                        const size_t* offset, const size_t* global,
                                        const size_t* local, cl_uint waits,
                                        const cl_event* wait_list, cl_event* event)
{
    FAIL_STATUS("clEnqueueNDRangeKernel");
    return next->clEnqueueNDRangeKernel(queue, kernel, dims, offset, global, local, waits,
                                        wait_list, event);
}

// The frame loop's passes so far, for a test that waits for them while the program runs: the
// count of clFinish calls, written over the file GREYCAM_LAYER_PASSES names at each call.
void writePasses()
{
    // Static, so the environment is read at the first call and a later change of the variable has
    // no effect.
    static const char* path = std::getenv("GREYCAM_LAYER_PASSES");
    if (!path)
        return;
    long passes = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The count includes the current call, since FAIL_STATUS in finish() has already added it:
        // after the first pass the file holds 1.
        passes = callCounts["clFinish"];
    }
    // Opened and closed at each pass, so the number has left the stream's buffer by the time
    // finish() returns. A file that cannot be opened is passed over, and the program's result does
    // not change.
    if (FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "%ld\n", passes);
        std::fclose(out);
    }
}

cl_int CL_API_CALL finish(cl_command_queue queue)
{
    FAIL_STATUS("clFinish");
    const cl_int status = next->clFinish(queue);
    // After the runtime's clFinish, so a waiting test sees the number only when that pass's
    // commands are done. A call made to fail has already returned: it is counted but does not
    // rewrite the file.
    writePasses();
    return status;
}

cl_int CL_API_CALL enqueueReadBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking,
                                     size_t offset, size_t size, void* ptr, cl_uint waits,
                                     const cl_event* wait_list, cl_event* event)
{
    FAIL_STATUS("clEnqueueReadBuffer");
    return next->clEnqueueReadBuffer(queue, buffer, blocking, offset, size, ptr, waits, wait_list,
                                     event);
}

// Retain and release of the counted kinds.
#define COUNTED_KIND(Kind, type, kind)                                                             \
    cl_int CL_API_CALL retain##Kind(type object)                                                   \
    {                                                                                              \
        const cl_int status = next->clRetain##Kind(object);                                        \
        if (status == CL_SUCCESS)                                                                  \
            retained(object);                                                                      \
        return status;                                                                             \
    }                                                                                              \
    cl_int CL_API_CALL release##Kind(type object)                                                  \
    {                                                                                              \
        /* A release the application does not own is logged, and kept from the runtime. */         \
        if (!released(kind, object))                                                               \
            return CL_INVALID_VALUE;                                                               \
        return next->clRelease##Kind(object);                                                      \
    }

// Each line makes a retain and a release function that clInitLayer puts in the table. A retain is
// counted after the runtime accepts it, a release before the runtime sees it. The text names the
// kind in an over-release and should match the one given to track().
COUNTED_KIND(Context, cl_context, "context")
COUNTED_KIND(CommandQueue, cl_command_queue, "queue")
COUNTED_KIND(Program, cl_program, "program")
COUNTED_KIND(Kernel, cl_kernel, "kernel")
COUNTED_KIND(MemObject, cl_mem, "mem")

HeapFreeReport& report = *new HeapFreeReport;

// Registered when the layer starts, so it runs after the program's static objects are gone.
void writeLog()
{
    // Read at exit, unlike the fault and topology settings. Without a path nothing is written,
    // though the records were kept all the same.
    const char* path = std::getenv("GREYCAM_LAYER_LOG");
    if (!path || !next)
        return;
    std::lock_guard<std::mutex> guard(lock);
    report.line("platforms", realPlatforms);
    report.line("context devices", contextDevices);
    report.line("queue devices", queueDevices);
    report.line("build log devices", buildLogDevices);
    report.line("build options", buildOptions);
    report.line("built for", builtFor);
    report.line("created", created);
    report.line("final releases", finalReleases);
    report.add("unreleased: ");
    // The map is ordered by address, so leftover objects do not appear in order of creation; the
    // number in the name gives that. A buffer still held twice reads "mem#3(2)".
    for (const auto& [handle, tracked] : live) {
        if (handle != live.begin()->first)
            report.add(" ");
        report.add(tracked.name);
        report.add("(");
        report.add(tracked.references);
        report.add(")");
    }
    report.add("\n");
    report.line("over-released", overReleases);
    report.add("calls: ");
    // In alphabetical order of the entry points. Functions that do not go through injected(), such
    // as the retains and releases, are not listed.
    for (const auto& [entry, count] : callCounts) {
        if (entry != callCounts.begin()->first)
            report.add(" ");
        report.add(entry);
        report.add("=");
        report.add(count);
    }
    report.add("\n");
    report.writeTo(path);
}

} // namespace

extern "C" {

CL_API_ENTRY long greycamLayerLiveObjects()
{
    std::lock_guard<std::mutex> guard(lock);
    return long(live.size());
}

// Sums the counts, so a leaked retain shows here even when the number of objects is right: a
// kernel held once and a buffer held twice are 2 objects and 3 references.
CL_API_ENTRY long greycamLayerLiveReferences()
{
    std::lock_guard<std::mutex> guard(lock);
    long references = 0;
    for (const auto& entry : live)
        references += entry.second.references;
    return references;
}

CL_API_ENTRY cl_int CL_API_CALL clGetLayerInfo(cl_layer_info param_name, size_t param_value_size,
                                               void* param_value, size_t* param_value_size_ret)
{
    // The version is the one property this layer answers for; answer() handles the size query and
    // a buffer that is too small.
    if (param_name != CL_LAYER_API_VERSION)
        return CL_INVALID_VALUE;
    const cl_layer_api_version version = CL_LAYER_API_VERSION_100;
    return answer(&version, sizeof version, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clInitLayer(cl_uint num_entries,
                                            const cl_icd_dispatch* target_dispatch,
                                            cl_uint* num_entries_ret,
                                            const cl_icd_dispatch** layer_dispatch_ret)
{
    // The table is taken as a plain row of pointers, so its size in pointers is the number of its
    // entries.
    const cl_uint entries = sizeof(cl_icd_dispatch) / sizeof(void*);
    // A shorter table is refused because the copy below reads a whole cl_icd_dispatch and would
    // run past its end.
    if (!target_dispatch || !layer_dispatch_ret || !num_entries_ret || num_entries < entries)
        return CL_INVALID_VALUE;
    next = target_dispatch;
    // Copied whole before the replacements, so an entry point not named below goes straight to the
    // runtime. The same copy after them would undo them. A new wrapper takes effect only once it
    // is assigned here.
    layerDispatch = *target_dispatch;
    layerDispatch.clGetPlatformIDs = getPlatformIDs;
    layerDispatch.clGetPlatformInfo = getPlatformInfo;
    layerDispatch.clGetDeviceIDs = getDeviceIDs;
    layerDispatch.clGetDeviceInfo = getDeviceInfo;
    layerDispatch.clRetainDevice = retainDevice;
    layerDispatch.clReleaseDevice = releaseDevice;
    layerDispatch.clCreateContext = createContext;
    layerDispatch.clCreateCommandQueue = createCommandQueue;
    layerDispatch.clCreateProgramWithSource = createProgramWithSource;
    layerDispatch.clBuildProgram = buildProgram;
    layerDispatch.clGetProgramBuildInfo = getProgramBuildInfo;
    layerDispatch.clCreateKernel = createKernel;
    layerDispatch.clSetKernelArg = setKernelArg;
    layerDispatch.clCreateBuffer = createBuffer;
    layerDispatch.clEnqueueWriteBuffer = enqueueWriteBuffer;
    layerDispatch.clEnqueueNDRangeKernel = enqueueNDRangeKernel;
    layerDispatch.clFinish = finish;
    layerDispatch.clEnqueueReadBuffer = enqueueReadBuffer;
    layerDispatch.clRetainContext = retainContext;
    layerDispatch.clReleaseContext = releaseContext;
    layerDispatch.clRetainCommandQueue = retainCommandQueue;
    layerDispatch.clReleaseCommandQueue = releaseCommandQueue;
    layerDispatch.clRetainProgram = retainProgram;
    layerDispatch.clReleaseProgram = releaseProgram;
    layerDispatch.clRetainKernel = retainKernel;
    layerDispatch.clReleaseKernel = releaseKernel;
    layerDispatch.clRetainMemObject = retainMemObject;
    layerDispatch.clReleaseMemObject = releaseMemObject;
    readFaults();
    readTopology();
    // Room for the releases at exit, so that recording them takes nothing from the heap.
    finalReleases.reserve(1 << 12);
    // Room for 256 entries here and 4096 above; beyond that the vectors would have to grow during
    // exit.
    overReleases.reserve(1 << 8);
    // Functions given to atexit run in reverse order, so static objects whose construction ends
    // after this point are destroyed before the log is written, and their releases are in it.
    std::atexit(writeLog);
    *layer_dispatch_ret = &layerDispatch;
    *num_entries_ret = entries;
    return CL_SUCCESS;
}

} // extern "C"
