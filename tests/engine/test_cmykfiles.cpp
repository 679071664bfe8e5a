// The finishing of Ghostscript's CMYK files, on small hand-made texts; the real files are checked in
// test_ghostscriptbatch and test_outsideprograms.
#include "engine/cmykfiles.h"

#include <gtest/gtest.h>

namespace {

struct BlendCase {
    const char *name;
    QByteArray pdf;
    QByteArray expected;
    // Count of groups still in RGB afterwards, because they had no spare byte.
    int left;
};

// "/CS/DeviceCMYK" is one byte longer than "/CS/DeviceRGB", so the change needs a blank it can use
// up: a newline or space before the key, or one after it. Three blanks after the key give one away
// and move the other two behind the name. Without a blank the group stays as it is and is counted.
TEST(CmykFiles, GroupsBlendInCmykWithoutMovingAnyByte)
{
    const QByteArray stream = "<</Length 20>>stream\nq /CS/DeviceRGB cs Q\nendstream";
    const BlendCase cases[] = {
        {"as Ghostscript writes it", "<</Type/Group\n/S/Transparency\n/I true\n/CS/DeviceRGB>>",
         "<</Type/Group\n/S/Transparency\n/I true/CS/DeviceCMYK>>", 0},
        {"space after the key", "<< /CS /DeviceRGB >>", "<< /CS/DeviceCMYK >>", 0},
        {"wide space", "<< /CS   /DeviceRGB>>", "<< /CS/DeviceCMYK  >>", 0},
        {"no byte to take", "<</CS/DeviceRGB>>", "<</CS/DeviceRGB>>", 1},
        {"an image's colour space is no group's", "<</ColorSpace/DeviceRGB>>", "<</ColorSpace/DeviceRGB>>", 0},
        {"a longer name", "<< /CS/DeviceRGBX>>", "<< /CS/DeviceRGBX>>", 0},
        {"stream data is left alone", "1 0 obj\n" + stream + "\n<< /CS/DeviceRGB>>",
         "1 0 obj\n" + stream + "\n<</CS/DeviceCMYK>>", 0},
    };
    for (const BlendCase &c : cases) {
        QByteArray pdf = c.pdf;
        EXPECT_EQ(cmykfiles::blend_in_cmyk(pdf), c.left) << c.name;
        EXPECT_EQ(pdf, c.expected) << c.name;
        // A PDF finds its objects by byte offset, so a changed length would put every later object
        // in the wrong place.
        EXPECT_EQ(pdf.size(), c.pdf.size()) << c.name;
    }
}

TEST(CmykFiles, RgbIsSeenOutsideStreamsOnly)
{
    const struct {
        QByteArray pdf;
        bool rgb;
    } cases[] = {
        {"<</CS/DeviceCMYK>>", false},
        {"<</ColorSpace/DeviceRGB>>", true},
        {"<</ColorSpace[/CalRGB<<>>]>>", true},
        {"<</Length 13>>stream\n/DeviceRGB cs\nendstream", false},
        {"<</Length 13>>stream\n/DeviceRGB cs\nendstream\n<</CS/DeviceRGB>>", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cmykfiles::names_rgb(c.pdf), c.rgb) << c.pdf.toStdString();
}

struct BoxCase {
    const char *name;
    QByteArray box_lines;
    // Page size in points. The box is cut to 0..width and 0..height: -32 -14 190 38 on a 154 by 24
    // page becomes 0 0 154 24.
    double width, height;
    // False when the header has no box, or when the box and the page share no area; the text must
    // then come back unchanged.
    bool fitted;
    QByteArray expected;
};

TEST(CmykFiles, EpsBoxIsCutToThePage)
{
    const BoxCase cases[] = {
        {"text's font boxes", "%%BoundingBox: -32 -14 190 38\n%%HiResBoundingBox: -31.60 -13.50 189.60 37.40\n", 154, 24,
         true, "%%BoundingBox: 0 0 154 24\n%%HiResBoundingBox: 0.00 0.00 154.00 24.00\n"},
        {"ink inside the page stays", "%%BoundingBox: 2 3 70 40\n%%HiResBoundingBox: 2.50 3.20 69.10 39.90\n", 75, 45,
         true, "%%BoundingBox: 2 3 70 40\n%%HiResBoundingBox: 2.50 3.20 69.10 39.90\n"},
        {"integer box alone", "%%BoundingBox: -2 -4 30 225\n", 30, 225, true, "%%BoundingBox: 0 0 30 225\n"},
        {"no box", "%%Title: x\n", 30, 225, false, "%%Title: x\n"},
        {"nothing on the page", "%%BoundingBox: 40 50 60 70\n", 30, 30, false, "%%BoundingBox: 40 50 60 70\n"},
    };
    const QByteArray head = "%!PS-Adobe-3.0 EPSF-3.0\n";
    // This second box follows %%EndComments, so it is outside the header and has to survive in
    // each case.
    const QByteArray rest = "%%EndComments\n%%BoundingBox: 1 2 3 4\n%%EOF\n";
    for (const BoxCase &c : cases) {
        QByteArray eps = head + c.box_lines + rest;
        EXPECT_EQ(cmykfiles::fit_box_to_page(eps, c.width, c.height), c.fitted) << c.name;
        // Only the header's lines change; a box line in the body is the page's own business.
        EXPECT_EQ(eps, head + c.expected + rest) << c.name;
    }
}

}  // namespace
