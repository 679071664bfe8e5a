/*
 * Measures elapsed seconds as the difference of two steady-clock readings, so setting the system
 * clock during a run does not change the result.
 */
#include "engine/timer.h"

#include <chrono>

namespace {

double monotonic_seconds()
{
    using seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void TesviraTimer::start() { timer_start = monotonic_seconds(); }

QString TesviraTimer::get_elapsed_time() const
{
    return QString::number(monotonic_seconds() - timer_start, 'f', 2) + QLatin1Char('s');
}
