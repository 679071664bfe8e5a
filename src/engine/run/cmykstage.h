#pragma once
// The CMYK conversions: each page made from Inkscape's PDF (the PDF output and the booklet's page)
// and each object's EPS, converted by Ghostscript in groups so that its start is paid rarely.

#include "engine/run/stagecontext.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class WorkerPool;

class CmykStage
{
public:
    explicit CmykStage(StageContext &context) : context(context) {}

    // rendered: the objects whose PDF the PDF stage rendered; kept: those whose PDF output was up to
    // date, which is their page.
    void run(WorkerPool &pool, const QStringList &rendered, const QStringList &kept);

private:
    struct Outcome {
        QString id;
        QString result;
        QStringList errors;
        ExportFailureList failures;
    };
    class Group;

    QList<Outcome> convert(const QStringList &ids, const QSet<QString> &with_page, const QSet<QString> &kept_pages);

    StageContext &context;
};
