/*
 * Builds the service table each host context hands to a module: a [group][routine] grid of
 * function pointers. A shared grid is built once, with a recording stub in every slot and
 * raise_error in the errors slot, and each ServiceTable copies it. The constructor then points
 * groups_ at the rows of that copy, which is the pointer-to-pointer view record() returns.
 * replace() changes a slot in this copy alone.
 */
#include "hostkit/service_table.h"

#include <stddef.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "hostkit/host_context.h"

namespace hostkit {

namespace {

// Passes the code and word to the active context, if there is one, and returns 0 either way.
int32_t MCN_CDECL raise_error(int32_t code, int32_t word) noexcept
{
    if (HostContext* context = HostContext::active())
        context->record_raised_error(code, word);
    return 0;
}

// One distinct routine per slot, so the record says which slot was used.
template <int Group, int Routine>
int32_t MCN_CDECL unprovided(int32_t, int32_t) noexcept
{
    if (HostContext* context = HostContext::active())
        context->record_unprovided_service(Group, Routine);
    return 0;
}

using Routines = std::array<mcn_service_fn, kServiceRoutines>;
using Groups = std::array<Routines, kServiceGroups>;

template <int Group, size_t... Routine>
Routines group_routines(std::index_sequence<Routine...>)
{
    // Expands to one pointer per index from 0 to kServiceRoutines-1, each a separate template
    // instance, so every slot's stub knows its own coordinates.
    return {reinterpret_cast<mcn_service_fn>(&unprovided<Group, static_cast<int>(Routine)>)...};
}

template <size_t... Group>
Groups all_groups(std::index_sequence<Group...>)
{
    return {group_routines<static_cast<int>(Group)>(std::make_index_sequence<kServiceRoutines>())...};
}

// The routines every table starts with.
const Groups& provided_routines()
{
    // The grid is built on first use only, as a function-local static; the errors slot is then
    // overwritten with raise_error.
    static const Groups routines = [] {
        Groups all = all_groups(std::make_index_sequence<kServiceGroups>());
        all[MCN_SERVICE_GROUP_ERRORS][MCN_SERVICE_RAISE_ERROR] = reinterpret_cast<mcn_service_fn>(&raise_error);
        return all;
    }();
    return routines;
}

}  // namespace

// Copying is deleted because groups_ points into this object's own routines_; a copy would keep
// pointing at the original's rows.
ServiceTable::ServiceTable() : routines_(provided_routines())
{
    for (int g = 0; g < kServiceGroups; ++g)
        groups_[g] = routines_[g].data();
}

void ServiceTable::replace(int group, int routine, mcn_service_fn replacement)
{
    if (group < 0 || group >= kServiceGroups || routine < 0 || routine >= kServiceRoutines)
        throw std::out_of_range("no service slot (" + std::to_string(group) + ", " + std::to_string(routine) + ")");
    routines_[group][routine] = replacement;
}

}  // namespace hostkit
