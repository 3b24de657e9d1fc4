// Conformance rules of the core frame (exception entries shared by every family).
#include "cpu68k/conformance.h"

namespace {

// The frame of a fetch at an odd address is the 68000's own, and is compared.
bool data_address_error(const CpuTestCase& c) {
    return cputest_has_address_error(c) && !cputest_has_fetch_address_error(c);
}

const CpuTestSkipRule RULES[] = {
    {"address-error frame of a data access: status and instruction words are written as 0, the stacked PC is "
     "the PC at the faulting access",
     data_address_error, {.group0Frame = true}},
};

}  // namespace

const CpuTestRuleList g_cpuTestRulesCore = {RULES, int(sizeof RULES / sizeof RULES[0])};
