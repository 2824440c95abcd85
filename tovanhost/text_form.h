// The two forms of delimited text tovanhost reads and writes, one name
// for the choice from the command line (--tsv) to the reader and writer.
#pragma once

namespace tovanhost {

// CSV: a field may be quoted, a quote inside it doubled, and a quoted
// field may hold the delimiter and line breaks.  Tab-separated text has
// no quoting: a quote is text like any other byte, and a record is a line.
enum class TextForm { csv, tsv };

}  // namespace tovanhost
