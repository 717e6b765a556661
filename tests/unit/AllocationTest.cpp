// apply allocates nothing on the heap once the buffers for a frame size exist. Every operator
// new, malloc, calloc, realloc and aligned allocation on the calling thread is counted while
// apply runs; only the OpenCL runtime's own allocations for the commands it is handed are left
// out (the runtime is below greycam, and each command is its own to manage).
#include "FilterProbe.hpp"
#include "GreyReference.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<bool> counting{false};
pthread_t countedThread;
thread_local bool insideAllocator = false;

struct AllocatorScope
{
    AllocatorScope() { insideAllocator = true; }
    ~AllocatorScope() { insideAllocator = false; }
};

// The library a code address belongs to (dladdr allocates nothing).
const char* libraryOf(void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return "?";
    return info.dli_fname;
}

bool inOpenCLRuntime(const char* library)
{
    for (const char* runtime : {"libOpenCL.so", "libpocl", "/pocl/", "greycam_test_layer"})
        if (std::strstr(library, runtime) != nullptr)
            return true;
    return false;
}

// Callers of the allocations that count, kept without allocating.
std::array<void*, 256> callers;
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> runtimeAllocations{0};

void note(void* caller)
{
    if (!counting || insideAllocator || !pthread_equal(pthread_self(), countedThread))
        return;
    const AllocatorScope scope;
    if (inOpenCLRuntime(libraryOf(caller))) {
        ++runtimeAllocations;
        return;
    }
    const std::size_t n = allocations++;
    if (n < callers.size())
        callers[n] = caller;
}

} // namespace

extern "C" {
void* malloc(std::size_t size)
{
    note(__builtin_return_address(0));
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    note(__builtin_return_address(0));
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size)
{
    note(__builtin_return_address(0));
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    note(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    note(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** pointer, std::size_t alignment, std::size_t size)
{
    note(__builtin_return_address(0));
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *pointer = p;
    return 0;
}
void free(void* pointer)
{
    __libc_free(pointer);
}
}

void* operator new(std::size_t size)
{
    note(__builtin_return_address(0));
    const AllocatorScope scope; // the malloc below is this allocation, not another
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

TEST(Allocation, ApplyAllocatesNothingAfterTheFirstCallOfASize)
{
    FilterProbe filter;
    const cv::Mat frame = randomFrame(1280, 720, 9);
    cv::Mat grey(720, 1280, CV_8UC1);
    filter.apply(frame.data, grey.data, 1280, 720);

    countedThread = pthread_self();
    counting = true;
    for (int i = 0; i < 100; ++i)
        filter.apply(frame.data, grey.data, 1280, 720);
    filter.apply(frame.data, grey.data, 640, 480); // fewer pixels: the same buffers
    counting = false;

    std::map<std::string, int> byLibrary;
    const std::size_t seen = std::min(allocations.load(), callers.size());
    for (std::size_t i = 0; i < seen; ++i)
        ++byLibrary[libraryOf(callers[i])];
    std::string where;
    for (const auto& [library, count] : byLibrary)
        where += library + " x" + std::to_string(count) + "; ";
    EXPECT_EQ(allocations.load(), 0u)
        << "heap allocations inside apply, by calling library: " << where
        << "(the OpenCL runtime's own: " << runtimeAllocations.load() << ")";
}

} // namespace
