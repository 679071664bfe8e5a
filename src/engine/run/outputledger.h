#pragma once
// Which outputs of a run's list have been reported: each once, as made, kept or failed, numbered in
// the order they are reported, so that a run's progress always ends at its total.

#include "engine/request/runoutputs.h"
#include "engine/run/exportresult.h"

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

class OutputLedger
{
public:
    // outputs outlives the ledger; send is called under the ledger's lock, once per output.
    OutputLedger(const RunOutputs &outputs, std::function<void(const ExportProgress &)> send);

    // Before the stages run: which outputs were taken from a cache folder. A stage leaves such an
    // output be and reports it kept, as one up to date; the ledger reports it made from the cache.
    void count_from_cache(std::function<bool(const RunOutput &)> taken) { from_cache = std::move(taken); }

    // The next output with progress_text not reported yet, from any thread; false when there is none.
    bool report(const QString &progress_text, ExportProgress::Outcome outcome);
    // Every output of stage not reported yet, as failed.
    void settle(Stage stage);
    // Every output not reported yet, as failed.
    void settle_all();

private:
    void send_for(int place, ExportProgress::Outcome outcome, bool cached = false);

    const RunOutputs &outputs;
    const std::function<void(const ExportProgress &)> send;
    std::function<bool(const RunOutput &)> from_cache;
    std::mutex mutex;
    int done = 0;
    std::vector<bool> reported;                // by place in the list
    QHash<QString, std::vector<int>> waiting;  // progress text -> the places not reported, in order
};
