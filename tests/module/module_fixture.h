// Loads the built module once per test program, and gives each test a
// fresh recording host that the module has been handed through mcn_main.
#pragma once

#include <gtest/gtest.h>

#include "support/recording_host.h"

#ifndef TOVAN_MODULE_PATH
#error "TOVAN_MODULE_PATH must name the built module"
#endif

class ModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module_ = new LoadedModule(TOVAN_MODULE_PATH); }
    static void TearDownTestSuite()
    {
        delete module_;
        module_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(nullptr, module_->main_entry()) << module_->error();
        info_ = module_->main_entry()(host_.context(), 0);
        ASSERT_NE(nullptr, info_);
    }

    mcn_handler_fn handler() const { return info_->module_list[0]->handler; }

    // The callbacks, as a host finds them: through a block of the handler.
    mcn_callback callback(int index)
    {
        mcn_block* block = handler()(MCN_QUERY_CALLBACKS);
        return block == nullptr ? nullptr : reinterpret_cast<mcn_callback>(block[1 + index]);
    }

    static LoadedModule* module_;
    RecordingHost host_;
    const mcn_image_info_record* info_ = nullptr;
};

inline LoadedModule* ModuleTest::module_ = nullptr;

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
