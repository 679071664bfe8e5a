/*
 * Pairs each progress text with places in the run's output list and sends one numbered report per
 * counted output. The constructor queues the places by text, report takes the first one waiting,
 * and settle fails what a stage left over. A stage should be settled only when its tasks are done,
 * because a later report for a settled output finds no place and returns false.
 */
#include "engine/run/outputledger.h"

#include <algorithm>

OutputLedger::OutputLedger(const RunOutputs &outputs, std::function<void(const ExportProgress &)> send)
    : outputs(outputs), send(std::move(send)), reported(static_cast<size_t>(outputs.size()), false)
{
    // If places 2 and 5 share a text, its queue is {2, 5}: the first report takes 2, the second 5.
    // An output that is not counted is never queued.
    for (int place = 0; place < outputs.size(); ++place)
        if (outputs.at(place).counted())
            waiting[outputs.at(place).progress].push_back(place);
}

bool OutputLedger::report(const QString &progress_text, ExportProgress::Outcome outcome)
{
    std::lock_guard<std::mutex> guard(mutex);
    const auto found = waiting.find(progress_text);
    if (found == waiting.end() || found->empty())
        return false;
    const int place = found->front();
    found->erase(found->begin());
    // from_cache is empty unless count_from_cache was called, so it is tested before the call.
    const bool cached = outcome == ExportProgress::Outcome::Kept && from_cache && from_cache(outputs.at(place));
    send_for(place, cached ? ExportProgress::Outcome::Made : outcome, cached);
    return true;
}

void OutputLedger::send_for(int place, ExportProgress::Outcome outcome, bool cached)
{
    // Numbered and sent under the lock, so the numbers arrive in order whichever worker finishes.
    reported[static_cast<size_t>(place)] = true;
    // The caller holds the mutex, which is not recursive, so send must not call back into the
    // ledger.
    send(ExportProgress{++done, outputs.progress_total(), outputs.at(place).progress, outcome, cached});
}

void OutputLedger::settle(Stage stage)
{
    std::lock_guard<std::mutex> guard(mutex);
    for (int place = 0; place < outputs.size(); ++place) {
        const RunOutput &output = outputs.at(place);
        if (output.stage != stage || !output.counted() || reported[static_cast<size_t>(place)])
            continue;
        // Taking the place out of the queue keeps a later report with the same text from counting
        // this output twice.
        std::vector<int> &left = waiting[output.progress];
        left.erase(std::remove(left.begin(), left.end(), place), left.end());
        send_for(place, ExportProgress::Outcome::Failed);
    }
}

void OutputLedger::settle_all()
{
    // settle takes the lock for each stage, so it is not held here. A stage missing from this list
    // would keep its outputs unreported.
    for (const Stage stage :
         {Stage::Raster, Stage::Pdf, Stage::Cmyk, Stage::Eps, Stage::Svg, Stage::Booklet, Stage::Zip})
        settle(stage);
}
