// The expected completion count must equal the progress texts the job emits, or the progress
// dialog never closes (count too high) or closes early (too low).
#include "engine/request/exportplanner.h"

#include <gtest/gtest.h>

namespace {

// A short way to write a selection of formats: everything is off and the colour space is RGB until
// a builder below changes it, so each builder names only what its case needs.
struct Choice {
    bool png = false, jpg = false, webp = false, eps = false, pdf = false, svg = false, booklet = false, zip = false;
    const char *colorspace = "RGB";
};

// Sets every format explicitly, the unselected ones to false, so the result does not depend on
// which formats a new ExportRequest starts with.
ExportRequest options_for(const Choice &c)
{
    ExportRequest options;
    options.formats.set(Format::Png, c.png);
    options.formats.set(Format::Jpg, c.jpg);
    options.formats.set(Format::Webp, c.webp);
    options.formats.set(Format::Eps, c.eps);
    options.formats.set(Format::Pdf, c.pdf);
    options.formats.set(Format::Svg, c.svg);
    options.formats.set(Format::Booklet, c.booklet);
    options.formats.set(Format::Zip, c.zip);
    // Compares the characters, since == on two char pointers would compare addresses. Only the
    // exact text "CMYK" selects CMYK; any other text gives RGB.
    options.colourspace = qstrcmp(c.colorspace, "CMYK") == 0 ? ColourSpace::CMYK : ColourSpace::RGB;
    return options;
}

Choice png_jpg_rgb()
{
    Choice c;
    c.png = c.jpg = true;
    return c;
}
Choice pdf_cmyk()
{
    Choice c;
    c.pdf = true;
    c.colorspace = "CMYK";
    return c;
}
Choice booklet_rgb()
{
    Choice c;
    c.booklet = true;
    return c;
}
Choice eps_cmyk()
{
    Choice c;
    c.eps = true;
    c.colorspace = "CMYK";
    return c;
}
Choice pdf_eps_booklet_cmyk()
{
    Choice c;
    c.pdf = c.eps = c.booklet = true;
    c.colorspace = "CMYK";
    return c;
}
Choice svg_zip()
{
    Choice c;
    c.svg = c.zip = true;
    return c;
}
Choice eps_rgb()
{
    Choice c;
    c.eps = true;
    return c;
}
Choice pdf_rgb()
{
    Choice c;
    c.pdf = true;
    return c;
}
Choice jpg_webp_cmyk()
{
    Choice c;
    c.jpg = c.webp = true;
    c.colorspace = "CMYK";
    return c;
}
// Selects all eight formats; the colour space is a parameter because the totals differ between the
// two, 20 in RGB and 23 in CMYK for three objects.
Choice everything(const char *colorspace)
{
    Choice c;
    c.png = c.jpg = c.webp = c.eps = c.pdf = c.svg = c.booklet = c.zip = true;
    c.colorspace = colorspace;
    return c;
}

}  // namespace

// Checks the number of progress steps, the two flags and the output folders together, as all of
// them follow from the same selection.
TEST(ExportPlanner, TotalsFlagsAndFoldersForThreeObjects)
{
    struct Case {
        const char *name;
        Choice choice;
        int total;
        bool bitmap;
        bool eps_cmyk;
        QStringList folders;
    };
    // For three objects, a CMYK PDF costs a rendering and a converted copy each, 3 * 2 = 6. A
    // booklet costs one PDF per object and one merge, 3 + 1 = 4. PDF, EPS and booklet in CMYK
    // share the PDF steps: 3 * 3 + 1 = 10. ZIP adds one step for the whole run. The bitmap flag is
    // set for JPG and WEBP without PNG too, yet no PNG folder is then listed.
    const Case cases[] = {
        {"PNG+JPG RGB", png_jpg_rgb(), 6, true, false, {"PNG", "JPG"}},
        {"PDF CMYK", pdf_cmyk(), 6, false, false, {"PDF-CMYK"}},
        {"Booklet RGB", booklet_rgb(), 4, false, false, {"BOOKLET"}},
        // Inkscape's EPS converted by Ghostscript: no PDF rendering for it.
        {"EPS CMYK", eps_cmyk(), 3, false, true, {"EPS-CMYK"}},
        {"PDF+EPS+Booklet CMYK", pdf_eps_booklet_cmyk(), 10, false, true, {"PDF-CMYK", "EPS-CMYK", "BOOKLET-CMYK"}},
        {"SVG+ZIP", svg_zip(), 4, false, false, {"SVG", "ZIP"}},
        {"EPS RGB", eps_rgb(), 3, false, false, {"EPS"}},
        {"PDF RGB", pdf_rgb(), 3, false, false, {"PDF"}},
        {"JPG+WEBP CMYK", jpg_webp_cmyk(), 6, true, false, {"JPG-CMYK", "WEBP"}},
        {"all RGB",
         everything("RGB"),
         3 * 6 + 1 + 1,
         true,
         false,
         {"PNG", "JPG", "WEBP", "PDF", "EPS", "SVG", "BOOKLET", "ZIP"}},
        // png, jpg, webp, eps (from its own EPS), pdf rendering, pdf CMYK copy, svg: 7 per object.
        {"all CMYK",
         everything("CMYK"),
         3 * 7 + 1 + 1,
         true,
         true,
         {"PNG", "JPG-CMYK", "WEBP", "PDF-CMYK", "EPS-CMYK", "SVG", "BOOKLET-CMYK", "ZIP"}},
    };
    // The planner gets the number of objects alone, so no drawing or ID is needed.
    for (const Case &c : cases) {
        const TesviraPlanTotals plan = exportplanner::plan_totals(options_for(c.choice), 3);
        EXPECT_EQ(plan.process_to_finished, c.total) << c.name;
        EXPECT_EQ(plan.use_bitmapPNG, c.bitmap) << c.name;
        EXPECT_EQ(plan.eps_useCMYK, c.eps_cmyk) << c.name;
        EXPECT_EQ(plan.folders, c.folders) << c.name;
    }
}

// This order is not that of the folders above, which begin with PNG and JPG; code that pairs the
// two lists by position would mix up formats.
TEST(ExportPlanner, FormatNamesFollowTheFixedOrderWithoutZip)
{
    EXPECT_EQ(exportplanner::format_names(options_for(everything("RGB"))),
              QStringList({"SVG", "PDF", "PNG", "EPS", "WEBP", "JPG", "BOOKLET"}));
    // With ZIP as the sole choice nothing is left to name, so the list is empty.
    Choice zip_only;
    zip_only.zip = true;
    EXPECT_TRUE(exportplanner::format_names(options_for(zip_only)).isEmpty());
}

// The colour space alone does not decide: a CMYK JPG needs no Ghostscript, while a booklet needs
// it in RGB too, for merging its pages.
TEST(ExportPlanner, GhostscriptIsNeededForBookletAndCmykPdfOrEpsOnly)
{
    struct Case {
        const char *name;
        Choice choice;
        bool needed;
    };
    // Built in place because the only JPG builder above selects WEBP as well.
    Choice jpg_cmyk;
    jpg_cmyk.jpg = true;
    jpg_cmyk.colorspace = "CMYK";
    const Case cases[] = {
        {"Booklet RGB", booklet_rgb(), true}, {"PDF CMYK", pdf_cmyk(), true}, {"EPS CMYK", eps_cmyk(), true},
        {"PDF RGB", pdf_rgb(), false},        {"EPS RGB", eps_rgb(), false},  {"JPG CMYK", jpg_cmyk, false},
        {"SVG+ZIP", svg_zip(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(exportplanner::needs_ghostscript(options_for(c.choice)), c.needed) << c.name;
}
