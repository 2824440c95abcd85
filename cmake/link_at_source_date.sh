#!/bin/sh
# Runs a link command with SOURCE_DATE_EPOCH set from the file the build
# keeps it in (cmake/build_date.cmake), so that the linker writes the
# commit's time, not the clock's, into a Windows image's header.
#   link_at_source_date.sh FILE COMMAND...
file=$1
shift
SOURCE_DATE_EPOCH=$(cat "$file")
export SOURCE_DATE_EPOCH
exec "$@"
