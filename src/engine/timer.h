#pragma once
// Wall time of one export run, read from the monotonic clock.

#include <QString>

class TesviraTimer
{
public:
    void start();
    // Seconds since start() with exactly two decimals and "s": "3.50s".
    QString get_elapsed_time() const;

    // Monotonic clock reading at start(), in seconds.
    double timer_start = 0.0;
};
