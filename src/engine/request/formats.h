#pragma once
// Every kind of file a run can make, in one table: what it is called, where its files go, in which
// stage they are made, how its progress and failures read. The planner, the job, the front ends and
// the reports all read this table; adding a format is one row here (and, when it renders in a way
// no stage does yet, one stage function in the job).

#include "engine/request/colourspace.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

enum class Format { Png, Jpg, Webp, Pdf, Eps, Svg, Booklet, Zip };

// The parts of a run, in the order the job runs them.
enum class Stage {
    Raster,   // Inkscape's PNG of each object, and what is encoded from it
    Pdf,      // Inkscape's PDF of each object
    Cmyk,     // Ghostscript's CMYK conversions of each object's PDF or EPS
    Eps,      // Inkscape's EPS of each object
    Svg,      // Inkscape's plain SVG of each object
    Screens,  // each object's platform sets, rendered at their own pixel sizes
    Booklet,  // once per run, from the objects' PDF pages
    Zip,      // once per run, from the files in the output folder
};

struct FormatRow {
    enum class Spaces { Both, Rgb, Cmyk };

    Format format;
    Spaces spaces;             // the colour space(s) this row is used in
    const char *key;           // "png": its name in the command's report and its flag
    const char *name;          // "PNG": how the run's messages list it
    const char *folder;        // its sub-folder of the output folder
    const char *suffix;        // after the object's file stem (the booklet: after the pattern's)
    Stage stage;               // where it is made
    const char *progress;      // the progress text after the ID; nullptr: it has none of its own
    bool from_pdf;             // made from Inkscape's PDF of the object, which then has to be rendered
    const char *failure;       // how a failed output of one object is labelled
    bool object_file;          // one file per object, which goes into its archive
    const char *option;        // the command-line flag that chooses it
    const char *option_help;   // the window's help for that flag
    const char *command_help;  // the headless command's help for that flag
};

namespace formats {

// The row of format in colourspace.
const FormatRow &row(Format format, ColourSpace colourspace);
// Every format, in the table's order (png, jpg, webp, pdf, eps, svg, booklet, zip).
const std::vector<Format> &all();
// The order the run's messages list the chosen formats in; ZIP last.
const std::vector<Format> &message_order();
// The order the command line's help lists the format flags in.
const std::vector<Format> &option_order();

}  // namespace formats

// The formats one run makes.
class FormatSet
{
public:
    FormatSet() = default;
    FormatSet(std::initializer_list<Format> formats);

    bool has(Format format) const { return (bits & bit(format)) != 0; }
    void set(Format format, bool chosen = true);
    // Any format that makes files of objects; the ZIP alone makes none.
    bool any_file() const { return (bits & ~bit(Format::Zip)) != 0; }
    bool empty() const { return bits == 0; }
    bool operator==(const FormatSet &other) const { return bits == other.bits; }

    // The chosen formats in the table's order.
    std::vector<Format> list() const;
    // Chosen formats with a row in stage.
    bool any_in(Stage stage, ColourSpace colourspace) const;
    bool any_from_pdf(ColourSpace colourspace) const;

private:
    static unsigned bit(Format format) { return 1u << static_cast<unsigned>(format); }
    unsigned bits = 0;
};
