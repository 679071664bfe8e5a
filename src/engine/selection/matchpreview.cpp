/*
 * Answers in three stages, any of which can end the call: a check of the file, a parse kept
 * between calls, and the selection by pattern. After the second stage a null parser means that the
 * last read failed, and parse_error gives the reason again without another read.
 */
#include "engine/selection/matchpreview.h"

#include "engine/error.h"
#include "engine/selection/svgparser.h"

#include <QFileInfo>

MatchPreview::MatchPreview() = default;
MatchPreview::~MatchPreview() = default;

MatchPreview::Result MatchPreview::preview(const QString &drawing, const QString &pattern, int limit)
{
    using State = Result::State;
    Result result;
    if (drawing.isEmpty() || pattern.isEmpty())
        return result;

    const QFileInfo file(drawing);
    if (!file.isFile()) {
        result.state = State::BadDrawing;
        result.text = file.exists() ? QStringLiteral("The drawing is not a file")
                                    : QStringLiteral("No drawing of that name");
        return result;
    }
    // A save replaces the file or rewrites it: either changes its time or its size.
    const QString path = file.absoluteFilePath();
    if (path != parsed_path || file.lastModified() != parsed_time || file.size() != parsed_size) {
        // Dropped before the new read, so that a failure cannot leave the previous drawing
        // answering for this path.
        parser.reset();
        parse_error.clear();
        // Recorded before the parse, so a file that failed is not parsed again until its path,
        // time or size changes.
        parsed_path = path;
        parsed_time = file.lastModified();
        parsed_size = file.size();
        try {
            parser = std::make_unique<SVGParser>(path);
        } catch (const BaseTesviraException &error) {
            parse_error = error.text().isEmpty() ? QStringLiteral("it cannot be read") : error.text();
        }
    }
    if (!parser) {
        result.state = State::BadDrawing;
        result.text = QStringLiteral("The drawing cannot be read: %1").arg(parse_error);
        return result;
    }

    QStringList ids;
    try {
        // A bad pattern leaves the parser in place, and a corrected one needs no new parse.
        ids = parser->get_objects_by_id(pattern);
    } catch (const TesviraPatternError &error) {
        result.state = State::BadPattern;
        result.text = QStringLiteral("The pattern is not valid: %1").arg(error.text());
        return result;
    }
    result.count = ids.size();
    if (ids.isEmpty()) {
        result.state = State::NoMatch;
        result.text = QStringLiteral("No object matches");
        return result;
    }
    result.state = State::Matches;
    result.text = ids.size() == 1 ? QStringLiteral("1 object matches")
                                  : QStringLiteral("%1 objects match").arg(ids.size());
    // Only the list is cut: 12 ids with a limit of 5 give a count of 12 and 5 entries.
    for (const QString &id : ids.mid(0, limit))
        result.first.append({id, parser->labels().value(id)});
    return result;
}
