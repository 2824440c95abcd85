#include "tovanhost/reference_results.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovanhost {

ReferenceResults read_reference_results(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open it");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("cannot read it");
    return hostkit::parse_answer_table(text.str());
}

}  // namespace tovanhost
