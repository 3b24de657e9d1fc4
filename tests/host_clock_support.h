// A host clock stopped at one local time, for the keyboard processor's clock
// (g_ikbdHostClock) in tests.
#pragma once

#include <ctime>

template <int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0>
void fixed_host_clock(std::tm* t) {
    *t = std::tm{};
    t->tm_year = Year - 1900;
    t->tm_mon = Month - 1;
    t->tm_mday = Day;
    t->tm_hour = Hour;
    t->tm_min = Minute;
    t->tm_sec = Second;
}
