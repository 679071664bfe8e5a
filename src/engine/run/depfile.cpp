/*
 * Builds the text of a depfile and writes it through a StagedFile. Targets and prerequisites take
 * the same path: made absolute, shortened against the base folder, escaped, and stripped of
 * repeats.
 */
#include "engine/run/depfile.h"

#include "engine/files/stagedfile.h"
#include "engine/incremental/incrementalplan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace depfile {

namespace {

QByteArray escaped(const QString &path, const QDir &base)
{
    const QString relative = base.relativeFilePath(path);
    const QString name = relative.startsWith(QLatin1String("../")) ? QDir::cleanPath(path) : relative;
    QByteArray out;
    for (const char c : QFile::encodeName(name)) {
        if (c == '$')
            out += "$$";
        else if (c == ' ' || c == '#')
            out += QByteArray("\\") + c;
        else
            out += c;
    }
    return out;
}

// Repeats are found after the names are normalised, so a.svg and ./a.svg count as one.
QList<QByteArray> names(const QStringList &paths, const QDir &base)
{
    QList<QByteArray> out;
    for (const QString &path : paths) {
        const QByteArray name = escaped(QFileInfo(path).absoluteFilePath(), base);
        if (!out.contains(name))
            out << name;
    }
    return out;
}

}  // namespace

// Targets a.png and b.png with input d.svg give "a.png \", " b.png: \", " d.svg", an empty line
// and "d.svg:".
QByteArray text(const QStringList &targets, const QStringList &prerequisites, const QString &base)
{
    const QDir folder(base);
    const QList<QByteArray> inputs = names(prerequisites, folder);
    QByteArray rule;
    for (const QByteArray &target : names(targets, folder))
        rule += (rule.isEmpty() ? QByteArray() : QByteArray(" \\\n ")) + target;
    rule += ':';
    for (const QByteArray &input : inputs)
        rule += " \\\n " + input;
    rule += '\n';
    for (const QByteArray &input : inputs)
        rule += '\n' + input + ":\n";
    return rule;
}

// The drawing is listed even when it cannot be opened; only its links are then left out.
QStringList inputs(const QString &drawing)
{
    const QFileInfo info(drawing);
    QStringList read{info.absoluteFilePath()};
    QFile file(drawing);
    if (file.open(QIODevice::ReadOnly))
        for (const QString &linked : IncrementalPlan::linked_files(file.readAll(), info.absolutePath()))
            read << linked;
    return read;
}

void write(const QString &path, const QStringList &targets, const QStringList &prerequisites)
{
    StagedFile file(path);
    file.write(text(targets, prerequisites, QDir::currentPath()));
    file.commit();
}

}  // namespace depfile
