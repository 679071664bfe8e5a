// The argument lists and the shell's lines are a contract with the outside programs: order and texts
// must not drift.
#include "engine/render/toolcommands.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the list a builder returned, computed while the array is filled, beside
// the list it has to equal. QStringList equality compares length, order and text, so a swapped,
// missing or additional argument fails the row.
struct Case {
    const char *name;
    QStringList actual;
    QStringList expected;
};

// Nothing is started here: "ink" and "gs" are plain text and the paths need not exist. Only the
// lists that the builders return are compared.
TEST(ToolCommands, ArgumentListsAreExact)
{
    // The pages stand in numeric order, which a text sort would change by putting icon10 before
    // icon2. The booklet row expects them last and in just this order.
    const QStringList booklet_pages{"/tmp/t/icon1.pdf", "/tmp/t/icon2.pdf", "/tmp/t/icon10.pdf"};
    // Each row gives its name, the builder's result and the expected list. Shell lines come back
    // as one string, so they are split at "; " and compared action by action. An ID goes into the
    // export-id argument unchanged, even "a/b" or "x y"; the file name beside it is the caller's
    // own and may differ, as a_b.pdf does.
    const Case cases[] = {
        {"png",
         toolcommands::inkscape_render("ink", "png", "icon1", 96, "/tmp/t/icon1.png", "in.svg"),
         {"ink", "--export-id=icon1", "--export-id-only", "--export-dpi=96", "--export-type=png",
          "--export-filename=/tmp/t/icon1.png", "in.svg"}},
        {"pdf",
         toolcommands::inkscape_render("ink", "pdf", "a/b", 300, "/tmp/t/a_b.pdf", "in.svg"),
         {"ink", "--export-id=a/b", "--export-id-only", "--export-dpi=300", "--export-type=pdf",
          "--export-filename=/tmp/t/a_b.pdf", "in.svg"}},
        {"svg adds plain",
         toolcommands::inkscape_render("ink", "svg", "x y", 96, "/o/SVG/x y.svg", "in.svg"),
         {"ink", "--export-id=x y", "--export-id-only", "--export-dpi=96", "--export-type=svg", "--export-plain-svg",
          "--export-filename=/o/SVG/x y.svg", "in.svg"}},
        {"texts as paths",
         toolcommands::inkscape_render("ink", "eps", "t", 96, "/o/t.eps", "in.svg", true),
         {"ink", "--export-id=t", "--export-id-only", "--export-dpi=96", "--export-type=eps", "--export-text-to-path",
          "--export-filename=/o/t.eps", "in.svg"}},
        {"texts as paths on a shell line",
         toolcommands::inkscape_file_actions("pdf", "t", 96, "/t/t.pdf", "/d/000001.svg", true).split("; "),
         {"file-open:/d/000001.svg", "export-id:t", "export-id-only:true", "export-dpi:96", "export-type:pdf",
          "export-plain-svg:false", "export-text-to-path:true", "export-area-page:false", "export-area-drawing:false",
          "export-filename:/t/t.pdf", "export-do", "file-close"}},
        {"shell without a drawing", toolcommands::inkscape_shell("ink", ""), {"ink", "--shell"}},
        // A document is opened and closed on its own line, whichever the format.
        {"document line",
         toolcommands::inkscape_file_actions("pdf", "icon1", 96, "/t/icon1.pdf", "/d/000001.svg").split("; "),
         {"file-open:/d/000001.svg", "export-id:icon1", "export-id-only:true", "export-dpi:96", "export-type:pdf",
          "export-plain-svg:false", "export-text-to-path:false", "export-area-page:false", "export-area-drawing:false",
          "export-filename:/t/icon1.pdf", "export-do", "file-close"}},
        {"plain svg document line",
         toolcommands::inkscape_file_actions("svg", "icon1", 96, "/t/icon1.svg", "/d/000001.svg").split("; "),
         {"file-open:/d/000001.svg", "export-id:icon1", "export-id-only:true", "export-dpi:96", "export-type:svg",
          "export-plain-svg:true", "export-text-to-path:false", "export-area-page:false", "export-area-drawing:false",
          "export-filename:/t/icon1.svg", "export-do", "file-close"}},
        {"cmyk pdf",
         toolcommands::ghostscript_cmyk_pdf("gs", "/tmp/t/icon1-cmyk.pdf", "/tmp/t/icon1.pdf"),
         {"gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOCACHE", "-sDEVICE=pdfwrite", "-sColorConversionStrategy=CMYK",
          "-dProcessColorModel=/DeviceCMYK", "-dAutoRotatePages=/None", "-sOutputFile=/tmp/t/icon1-cmyk.pdf",
          "/tmp/t/icon1.pdf"}},
        {"cmyk eps",
         toolcommands::ghostscript_cmyk_eps("gs", "/o/EPS-CMYK/icon1-CMYK.eps", "/tmp/t/icon1.eps"),
         {"gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOCACHE", "-sDEVICE=eps2write", "-sColorConversionStrategy=CMYK",
          "-dProcessColorModel=/DeviceCMYK", "-dAutoRotatePages=/None", "-dEPSCrop",
          "-sOutputFile=/o/EPS-CMYK/icon1-CMYK.eps", "/tmp/t/icon1.eps"}},
        {"booklet",
         toolcommands::ghostscript_booklet("gs", "/o/BOOKLET/icon-booklet.pdf", booklet_pages),
         {"gs", "-q", "-sDEVICE=pdfwrite", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dAutoRotatePages=/None",
          "-sOutputFile=/o/BOOKLET/icon-booklet.pdf", "/tmp/t/icon1.pdf", "/tmp/t/icon2.pdf", "/tmp/t/icon10.pdf"}},
    };
    // The loop uses EXPECT_EQ, so one wrong list does not hide the rows after it; the row's name
    // tells which builder drifted.
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Ghostscript reads its output file name as a pattern, so a name made from user text must be
// escaped before it goes into -sOutputFile.
TEST(ToolCommands, GhostscriptOutputNamesExactlyTheFile)
{
    // "%d" would become a page number and "|cmd" a pipe; both must stay plain file names.
    EXPECT_EQ(toolcommands::ghostscript_output("/o/BOOKLET/100%-booklet.pdf"), "/o/BOOKLET/100%%-booklet.pdf");
    // Every percent sign is doubled, not just the first: two go in and four come out. Ghostscript
    // also knows "%pipe%" as a prefix that starts a command.
    EXPECT_EQ(toolcommands::ghostscript_output("/o/x%pipe%y.pdf"), "/o/x%%pipe%%y.pdf");
    // Ghostscript takes a name that begins with "|" as a command to run. The check asks for a
    // leading slash alone and leaves the folder in front of the name open.
    EXPECT_TRUE(toolcommands::ghostscript_output("|evil.pdf").startsWith('/'));
}

// Decides which texts may stand inside an action of an Inkscape shell line, where they cannot be
// quoted as a process argument is.
TEST(ToolCommands, WhatAShellLineCanCarry)
{
    // Hides the outer Case inside this test; the text is a QString because some rows hold
    // characters beyond ASCII.
    struct Case {
        QString text;
        bool fits;
    };
    // A semicolon separates actions and a line break ends the line, so either would cut the text
    // in two. Control characters, the Unicode line separator and blanks at either end are refused
    // as well. Inner blanks, slashes, colons and accented letters pass.
    const Case cases[] = {
        {"icon1", true},
        {"a/b", true},
        {"ic:on", true},
        {QStringLiteral("ícone 5"), true},
        {"/o/x y/.tsvab.png", true},
        {"a;b", false},
        {"two\nlines", false},
        {"tab\there", false},
        {" lead", false},
        {"trail ", false},
        {"", false},
        {QString(QChar(0x2028)), false},
        {QStringLiteral("bell\x07"), false},
    };
    // The offending text itself is printed on failure, since these rows have no names.
    for (const Case &c : cases)
        EXPECT_EQ(toolcommands::fits_action(c.text), c.fits) << c.text.toStdString();
}

}  // namespace
