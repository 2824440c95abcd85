#include "tovanhost/processor_identity.h"

#include <cpuid.h>
#include <stdio.h>
#include <string.h>

namespace tovanhost {

std::string this_processor()
{
    unsigned r[12] = {};
    char vendor[13] = {};
    __get_cpuid(0, &r[0], &r[1], &r[2], &r[3]);
    memcpy(vendor, &r[1], 4);
    memcpy(vendor + 4, &r[3], 4);
    memcpy(vendor + 8, &r[2], 4);
    unsigned signature = 0, unused;
    __get_cpuid(1, &signature, &unused, &unused, &unused);
    char brand[49] = {};
    if (static_cast<unsigned>(__get_cpuid_max(0x80000000, nullptr)) >= 0x80000004u) {
        for (unsigned leaf = 0; leaf < 3; ++leaf)
            __get_cpuid(0x80000002 + leaf, &r[4 * leaf], &r[4 * leaf + 1], &r[4 * leaf + 2], &r[4 * leaf + 3]);
        memcpy(brand, r, sizeof r);
    }
    std::string name = brand;
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    char text[160];
    snprintf(text, sizeof text, "%s, %s, signature %08X", vendor, name.c_str(), signature);
    return text;
}

std::string c_library_log_form()
{
#if defined(__i386__)
    // glibc's i386 log and mingw-w64's: the x87 instructions, rounded to
    // double by the caller.
    return "x87 fyl2x and fyl2xp1";
#else
    // glibc picks its form of log by these two features at load time.
    return __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2") ? "with fused multiply-add"
                                                                          : "without fused multiply-add";
#endif
}

}  // namespace tovanhost
