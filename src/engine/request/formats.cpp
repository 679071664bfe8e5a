/*
 * Looks up how a format is named, where its files go and in which stage it is made, from one
 * constant table. A lookup needs the colour space too: JPG, PDF, EPS and the booklet have separate
 * RGB and CMYK rows, while PNG, WEBP, SVG and ZIP share one row. FormatSet keeps a run's choice as
 * bits, lists it in a fixed order and asks the table about that list to tell which stages have
 * work. The table and the three order lists are kept by hand, so a new format has to be entered in
 * them together.
 */
#include "engine/request/formats.h"

#include <algorithm>
#include <stdexcept>

namespace {

using Spaces = FormatRow::Spaces;

// clang-format off
const FormatRow table[] = {
    {Format::Png, Spaces::Both, "png", "PNG", "PNG", ".png", Stage::Raster, ".png", false, "png", true,
     "png", "Export to PNG Format", "Export to PNG (default: off)"},
    {Format::Jpg, Spaces::Rgb, "jpg", "JPG", "JPG", ".jpg", Stage::Raster, ".jpg", false, "jpg", true,
     "jpg", "Export to JPG format", "Export to JPG (default: off)"},
    // The progress text of a CMYK JPG is the RGB one's: the window has always shown "id.jpg".
    {Format::Jpg, Spaces::Cmyk, "jpg", "JPG", "JPG-CMYK", "-CMYK.jpg", Stage::Raster, ".jpg", false, "jpg", true,
     "jpg", "Export to JPG format", "Export to JPG (default: off)"},
    {Format::Webp, Spaces::Both, "webp", "WEBP", "WEBP", ".webp", Stage::Raster, ".webp", false, "webp", true,
     "webp", "Export to WEBP format", "Export to WebP (default: off)"},
    // Copied from Inkscape's PDF of the object, whose rendering gives the progress text.
    {Format::Pdf, Spaces::Rgb, "pdf", "PDF", "PDF", ".pdf", Stage::Pdf, nullptr, true, "pdf", true,
     "pdf", "Export to PDF", "Export to PDF (default: off)"},
    {Format::Pdf, Spaces::Cmyk, "pdf", "PDF", "PDF-CMYK", "-CMYK.pdf", Stage::Cmyk, "-CMYK.pdf", true, "pdf", true,
     "pdf", "Export to PDF", "Export to PDF (default: off)"},
    {Format::Eps, Spaces::Rgb, "eps", "EPS", "EPS", ".eps", Stage::Eps, ".eps", false, "eps", true,
     "eps", "Export to EPS format", "Export to EPS (default: off)"},
    // Converted from Inkscape's own EPS of the object, not from its PDF.
    {Format::Eps, Spaces::Cmyk, "eps", "EPS", "EPS-CMYK", "-CMYK.eps", Stage::Cmyk, "-CMYK.eps", false, "eps", true,
     "eps", "Export to EPS format", "Export to EPS (default: off)"},
    {Format::Svg, Spaces::Both, "svg", "SVG", "SVG", ".svg", Stage::Svg, ".svg", false, "svg", true,
     "svg", "Export to optimized SVG", "Export to plain SVG (default: off)"},
    // One file per run; an object's failed page is its failure here.
    {Format::Booklet, Spaces::Rgb, "booklet", "BOOKLET", "BOOKLET", "-booklet.pdf", Stage::Booklet, nullptr, true,
     "booklet page", false, "booklet", "Export to PDF with multiple page (Booklet)",
     "Export one PDF with a page per object, the booklet (default: off)"},
    {Format::Booklet, Spaces::Cmyk, "booklet", "BOOKLET", "BOOKLET-CMYK", "-booklet-cmyk.pdf", Stage::Booklet, nullptr,
     true, "booklet page", false, "booklet", "Export to PDF with multiple page (Booklet)",
     "Export one PDF with a page per object, the booklet (default: off)"},
    {Format::Zip, Spaces::Both, "zip", "ZIP", "ZIP", ".zip", Stage::Zip, nullptr, false, "zip", false,
     "with-zip", "Zip all exported files based on its name",
     "One ZIP archive per object holding its files; an archive already there is replaced without asking "
     "(default: off)"},
};
// clang-format on

bool used_in(const FormatRow &row, ColourSpace colourspace)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a new value is added to Spaces.
    switch (row.spaces) {
    case Spaces::Both: return true;
    case Spaces::Rgb: return colourspace == ColourSpace::RGB;
    case Spaces::Cmyk: return colourspace == ColourSpace::CMYK;
    }
    return false;
}

}  // namespace

namespace formats {

// Returns the first row that fits both arguments: JPG in CMYK passes over the RGB row and lands on
// the one with "-CMYK.jpg". The reference points into the constant table, so callers may keep its
// address for the whole run.
const FormatRow &row(Format format, ColourSpace colourspace)
{
    for (const FormatRow &candidate : table)
        if (candidate.format == format && used_in(candidate, colourspace))
            return candidate;
    // Reached when a format has no row for this colour space, for example when only its Rgb row
    // was added and the run is in CMYK.
    throw std::logic_error("a format without a row in the formats table");
}

const std::vector<Format> &all()
{
    // FormatSet::list walks this list, not the table or the enum. A format left out here would
    // keep its bit in a set and still never be planned.
    static const std::vector<Format> formats = {Format::Png, Format::Jpg, Format::Webp,    Format::Pdf,
                                                Format::Eps, Format::Svg, Format::Booklet, Format::Zip};
    return formats;
}

const std::vector<Format> &message_order()
{
    // Holds the same eight formats as all() in another order; one missing here would be missing
    // from whatever is listed by it.
    static const std::vector<Format> formats = {Format::Svg,  Format::Pdf, Format::Png,     Format::Eps,
                                                Format::Webp, Format::Jpg, Format::Booklet, Format::Zip};
    return formats;
}

const std::vector<Format> &option_order()
{
    static const std::vector<Format> formats = {Format::Jpg, Format::Png,     Format::Eps,  Format::Pdf,
                                                Format::Svg, Format::Booklet, Format::Webp, Format::Zip};
    return formats;
}

}  // namespace formats

FormatSet::FormatSet(std::initializer_list<Format> formats)
{
    // Naming a format twice does no harm, as set only turns on a bit that is already on.
    for (const Format format : formats)
        set(format);
}

void FormatSet::set(Format format, bool chosen)
{
    // The other bits stay as they are either way, so clearing a format that was not chosen changes
    // nothing.
    if (chosen)
        bits |= bit(format);
    else
        bits &= ~bit(format);
}

// The order comes from formats::all(), not from the order of the set calls: choosing ZIP, then PNG
// gives PNG, ZIP.
std::vector<Format> FormatSet::list() const
{
    std::vector<Format> chosen;
    for (const Format format : formats::all())
        if (has(format))
            chosen.push_back(format);
    return chosen;
}

// The colour space decides the answer as much as the format does: EPS is made in Stage::Eps in RGB
// but in Stage::Cmyk in CMYK. No row has Stage::Screens, so asking for that stage gives false.
bool FormatSet::any_in(Stage stage, ColourSpace colourspace) const
{
    const std::vector<Format> chosen = list();
    return std::any_of(chosen.begin(), chosen.end(),
                       [&](Format format) { return formats::row(format, colourspace).stage == stage; });
}

// True when PDF or the booklet is chosen, in either colour space; false for an empty set. CMYK EPS
// does not count, as it needs no PDF.
bool FormatSet::any_from_pdf(ColourSpace colourspace) const
{
    const std::vector<Format> chosen = list();
    return std::any_of(chosen.begin(), chosen.end(),
                       [&](Format format) { return formats::row(format, colourspace).from_pdf; });
}
