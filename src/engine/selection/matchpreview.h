#pragma once
// What a pattern selects in a drawing, for a look before any export: how many objects, the first of
// them with their labels, or why nothing can be said. The drawing is parsed once per change of the
// file and kept; a new pattern only runs the selection again. Not for use from two threads at once.

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class SVGParser;

class MatchPreview
{
public:
    struct Match {
        QString id;
        QString label;  // empty when the object has none
    };
    struct Result {
        enum class State { Empty, Matches, NoMatch, BadPattern, BadDrawing };
        State state = State::Empty;
        int count = 0;
        QList<Match> first;  // at most the limit asked for, in document order
        QString text;        // the line to show: "12 objects match", "No object matches", or why not
    };

    MatchPreview();
    ~MatchPreview();

    // Empty when drawing or pattern is empty.
    Result preview(const QString &drawing, const QString &pattern, int limit);

private:
    // The parsed drawing and what identified its file when it was read.
    std::unique_ptr<SVGParser> parser;
    QString parsed_path;
    QDateTime parsed_time;
    qint64 parsed_size = -1;
    QString parse_error;  // the reason the last read failed, kept like a parsed drawing
};
