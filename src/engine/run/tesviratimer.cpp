#include "engine/run/tesviratimer.h"

#include <chrono>

namespace {

double monotonic_seconds()
{
    using seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void TesviraTimer::start() { timer_start = monotonic_seconds(); }

QString TesviraTimer::get_elapsed_time() const { return format_seconds(elapsed_seconds()); }

double TesviraTimer::elapsed_seconds() const { return monotonic_seconds() - timer_start; }

QString TesviraTimer::format_seconds(double seconds)
{
    // Not "-0.00s" for a reading taken before start() or a rounding just below zero.
    return QString::number(seconds > 0.0 ? seconds : 0.0, 'f', 2) + QLatin1Char('s');
}
