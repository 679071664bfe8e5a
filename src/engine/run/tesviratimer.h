#pragma once
// Wall time of one export run, read from the monotonic clock.

#include <QString>

class TesviraTimer
{
public:
    void start();
    // Seconds since start() as format_seconds() writes them: "3.50s".
    QString get_elapsed_time() const;
    double elapsed_seconds() const;

    // Exactly two decimals and "s", rounded to the nearest hundredth: 3.5 gives "3.50s". A negative
    // duration reads as "0.00s".
    static QString format_seconds(double seconds);

    // Monotonic clock reading at start(), in seconds.
    double timer_start = 0.0;
};
