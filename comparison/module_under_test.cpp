/*
 * Loads a module file and takes its LOGBETA and BETA callbacks by name; a missing name throws a
 * runtime_error naming the file.
 */
#include "comparison/module_under_test.h"

#include <stdexcept>

namespace comparison {

namespace {

mcn_callback callback_named(const hostkit::LoadedModule& module, const char* name)
{
    const hostkit::ModuleFunction* f = module.find(name);
    if (f == nullptr)
        throw std::runtime_error("'" + module.path() + "' has no function " + name);
    return f->callback;
}

}  // namespace

// Members initialise in declaration order: context_ exists before the module is loaded with it,
// and module_ before either lookup dereferences it.
ModuleUnderTest::ModuleUnderTest(const std::string& path)
    : module_(std::make_unique<hostkit::LoadedModule>(path, context_)),
      logbeta_(callback_named(*module_, "LOGBETA")),
      beta_(callback_named(*module_, "BETA"))
{
}

}  // namespace comparison
