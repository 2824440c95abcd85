// The host kit's names as the program uses them: tovanhost is a host
// made of the kit (hostkit/), in a namespace of its own.
#pragma once

#include "hostkit/fp_flags.h"
#include "hostkit/fp_setting.h"
#include "hostkit/host_context.h"
#include "hostkit/load_error.h"
#include "hostkit/loaded_module.h"
#include "hostkit/names.h"

namespace tovanhost {

using hostkit::CallAnswer;
using hostkit::FpSetting;
using hostkit::HostContext;
using hostkit::LoadedModule;
using hostkit::LoadError;
using hostkit::ModuleFunction;
using hostkit::ModuleInfo;
using hostkit::Probe;
using hostkit::RaisedError;
using hostkit::Rounding;
using hostkit::ScopedFpSetting;
using hostkit::describe_mxcsr;
using hostkit::describe_x87_control_word;
using hostkit::kExceptionFlags;
using hostkit::kUnderflowFlag;
using hostkit::mxcsr;
using hostkit::parse_precision;
using hostkit::parse_rounding;
using hostkit::same_name;
using hostkit::x87_control_word;

}  // namespace tovanhost
