/*
 * Builds a host context whose tables, flags, constants and allocator all live inside the
 * RecordingHost, then makes that host current so the context-free error routine can record into
 * it. Allocations are logged, served from malloc and freed with the host. LoadedModule opens a
 * library, looks up mcn_main and keeps an error text when either step fails.
 */
#include "support/recording_host.h"

#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The error routine has no context argument: it reports to the host that
// is current, which a test sets by constructing it.
RecordingHost* current_host = nullptr;

}  // namespace

RecordingHost::RecordingHost()
{
    // Zeroing leaves every service group and routine null except the one error routine filled in
    // below.
    memset(service_flags, 0, sizeof service_flags);
    memset(&host_, 0, sizeof host_);
    memset(&constants_, 0, sizeof constants_);
    memset(group_30_, 0, sizeof group_30_);
    memset(service_table_, 0, sizeof service_table_);
    allocator_.record.mcn_alloc = &RecordingHost::allocate;
    allocator_.owner = this;
    group_30_[MCN_SERVICE_RAISE_ERROR] = reinterpret_cast<mcn_service_fn>(&RecordingHost::raise_error);
    service_table_[MCN_SERVICE_GROUP_ERRORS] = group_30_;
    host_.service_table = service_table_;
    host_.service_flags = service_flags;
    host_.constants = &constants_;
    host_.allocator = &allocator_.record;
    // A newer host replaces an older one as current, so the destructor clears current_host only if
    // it still points here.
    current_host = this;
}

RecordingHost::~RecordingHost()
{
    for (void* block : blocks_)
        free(block);
    if (current_host == this)
        current_host = nullptr;
}

void* MCN_CDECL RecordingHost::allocate(mcn_allocator* self, uint32_t size, uint32_t flags)
{
    // self is the address of allocator_.record, the first member of AllocatorRecord, so this cast
    // recovers the owner.
    RecordingHost* host = reinterpret_cast<AllocatorRecord*>(self)->owner;
    host->allocations.push_back({self, size, flags});
    // The request is recorded before the failure check, so refused allocations also appear in
    // allocations.
    if (host->fail_allocations_)
        return nullptr;
    // Filled with a pattern, so a word the module leaves unwritten shows.
    void* block = malloc(size);
    memset(block, 0xA5, size);
    host->blocks_.push_back(block);
    return block;
}

int32_t MCN_CDECL RecordingHost::raise_error(int32_t code, int32_t word)
{
    // With no current host the error is dropped and 0 is still returned.
    if (current_host != nullptr)
        current_host->raised_errors.push_back({code, word});
    return 0;
}

LoadedModule::LoadedModule(const std::string& path)
{
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    handle_ = reinterpret_cast<void*>(module);
    if (module != nullptr)
        main_ = reinterpret_cast<mcn_main_fn>(reinterpret_cast<void*>(GetProcAddress(module, "mcn_main")));
    else
        error_ = "LoadLibrary failed for " + path;
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr)
        main_ = reinterpret_cast<mcn_main_fn>(dlsym(handle_, "mcn_main"));
    else
        error_ = dlerror();
#endif
    // A library that opens without mcn_main keeps its handle, which the destructor closes.
    if (handle_ != nullptr && main_ == nullptr)
        error_ = "no mcn_main in " + path;
}

LoadedModule::~LoadedModule()
{
#if defined(_WIN32)
    if (handle_ != nullptr)
        FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    if (handle_ != nullptr)
        dlclose(handle_);
#endif
}
