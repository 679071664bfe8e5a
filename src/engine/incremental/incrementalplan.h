#pragma once
// Which of a run's files are already in the output folder as the run would make them, so that a run
// of changed files only can leave them as they are; and the manifest that says so for the next run.
//
// Every file has a key: a digest of everything that decides its bytes — what its object is drawn
// from (the object's own document, whose bytes hold every definition it uses, or the whole drawing;
// and the files it links to), the format and colour space, the resolution and quality where they
// matter, the file's name, and the versions of the programs that make it. A file is up to date when
// the manifest lists it with the same key and it still has the bytes the manifest records.

#include "engine/incremental/manifest.h"
#include "engine/request/exportrequest.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class RunOutputs;

class IncrementalPlan
{
public:
    // The programs as they answered the probe (or, unprobed, their files' size and time).
    struct Tools {
        QString inkscape;
        QString ghostscript;
        QString optipng;  // empty when the run recompresses no PNG
    };

    // Keys every output of the run's list (RunOutput::key). sources: for each ID, a digest of
    // everything its object is drawn from.
    IncrementalPlan(RunOutputs &outputs, const QHash<QString, QByteArray> &sources, const Tools &tools);

    // Called, from the job's thread, when another run holds the manifest's lock and this one waits.
    void when_waiting(std::function<void()> call) { waiting = std::move(call); }

    // Reads the run's manifest and, in a run of changed files only, finds the run's files it vouches
    // for (reading those whose stamp moved: a job's work, not a window's). Nothing without one.
    void compare_with_manifest();
    // Why a run of changed files only did not trust the manifest (then nothing is up to date).
    const QString &manifest_problem() const { return problem; }

    // An output (absolute path) the run need not make: it is there as the run would make it.
    bool up_to_date(const QString &path) const { return fresh.contains(path); }
    // The booklet must be made again.
    bool booklet_wanted() const;
    // The booklet must be made again and id's page is not one the last booklet already has: it is
    // needed, made or kept.
    bool page_wanted(const QString &id) const;

    // A page of the booklet to be made: the object it shows, and where it comes from: the page of
    // that number (from 0) of the last booklet, or, at -1, a page made in this run.
    struct BookletPage {
        QString object;
        int old_page = -1;
    };
    // The pages of the booklet to be made, in their order, once compared with the manifest (empty
    // before, and without a booklet). The last booklet's pages are reused only
    // in a run of changed files only, when it is there as the manifest records it and the manifest
    // names its pages.
    const QList<BookletPage> &booklet_pages() const { return booklet_plan; }

    // Files the manifest lists that this run does not make though they are of its objects or its
    // formats: of objects no longer selected, or named otherwise now. Absolute paths of files that
    // are still there.
    QStringList stale() const;
    // The objects whose every file was left as it was.
    QStringList skipped(const QStringList &kept) const;

    // The manifest after the run: what was there, less what is gone, with what was made.
    // booklet_whole: false when the booklet was made without some of its pages (an object whose
    // page failed), which no later run may take for the booklet it would make.
    Manifest updated(const QStringList &made, bool booklet_whole = true) const;
    // Writes the manifest after the run: updated() from the manifest as it is on disk now, so that
    // the entries of a run that wrote it since this one read it stay (TesviraFileError). Nothing
    // without one.
    void write_manifest(const QStringList &made, bool booklet_whole);

    // The key of id's booklet page (empty without a booklet): a page passes through Ghostscript on
    // its way into the booklet, so a run with a cache keeps it there too.
    QByteArray page_key(const QString &id) const { return page_key_by_object.value(id); }

    // What a document draws from: its bytes and the local files it links to (relative links are
    // read against drawing_folder), every local file named by its path relative to drawing_folder, so
    // that a checkout elsewhere, on another machine, gives the same digest. An object's own document names the object;
    // an object made from the whole drawing takes the drawing's digest with its ID (object_in_drawing).
    static QByteArray source_digest(const QByteArray &document, const QString &drawing_folder);
    // The local files document links to, absolute and each once (relative links read against
    // drawing_folder); references within it, data and network addresses are not files.
    static QStringList linked_files(const QByteArray &document, const QString &drawing_folder);
    static QByteArray object_in_drawing(const QByteArray &drawing_digest, const QString &id);
    // What a print-ready PDF's key adds: the profile's digest, the bleed and the marks; empty when
    // the run makes none.
    static QString print_settings(const ExportRequest &request);

private:
    struct Expected {
        QString object;
        QString format;
        QByteArray key;
    };
    QString relative(const QString &path) const;
    void expect(const QString &path, const QString &object, const QString &format, const QByteArray &key);
    // Which pages the last booklet can give the new one.
    void plan_booklet_pages();

    Manifest updated_from(Manifest base, const QStringList &made, bool booklet_whole) const;

    QString outputdir;
    QString manifest_file;  // empty: the run keeps no manifest
    std::function<void()> waiting;
    bool changed_only = false;
    QStringList ids;  // in the run's order
    QSet<QString> selected;
    QSet<QString> formats_made;            // the tags of the run's formats
    QHash<QString, Expected> expected;     // by relative path
    QHash<QString, QStringList> files_of;  // ID -> its relative paths
    QString booklet_path;                  // relative; empty without a booklet
    QList<Manifest::Page> page_keys;       // the booklet's pages in their order
    QHash<QString, QByteArray> page_key_by_object;
    QList<BookletPage> booklet_plan;  // the same pages, and where each comes from
    QSet<QString> pages_reused;       // the objects whose page the last booklet gives
    Manifest previous;
    QString problem;
    QSet<QString> fresh;                   // absolute paths
    QHash<QString, QByteArray> restamped;  // relative path -> the stamp of a file read to be trusted
};
