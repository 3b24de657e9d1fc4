// Conformance rules of the core frame (exception entries shared by every family).
#include "cpu68k/conformance.h"

namespace {

// The frame of a fetch at an odd address is the 68000's own, and is compared.
bool data_address_error(const CpuTestCase& c) {
    return cputest_has_address_error(c) && !cputest_has_fetch_address_error(c);
}

bool move_from_sr_address_error(const CpuTestCase& c) {
    return (cputest_opcode(c) & 0xFFC0) == 0x40C0 && cputest_has_address_error(c);
}

const CpuTestSkipRule RULES[] = {
    {"address-error frame of a data access: the stacked PC is the PC at the faulting access (past the opcode "
     "and the extension words read so far), not the 68000's prefetch position",
     data_address_error, {.framePc = true}},
    {"MOVE from SR writes its destination without reading it first, so its address error is a write fault and "
     "the frame's read bit is clear (the 68000 faults on the read it makes before the write)",
     move_from_sr_address_error, {.frameStatusBits = 0x0010}},
};

}  // namespace

const CpuTestRuleList g_cpuTestRulesCore = {RULES, int(sizeof RULES / sizeof RULES[0])};
