// What tovanhost was built from: its version, the project's, and the
// commit of the sources, taken at build time (cmake/build_date.cmake).
#pragma once

namespace tovanhost {

// "1.0.0, commit 0123...": the commit in full, which a user checks out to
// rebuild the release and compare it byte for byte.
const char* build_identity();

}  // namespace tovanhost
