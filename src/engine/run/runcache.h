#pragma once
// A run's use of a shared cache folder (FileCache): before the stages, every output whose key has a
// whole entry there is written in its place and the stages leave it be, as they leave a file that
// is up to date; every file the run makes is put there after. The booklet's pages are kept there
// too, by their own keys, so that a run assembling the booklet of files other runs made (the shards
// of a CI matrix) renders nothing.
//
// Taken files are the run's own files, made from the cache: listed with the files made, reported
// as made (ExportProgress::from_cache), written into the manifest.

#include "engine/files/filecache.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

class ExportLog;
class IncrementalPlan;
class RunOutputs;
class StageContext;
struct RunOutput;

class RunCache
{
public:
    // outputs, plan and log outlive the cache; tempdir: the run's temporary folder, where the pages
    // taken from the cache lie.
    RunCache(const QString &folder, qint64 limit, const RunOutputs &outputs, const IncrementalPlan &plan,
             const QString &tempdir, ExportLog &log);

    // Whether every output that Inkscape would render has an entry, before any is read: a run that
    // will most likely render nothing needs no shell started ahead.
    bool holds_every_rendering() const;

    // The job's first step, before the stages (and after the manifest was compared): the outputs not
    // up to date whose entries are whole are written in their places, and the pages of a booklet to
    // be made are taken as made pages of the run. A damaged entry is dropped and its file made.
    void take_all(StageContext &context);

    // After take_all(), from any thread.
    bool taken(const QString &path) const { return taken_paths.contains(path); }
    bool page_taken(const QString &id) const { return taken_pages.contains(id); }
    // Whether an output's progress is a file made from the cache: a file taken, the rendering of an
    // object whose every file converted from it was taken, the archive step whose every archive was.
    bool from_cache(const RunOutput &output) const;

    // A file the run made (absolute path), put under its key; a file of no key or one taken from
    // the cache is left out. From any thread; a put that fails is said in the log, never a failure.
    void put(const QString &path);
    void put_page(const QString &id, const QString &path);

    // The job's last step: what was taken and put, said in the log; the folder trimmed to its limit.
    void finish();
    // What kept the cache from being written, for the run's warnings; empty when nothing did.
    QString problem() const;

private:
    void put_under(const QByteArray &key, const QString &path);

    FileCache store;
    const qint64 limit;
    const RunOutputs &outputs;
    const IncrementalPlan &plan;
    const QString tempdir;
    ExportLog &log;
    QHash<QString, QByteArray> key_of;  // by absolute path
    QSet<QString> taken_paths;
    QSet<QString> taken_pages;
    std::atomic<int> puts{0};
    mutable std::mutex problem_mutex;
    QString first_problem;
};
