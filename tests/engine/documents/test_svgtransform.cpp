// Transform lists read as one matrix: each kind of step, lists composed left to right, and what
// cannot be read refused rather than guessed.
#include "engine/documents/svgtransform.h"

#include <gtest/gtest.h>

namespace {

TEST(SvgTransform, ListsBecomeOneMatrixAndTheUnreadableNone)
{
    struct Case {
        const char *text;
        const char *matrix;  // nullptr: cannot be read
    };
    const Case cases[] = {
        {"", "matrix(1,0,0,1,0,0)"},
        {"translate(4,4) scale(0.5)", "matrix(0.5,0,0,0.5,4,4)"},
        {"scale(0.5) translate(10 , 10)", "matrix(0.5,0,0,0.5,5,5)"},
        {"translate(3)", "matrix(1,0,0,1,3,0)"},
        {"scale(2,3),matrix(1 0 0 1 1 1)", "matrix(2,0,0,3,2,3)"},
        {"rotate(90 10 0)", "matrix(6.123233995736766e-17,1,-1,6.123233995736766e-17,10,-10)"},
        {"skewX(45)", "matrix(1,0,0.99999999999999989,1,0,0)"},
        {"rotate(1 2)", nullptr},
        {"translate(a,b)", nullptr},
        {"perspective(2)", nullptr},
        {"scale(2) junk", nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<SvgTransform> read = SvgTransform::parse(QString::fromUtf8(c.text));
        if (!c.matrix) {
            EXPECT_FALSE(read) << c.text;
            continue;
        }
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->text().toStdString(), c.matrix) << c.text;
    }
    // What the folding needs: the translation apart from the rest.
    const SvgTransform folded = *SvgTransform::parse("translate(4,4) scale(0.5) translate(10,10)");
    EXPECT_EQ(folded.dx(), 9);
    EXPECT_EQ(folded.dy(), 9);
    EXPECT_EQ(folded.linear().text().toStdString(), "matrix(0.5,0,0,0.5,0,0)");
}

}  // namespace
