// Loads the built module once per test program through the host kit, and
// gives each test a fresh host context that the module has been handed
// through mcn_main.  The context is the active one for the whole test, so
// the errors the module raises are recorded in it.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "hostkit/host_context.h"
#include "hostkit/load_error.h"
#include "hostkit/loaded_module.h"

#ifndef TOVAN_MODULE_PATH
#error "TOVAN_MODULE_PATH must name the built module"
#endif

class ModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        loading_context_ = new hostkit::HostContext;
        try {
            module_ = new hostkit::LoadedModule(TOVAN_MODULE_PATH, *loading_context_);
        } catch (const hostkit::LoadError& error) {
            load_error_ = error.what();
        }
    }
    static void TearDownTestSuite()
    {
        delete module_;
        module_ = nullptr;
        delete loading_context_;
        loading_context_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(nullptr, module_) << load_error_;
        info_ = module_->main_entry()(host_.record(), 0);
        ASSERT_NE(nullptr, info_);
    }

    mcn_handler_fn handler() const { return info_->module_list[0]->handler; }

    // The callbacks, as a host finds them: through a block of the handler.
    mcn_callback callback(int index)
    {
        mcn_block* block = handler()(MCN_QUERY_CALLBACKS);
        return block == nullptr ? nullptr : reinterpret_cast<mcn_callback>(block[1 + index]);
    }

    static hostkit::HostContext* loading_context_;
    static hostkit::LoadedModule* module_;
    static std::string load_error_;
    hostkit::HostContext host_;
    hostkit::HostContext::Active active_host_{host_};
    const mcn_image_info_record* info_ = nullptr;
};

inline hostkit::HostContext* ModuleTest::loading_context_ = nullptr;
inline hostkit::LoadedModule* ModuleTest::module_ = nullptr;
inline std::string ModuleTest::load_error_;

// With the two callbacks in hand, LOGBETA first.
class CallbackTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        logbeta_ = callback(0);
        beta_ = callback(1);
        ASSERT_NE(nullptr, logbeta_);
        ASSERT_NE(nullptr, beta_);
    }

    mcn_callback logbeta_ = nullptr;
    mcn_callback beta_ = nullptr;
};
