#pragma once
// The statuses the command ends with, for a single run and for a watch alike; the help text tells
// them in the same words.

#include "engine/error.h"
#include "engine/options/commandlinesyntax.h"
#include "engine/run/exportresult.h"

#include <csignal>

namespace exitstatus {

enum Status {
    Succeeded = 0,
    SomethingFailed = 1,  // the run ended and something failed
    Malformed = TesviraOptionsExit::malformed_status,
    CouldNotStart = 3,  // nothing was written
    Interrupted = 128 + SIGINT,
    Terminated = 128 + SIGTERM,
};

// The status of a command a stop signal ended.
inline Status of_signal(int signal_number) { return signal_number == SIGINT ? Interrupted : Terminated; }

// The status of a run the engine refused: choices that exclude each other are a malformed line, as
// when the command's own parsing finds them; every other refusal is a run that could not start.
inline Status of_refusal(Refusal refusal) { return refusal == Refusal::Conflict ? Malformed : CouldNotStart; }

// The status of a run that ended: a stop signal's when one came, else whether everything was made.
inline Status of_run(const ExportResult &result, int signal_number)
{
    if (signal_number != 0)
        return of_signal(signal_number);
    return result.succeeded() ? Succeeded : SomethingFailed;
}

}  // namespace exitstatus
