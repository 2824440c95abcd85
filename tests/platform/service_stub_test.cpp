// The service stub on 32-bit x86 enters the host routine as though the
// module's code had called it directly: EAX = group, ECX = routine, the
// caller's two arguments on the stack and the caller's return address on
// top, so the routine returns straight into the module.  The stub itself
// lies in the module's section BRIDGEST.
#include <string.h>

#include "module_sections.h"
#include "tests/module/module_fixture.h"

#if defined(__i386__)

extern "C" {
uint32_t probe_eax, probe_ecx, probe_arg0, probe_arg1, probe_return_address, probe_esp;
int32_t MCN_CDECL register_probe(int32_t code, int32_t word);
}

namespace {

using ServiceStub = ModuleTest;

TEST_F(ServiceStub, EntersTheHostRoutineWithGroupAndRoutineInRegisters)
{
    host_.allocator().fail_always();
    host_.replace_service_routine(MCN_SERVICE_GROUP_ERRORS, MCN_SERVICE_RAISE_ERROR,
                                  reinterpret_cast<mcn_service_fn>(register_probe));
    probe_eax = probe_ecx = probe_arg0 = probe_arg1 = 0xDEADBEEF;
    probe_return_address = 0;

    EXPECT_EQ(nullptr, handler()(MCN_QUERY_CALLBACKS)) << "the handler goes on after the routine returns";
    EXPECT_EQ(30u, probe_eax);
    EXPECT_EQ(4u, probe_ecx);
    EXPECT_EQ(static_cast<uint32_t>(MCN_ERR_ALLOC), probe_arg0);
    EXPECT_EQ(0u, probe_arg1);
    for (int group = 0; group < hostkit::kServiceGroups; ++group)
        EXPECT_EQ(group == 30 ? 1 : 0, host_.service_flag(group)) << group;

    // The return address is the module's: right behind a direct call
    // (E8 rel32) whose target is the stub.
    const auto* return_address = reinterpret_cast<const uint8_t*>(probe_return_address);
    ASSERT_NE(nullptr, return_address);
    ASSERT_EQ(0xE8, return_address[-5]) << "not behind a direct call";
    int32_t displacement;
    memcpy(&displacement, return_address - 4, sizeof displacement);
    const uint8_t* stub = return_address + displacement;

    SectionRange bridge;
    std::string file;
    ASSERT_TRUE(find_section(return_address, "BRIDGEST", &bridge, &file)) << "no BRIDGEST in " << file;
    EXPECT_NE(std::string::npos, file.find("tovanmod")) << file;
    EXPECT_TRUE(bridge.contains(stub)) << "the called stub lies outside BRIDGEST";
    EXPECT_FALSE(bridge.contains(return_address)) << "the routine would return into the stub";
}

}  // namespace

#endif
