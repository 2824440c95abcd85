/*
 * Joins the build's version and source commit into one string literal at compile time.
 */
#include "tovanhost/build_identity.h"

#include "tovan_source_commit.h"

#ifndef TOVANHOST_VERSION
#error "TOVANHOST_VERSION comes from the build"
#endif

namespace tovanhost {

const char* build_identity()
{
    return TOVANHOST_VERSION ", commit " TOVAN_SOURCE_COMMIT;
}

}  // namespace tovanhost
