// The functions the module provides, one line each: the record the host
// reads and the callback that evaluates it.  The handler's two blocks, the
// function table and the callback list, are both made from this table, in
// its order, and the count in both is its size.
#pragma once

#include <stddef.h>

#include <array>
#include <utility>

#include "functions/callbacks.h"
#include "host/mcn_abi.h"

struct module_function {
    mcn_function_record record;
    mcn_callback callback;
};

// The last three words of each record are the host's: 0x42, 0, 9.
inline constexpr module_function module_functions[] = {
    {{"LOGBETA", 2, 2, {0x42, 0, 9}}, logbeta_call},
    {{"BETA", 2, 2, {0x42, 0, 9}}, beta_call},
};

inline constexpr size_t module_function_count = sizeof module_functions / sizeof module_functions[0];

// The records alone, back to back, as the host reads the function table.
using module_function_records = std::array<mcn_function_record, module_function_count>;

template <size_t... I>
constexpr module_function_records records_of_module_functions(std::index_sequence<I...>)
{
    return {{module_functions[I].record...}};
}
