#pragma once
// One ZIP archive per object, holding its files of every size and its platform sets from the output
// folder.

#include "engine/run/stagecontext.h"

#include <QHash>
#include <QStringList>

#include <vector>

class ArchiveStage
{
public:
    explicit ArchiveStage(StageContext &context) : context(context) {}

    // made: every file the run made or kept so far. The archives' own failures join the run's.
    void run(const QStringList &made);

private:
    // The archives to write, each with the stems of the files it gathers and the platform sets'
    // files; those up to date go to kept, and each archive's first object (which names its failure)
    // to first_of.
    struct Plan {
        struct Group {
            QString stem;  // names the archive
            QStringList stems;
            QStringList files;
        };
        std::vector<Group> groups;
        QStringList kept;
        QHash<QString, QString> first_of;
    };
    Plan plan(const QStringList &made) const;

    StageContext &context;
};
