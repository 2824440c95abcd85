/*
 * Takes on a module by opening its library, finding mcn_main, calling it with the context's host
 * record, and walking the returned image record to a module record whose handler supplies two
 * blocks: a counted table of function records and a counted list of callbacks. Every failed check
 * throws LoadError through refuse, so a constructed LoadedModule holds only functions that passed
 * every check. Each call into module code (mcn_main, the handler, a callback) is made under a
 * HostContext::Active, so service routines record into this object's context. Blocks the handler
 * returns go back to the context's allocator when read_functions ends, normally or by a throw.
 */
#include "hostkit/loaded_module.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <stdexcept>

#include "hostkit/load_error.h"
#include "hostkit/names.h"

namespace hostkit {

namespace {

// More than any module needs; a larger count means a broken block.
constexpr mcn_word kMaxFunctions = 1024;
constexpr size_t kMaxCopyrightLength = 4096;

// A fixed-size text field: up to its first zero byte, never beyond it.
template <size_t N>
std::string text_of(const char (&field)[N])
{
    // strnlen stops at N, so a field with no zero byte gives all N bytes and nothing past the
    // field is read.
    return std::string(field, strnlen(field, N));
}

std::string hex32(uint32_t value)
{
    char text[16];
    // Eight hex digits, zero-padded: 1 gives "0x00000001", ten characters plus the terminator,
    // within the 16 bytes.
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// A block the module obtained from the host's allocator: the host's to free.
struct BlockRelease {
    RecordingAllocator* allocator;
    // Releasing through the allocator that granted the block keeps its recorded calls paired with
    // their releases.
    void operator()(mcn_block* block) const { allocator->release(block); }
};
using HostBlock = std::unique_ptr<mcn_block, BlockRelease>;

}  // namespace

LoadedModule::LoadedModule(const std::string& path, HostContext& context, Probe probe)
    : library_(path, probe), context_(context)
{
    // The library is opened by library_'s constructor before this runs, so a file that cannot be
    // opened never reaches the symbol lookup.
    void* entry = library_.symbol("mcn_main");
#ifdef _WIN32
    if (entry == nullptr)  // a cdecl name as some linkers export it
        entry = library_.symbol("_mcn_main");
#endif
    if (entry == nullptr)
        refuse("it exports no mcn_main");
    main_entry_ = reinterpret_cast<mcn_main_fn>(entry);

    const mcn_image_info_record* image;
    {
        // Active is scoped to the mcn_main call alone; when the block closes, the context that was
        // active before is restored.
        HostContext::Active active(context_);
        image = main_entry_(context_.record(), 0);
    }
    // follow_to_module refuses before any image field is read, so the text reads below run only on
    // a record whose marker and magic matched.
    const mcn_module_record& module = follow_to_module(image);

    info_.version = text_of(image->version_text);
    info_.release = text_of(image->release_text);
    info_.build_date = text_of(image->build_date);
    if (image->copyright != nullptr)
        info_.copyright = std::string(image->copyright, strnlen(image->copyright, kMaxCopyrightLength));
    info_.module_name = text_of(module.name);

    read_functions(module.handler);
}

void LoadedModule::refuse(const std::string& reason) const
{
    throw LoadError("'" + library_.path() + "' is not a function module: " + reason);
}

const mcn_module_record& LoadedModule::follow_to_module(const mcn_image_info_record* image) const
{
    if (image == nullptr)
        refuse("mcn_main returned no image information record");
    // The marker is followed by two zero bytes, which fill its 24.
    static const char marker[sizeof image->marker] = MCN_IMAGE_MARKER;
    // Compares the whole field, so the zero bytes after the marker text must match as well.
    if (memcmp(image->marker, marker, sizeof marker) != 0)
        refuse("its image information record does not start with \"" MCN_IMAGE_MARKER "\"");
    if (image->magic != MCN_IMAGE_MAGIC)
        refuse("its image information record has magic " + hex32(image->magic) + ", not " + hex32(MCN_IMAGE_MAGIC));
    if (image->module_list == nullptr)
        refuse("its image information record has no module list");
    // Only the first entry of the module list is used; any further entries are not looked at.
    const mcn_module_record* module = image->module_list[0];
    if (module == nullptr)
        refuse("its module list is empty");
    if (module->handler == nullptr)
        refuse("its module record has no handler");
    return *module;
}

void LoadedModule::read_functions(mcn_handler_fn handler)
{
    // Both blocks are held by HostBlock, so a refuse thrown anywhere below still hands them back
    // to the allocator.
    const HostBlock table_block(query(handler, MCN_QUERY_FUNCTIONS, "function table"),
                                BlockRelease{&context_.allocator()});
    // Word 0 of the block is the function count and word 1 the address of the record table.
    const mcn_word count = table_block.get()[0];
    const auto* records = reinterpret_cast<const mcn_function_record*>(table_block.get()[1]);
    // Zero and counts above 1024 are refused before any record is touched, which bounds the loop
    // below.
    if (count == 0 || count > kMaxFunctions)
        refuse("its function table counts " + std::to_string(count) + " functions");
    if (records == nullptr)
        refuse("its function table block holds no table address");

    const HostBlock callback_block(query(handler, MCN_QUERY_CALLBACKS, "callbacks"),
                                   BlockRelease{&context_.allocator()});
    // The callback block must give the same count in word 0; callback i then sits at word i + 1.
    if (callback_block.get()[0] != count)
        refuse("it lists " + std::to_string(count) + " functions but " + std::to_string(callback_block.get()[0]) +
               " callbacks");

    for (mcn_word i = 0; i < count; ++i) {
        const mcn_function_record& record = records[i];
        const std::string where = "function record " + std::to_string(i + 1);
        const size_t length = strnlen(record.name, sizeof record.name);
        // A length equal to the field size means no zero byte inside the field, so the name has no
        // end.
        if (length == 0 || length == sizeof record.name)
            refuse(where + " has an empty or unterminated name");
        if (record.min_args > record.max_args)
            refuse(where + " takes at least " + std::to_string(record.min_args) + " but at most " +
                   std::to_string(record.max_args) + " arguments");
        // A function may take no more arguments than a call holds, so every call within its
        // record's range fits.
        if (record.max_args > kCallArgSlots)
            refuse(where + " takes up to " + std::to_string(record.max_args) + " arguments; a call holds " +
                   std::to_string(kCallArgSlots));
        const auto callback = reinterpret_cast<mcn_callback>(callback_block.get()[i + 1]);
        if (callback == nullptr)
            refuse(where + " has no callback");
        functions_.push_back({std::string(record.name, length), record.min_args, record.max_args, callback});
    }
}

mcn_block* LoadedModule::query(mcn_handler_fn handler, int32_t kind, const char* what) const
{
    // Sizes before the query, so only errors and allocations made during this handler call are
    // reported.
    const size_t errors_before = context_.raised_errors().size();
    const size_t allocations_before = context_.allocator().calls().size();
    mcn_block* block;
    {
        HostContext::Active active(context_);
        block = handler(kind);
    }
    if (block == nullptr) {
        std::string reason = "its handler returned no " + std::string(what) + " (query " + std::to_string(kind) + ")";
        const auto& errors = context_.raised_errors();
        for (size_t i = errors_before; i < errors.size(); ++i)
            reason += "; it raised host error " + std::to_string(errors[i].code) + " (word " +
                      std::to_string(errors[i].word) + ")";
        // When this host refused the memory, the fault is the host's, not
        // the file's: say so rather than call the file no module.
        const auto& allocations = context_.allocator().calls();
        // The first refused allocation gives a LoadError worded as the host's failure ("cannot
        // take on") instead of refuse's "is not a function module".
        for (size_t i = allocations_before; i < allocations.size(); ++i)
            if (!allocations[i].granted)
                throw LoadError("cannot take on '" + library_.path() + "': the host's allocator refused the module " +
                                std::to_string(allocations[i].size) + " bytes, so " + reason);
        refuse(reason);
    }
    return block;
}

const ModuleFunction* LoadedModule::find(std::string_view name) const
{
    // First match wins, so when two records differ only in ASCII case, the earlier one is found.
    for (const ModuleFunction& function : functions_)
        if (same_name(function.name, name))
            return &function;
    return nullptr;
}

std::string LoadedModule::argument_count_problem(const ModuleFunction& function, size_t count)
{
    // For min 2, max 2 and count 3: "LOGBETA takes 2 arguments, not 3"; for min 1, max 3 and count
    // 0: "... takes 1 to 3 arguments, not 0".
    if (count >= function.min_args && count <= function.max_args)
        return {};
    return function.name + " takes " + std::to_string(function.min_args) +
           (function.min_args == function.max_args ? "" : " to " + std::to_string(function.max_args)) +
           " arguments, not " + std::to_string(count);
}

CallAnswer LoadedModule::call(const ModuleFunction& function, const double* args, size_t count) const
{
    // The count is checked before the context becomes active, so a refused call never reaches
    // module code.
    const std::string problem = argument_count_problem(function, count);
    if (!problem.empty())
        throw std::invalid_argument(problem);
    // active lives until the return, covering the whole of host_call.
    const HostContext::Active active(context_);
    return host_call(function.callback, args, count);
}

CallAnswer LoadedModule::call(const ModuleFunction& function, const std::vector<double>& args) const
{
    return call(function, args.data(), args.size());
}

}  // namespace hostkit
