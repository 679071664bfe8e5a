// Files made by the real Inkscape and Ghostscript are accepted; the same files cut short where a
// full disk cuts them, damaged, or replaced by a few bytes of anything are refused with a reason
// that names the file.
#include "engine/error.h"
#include "engine/files/outputcheck.h"

#include "support/filechecks.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>

#include <zlib.h>

#include <sys/mount.h>

#include <gtest/gtest.h>

namespace {

// The drawing that run_inkscape exports from; the object taken out of it is the one with the id
// "badge".
const QString drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/outputs/badge.svg");

// A sample's file name inside samples_dir and the type handed to the check. The type is given on
// its own and not derived from the name.
struct Sample {
    QString name;
    QString type;
};

// Reports success once the bytes have left Qt's buffer: without the flush, a write that fails late
// would surface in the destructor, where no one sees it. Empty content counts as written, since 0
// bytes written equals size 0, so this also makes empty files.
bool write_file(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// The message of the refusal, or "" when the file is accepted.
QString refusal(const QString &path, const QString &type, const QString &shown_as = QString())
{
    try {
        // Acceptance is the absence of an exception. An exception of another type passes through
        // refusal() and fails the test that called it, so it cannot be mistaken for a refusal.
        outputcheck::verify(path, type, shown_as);
    } catch (const TesviraOutputError &error) {
        return error.text();
    }
    // A null string compares equal to an empty one in Qt, so callers can test for acceptance with
    // QString().
    return QString();
}

// Exports one object of the drawing and returns Inkscape's exit code alone. Whether the file at
// target is whole is for the caller or the check to find out.
int run_inkscape(const QString &type, const QString &target)
{
    QStringList args{QStringLiteral("--export-id=badge"), QStringLiteral("--export-id-only"),
                     QStringLiteral("--export-type=") + type};
    if (type == QLatin1String("svg"))
        args << QStringLiteral("--export-plain-svg");
    args << QStringLiteral("--export-filename=") + target << drawing;
    return filechecks::run(QStringLiteral("inkscape"), args).exit_code;
}

// The shared options go in front of the caller's because Ghostscript works through its command
// line in order: an option placed after an input file comes too late for that file.
int run_gs(const QStringList &args)
{
    return filechecks::run(QStringLiteral("gs"), QStringList{QStringLiteral("-q"), QStringLiteral("-dSAFER"),
                                                             QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE")}
                                                     + args)
        .exit_code;
}

// Arguments for run_gs that convert source to CMYK on the given device. The source stands last so
// that the device, the colour settings and the output name are in force when it is read.
QStringList cmyk(const QString &device, const QString &target, const QString &source)
{
    return {QStringLiteral("-sDEVICE=") + device, QStringLiteral("-sColorConversionStrategy=CMYK"),
            QStringLiteral("-dProcessColorModel=/DeviceCMYK"), QStringLiteral("-sOutputFile=") + target, source};
}

// Overwrites four bytes in place, highest byte first, the order PNG uses for its numbers. The
// shifts run 24, 16, 8, 0, so 49 becomes 00 00 00 31 in hex. The array must already reach at + 4
// bytes.
void put_big_endian(QByteArray &bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The PNG with a header that promises more rows than its image data holds; every checksum is right.
QByteArray taller_png(QByteArray png, int extra_rows)
{
    // Signature (8 bytes), then the header chunk: length (4), "IHDR" (4), width (4), height (4), five
    // more fields (5), and the checksum over type and fields.
    const int height_at = 16 + 4;
    // Reads the height back with the same byte order put_big_endian writes. The cast to quint8
    // matters: where char is signed, a byte of 0x80 or more would otherwise fill the upper bits
    // with ones.
    quint32 height = 0;
    for (int i = 0; i < 4; ++i)
        height = (height << 8) | static_cast<quint8>(png[height_at + i]);
    put_big_endian(png, height_at, height + static_cast<quint32>(extra_rows));
    // This must follow the new height, as the checksum covers it: 17 bytes from offset 12 are the
    // 4 of "IHDR" and the 13 of its fields, and they end at 29, where the checksum lies. With the
    // old checksum the file would be refused for that and not for its missing rows.
    put_big_endian(png, 29, static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17)));
    return png;
}

// ---- Hand-made PDFs: forms the two programs do not write today -----------------------------------
// The cross-reference sections are made from the real offsets; poppler reads the page count back.

QByteArray number(qint64 value) { return QByteArray::number(value); }

// The text with the first line that starts with prefix replaced by line.
QByteArray with_line(QByteArray text, const QByteArray &prefix, const QByteArray &line)
{
    // Searching for the line break before the prefix keeps matches to line starts. A failed search
    // gives -1 + 1 = 0, which the test below turns into an empty result; a prefix on the very
    // first line is not found either, as no line break precedes it.
    const int start = text.indexOf("\n" + prefix) + 1;
    if (start <= 0)
        return QByteArray();
    // The replaced stretch stops before the line break, so the next line stays a line of its own.
    return text.replace(start, text.indexOf('\n', start) - start, line);
}

// Builds a PDF with a plain cross-reference table. The body at index i becomes object i + 1, so
// the catalog has to come first for "/Root 1 0 R" to hold, and references between bodies must
// count the same way.
QByteArray classic_pdf(const QList<QByteArray> &bodies)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < bodies.size(); ++i) {
        // Taken before the object is appended, so it is the offset of its "N 0 obj" line. The
        // first is 9, the length of the header line with its line break.
        offsets << pdf.size();
        pdf += number(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    // The table's own offset, needed again after startxref.
    const int xref = pdf.size();
    // The count includes the free entry for object 0, so three bodies give "0 4". /Size in the
    // trailer follows the same count.
    pdf += "xref\n0 " + number(bodies.size() + 1) + "\n0000000000 65535 f \n";
    // A table entry has a fixed length of 20 bytes: ten digits, then the ten characters of " 00000
    // n " and the line break. The space before the line break is part of that length, and dropping
    // it would shift the entries after it.
    for (const int offset : offsets)
        pdf += number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + number(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + number(xref)
           + "\n%%EOF\n";
    return pdf;
}

// One row of a cross-reference stream with the column widths 1, 4 and 2 that object_stream_pdf
// declares in /W. Type 0 is a free object, 1 an object at offset field2, 2 an object inside stream
// field2 at position field3. xref_entry(2, 4, 1) gives 02 00 00 00 04 00 01.
QByteArray xref_entry(int type, quint32 field2, quint16 field3)
{
    QByteArray entry(7, '\0');
    entry[0] = static_cast<char>(type);
    for (int i = 0; i < 4; ++i)
        entry[1 + i] = static_cast<char>(field2 >> (24 - 8 * i));
    entry[5] = static_cast<char>(field3 >> 8);
    entry[6] = static_cast<char>(field3);
    return entry;
}

// Catalog, page tree and page inside a compressed object stream (object 4), found through a
// cross-reference stream (object 5): what PDF writers make when asked for the smallest files.
QByteArray object_stream_pdf()
{
    // The position in this array decides the object number, 1 to 3, which the references between
    // the three rely on.
    const QByteArray objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 40] >>"};
    // The index holds pairs of object number and offset, counted from the start of data. The
    // catalog takes 33 characters and a line break, so object 2 starts at 34 and the index begins
    // "1 0 2 34 ". Its length becomes /First, because data follows it directly.
    QByteArray index;
    QByteArray data;
    for (int i = 0; i < 3; ++i) {
        index += number(i + 1) + ' ' + number(data.size()) + ' ';
        data += objects[i] + '\n';
    }
    // qCompress puts the length in front of the zlib stream.
    const QByteArray packed = qCompress(index + data).mid(4);

    // The comment line with four bytes above 127 is the customary sign that the file holds binary
    // data.
    QByteArray pdf = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    const int object_stream = pdf.size();
    pdf += "4 0 obj\n<< /Type /ObjStm /N 3 /First " + number(index.size()) + " /Filter /FlateDecode /Length "
           + number(packed.size()) + " >>\nstream\n" + packed + "\nendstream\nendobj\n";
    const int xref = pdf.size();
    // The rows must stand in object order from 0 to 5, since a row's place gives its object
    // number: the free entry, three objects inside stream 4, then streams 4 and 5 by their
    // offsets. The last row is the cross-reference stream's entry for itself.
    QByteArray entries = xref_entry(0, 0, 65535);
    for (int i = 0; i < 3; ++i)
        entries += xref_entry(2, 4, static_cast<quint16>(i));
    entries += xref_entry(1, static_cast<quint32>(object_stream), 0);
    entries += xref_entry(1, static_cast<quint32>(xref), 0);
    // The stream's dictionary does the trailer's work, so /Root and /Size stand here and no
    // trailer keyword follows. The rows are stored without a filter: 6 of 7 bytes, a /Length of
    // 42.
    pdf += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R /Length " + number(entries.size()) + " >>\nstream\n"
           + entries + "\nendstream\nendobj\nstartxref\n" + number(xref) + "\n%%EOF\n";
    return pdf;
}

// Bodies for classic_pdf in the order their numbers demand: catalog 1, page tree 2, page 3.
const QList<QByteArray> one_page{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 40] >>"};
// A well-formed file with an empty page tree, so that the missing page is all there is to refuse.
const QList<QByteArray> no_page{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};

// Samples are made once and shared by the tests, which read them and write their own files into
// dir. googletest builds a new fixture object for each test, so dir starts empty every time while
// the static members stay.
class OutputCheck : public ::testing::Test
{
protected:
    // The real programs run once for the whole program: Inkscape takes seconds per start.
    static void SetUpTestSuite()
    {
        // This has to come first: sample() reads samples_dir, and the lambda below goes through
        // sample().
        samples_dir = std::make_unique<QTemporaryDir>();
        const auto at = [](const char *name) { return sample(QString::fromLatin1(name)); };
        // &= does not stop at the first failure as && would. The remaining samples are still
        // attempted, and made_ok stays false once one has failed.
        for (const char *type : {"png", "pdf", "eps", "svg"})
            made_ok &= run_inkscape(QString::fromLatin1(type), at("inkscape.") + QString::fromLatin1(type)) == 0;
        // The Ghostscript samples are converted from inkscape.pdf, so they depend on the loop
        // above having run.
        made_ok &= run_gs(cmyk(QStringLiteral("pdfwrite"), at("gs-cmyk.pdf"), at("inkscape.pdf"))) == 0;
        made_ok &= run_gs(cmyk(QStringLiteral("eps2write"), at("gs-cmyk.eps"), at("inkscape.pdf"))) == 0;
        // Two inputs joined into one document of two pages. It reads gs-cmyk.pdf, so it must come
        // after that file is made.
        made_ok &= run_gs({QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-sOutputFile=") + at("gs-booklet.pdf"),
                           at("inkscape.pdf"), at("gs-cmyk.pdf")})
                   == 0;
        // An interlaced PNG stores its pixels in several passes over the image and not row by row,
        // so its data has another layout and amount than that of the plain sample.
        const QStringList interlace{at("inkscape.png"), QStringLiteral("-interlace"), QStringLiteral("PNG"),
                                    at("interlaced.png")};
        made_ok &= filechecks::run(QStringLiteral("/usr/bin/convert"), interlace).exit_code == 0;
        made_ok &= write_file(at("classic.pdf"), classic_pdf(one_page));
        made_ok &= write_file(at("object-stream.pdf"), object_stream_pdf());
        // A document type that names an outside DTD: nothing is fetched, and nothing needs to be.
        made_ok &= write_file(at("doctype.svg"),
                              "<?xml version=\"1.0\" standalone=\"no\"?>\n"
                              "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                              "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
                              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                              "<rect width=\"4\" height=\"4\"/></svg>\n");
    }

    // Destroying the QTemporaryDir deletes the samples with it, at the end of the suite and not
    // when static objects are torn down.
    static void TearDownTestSuite() { samples_dir.reset(); }

    // A fatal failure in SetUp keeps the test body from running, so a missing program shows up as
    // this one message and not as a string of misleading refusals.
    void SetUp() override { ASSERT_TRUE(made_ok) << "a sample output could not be made"; }

    static QString sample(const QString &name) { return samples_dir->path() + QLatin1Char('/') + name; }

    // The acceptance test and the cutting test both loop over this list. A name added here also
    // needs a step in SetUpTestSuite that makes the file.
    static inline const QList<Sample> samples{
        {"inkscape.png", "png"},   {"interlaced.png", "png"}, {"inkscape.pdf", "pdf"},      {"gs-cmyk.pdf", "pdf"},
        {"gs-booklet.pdf", "pdf"}, {"classic.pdf", "pdf"},    {"object-stream.pdf", "pdf"}, {"inkscape.eps", "eps"},
        {"gs-cmyk.eps", "eps"},    {"inkscape.svg", "svg"},   {"doctype.svg", "svg"},
    };

    static inline std::unique_ptr<QTemporaryDir> samples_dir;
    // Starts true and is changed by &= alone, so it can go from true to false but not back.
    static inline bool made_ok = true;
    QTemporaryDir dir;
};

TEST_F(OutputCheck, WholeOutputsAreAccepted)
{
    // The samples are what they claim to be, read by programs other than the check.
    EXPECT_EQ(filechecks::identify(sample("inkscape.png"), "%wx%h"), "60x44");
    // Proves that convert did interlace the image; otherwise this sample would just repeat the
    // plain one.
    EXPECT_EQ(filechecks::identify(sample("interlaced.png"), "%wx%h %[interlace]"), "60x44 PNG");
    EXPECT_EQ(filechecks::pdf_pages(sample("gs-booklet.pdf")), 2);
    for (const char *pdf : {"inkscape.pdf", "gs-cmyk.pdf", "classic.pdf", "object-stream.pdf"})
        EXPECT_EQ(filechecks::pdf_pages(sample(pdf)), 1) << pdf;
    // The nullpage device draws nothing, so an exit code of 0 says that Ghostscript could
    // interpret the file to its end.
    for (const char *eps : {"inkscape.eps", "gs-cmyk.eps"})
        EXPECT_EQ(run_gs({QStringLiteral("-sDEVICE=nullpage"), sample(eps)}), 0) << eps;
    // The search text is also the start of "/Type /Pages", so finding it nowhere shows that both
    // the page and the page tree are hidden in the compressed stream.
    EXPECT_TRUE(filechecks::read_file(sample("object-stream.pdf")).indexOf("/Type /Page") < 0)
        << "the page object must lie out of sight";

    for (const Sample &s : samples)
        EXPECT_EQ(refusal(sample(s.name), s.type), QString()) << s.name.toStdString();
}

TEST_F(OutputCheck, OutputsCutShortAreRefused)
{
    // A full disk cuts at a block boundary (the seen EPS: 102 400 of 166 170 bytes); the rest of the
    // cuts fall anywhere, down to the last few bytes.
    const QHash<QString, QString> reasons{{"png", "is cut short: its PNG data stops before the end chunk"},
                                          {"pdf", "is cut short: no %%EOF at its end"},
                                          {"eps", "is cut short: no %%EOF at its end"},
                                          {"svg", "is not well-formed XML: "}};
    // Counts the cuts really judged. Many are skipped below, and without the count a loop that
    // skipped them all would pass.
    int tried = 0;
    for (const Sample &s : samples) {
        const QByteArray whole = filechecks::read_file(sample(s.name));
        const int size = whole.size();
        // Fixed lengths stand for block boundaries, fractions for cuts in the middle. The last two
        // hit the very end: in a PNG, size - 1 and size - 3 fall inside the checksum that closes
        // the end chunk.
        QList<int> cuts{8, 4096, 65536, 102400, size / 4, size / 2, size * 3 / 4, size - 3, size - 1};
        // std::unique drops equal neighbours only, so the list must be sorted first.
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (const int cut : cuts) {
            // For a small sample the fixed lengths can lie at or beyond its end, where nothing
            // would be cut off.
            if (cut <= 0 || cut >= size)
                continue;
            const QByteArray part = whole.left(cut);
            // Losing only the final line break leaves a text file whole.
            if (s.type != QLatin1String("png") && whole.mid(cut).trimmed().isEmpty())
                continue;
            const QString path = dir.filePath(QStringLiteral("cut-%1-%2").arg(cut).arg(s.name));
            ASSERT_TRUE(write_file(path, part));
            const QString message = refusal(path, s.type);
            // The comparison is by beginning, as the reason for an SVG ends in a colon and the
            // parser's own words come after it.
            EXPECT_TRUE(message.startsWith(path + QStringLiteral(" ") + reasons[s.type]))
                << s.name.toStdString() << " cut at " << cut << " of " << size << ": " << message.toStdString();
            ++tried;
        }
    }
    EXPECT_GT(tried, 50);
}

TEST_F(OutputCheck, DamagedAndForeignFilesAreRefused)
{
    const QByteArray png = filechecks::read_file(sample("inkscape.png"));
    const QByteArray pdf = filechecks::read_file(sample("inkscape.pdf"));
    const QByteArray eps = filechecks::read_file(sample("inkscape.eps"));
    const QByteArray gs_eps = filechecks::read_file(sample("gs-cmyk.eps"));
    const QByteArray svg = filechecks::read_file(sample("inkscape.svg"));
    // The length is given because the third byte is zero: without it the array would end after two
    // bytes.
    const QByteArray garbage("\x1b\x7f\x00q\xffZ\x03!", 8);

    QByteArray flipped_png = png;
    // Skips the four letters of the chunk's name and four bytes of its data. One bit is flipped
    // there and the chunk's checksum is left alone, so the two no longer agree.
    const int image_data = png.indexOf("IDAT") + 8;
    flipped_png[image_data] = static_cast<char>(flipped_png[image_data] ^ 0x20);
    // The table's entry for object 1 (the line after the free entry of object 0) off by one byte.
    QByteArray misplaced_pdf = pdf;
    // " 65535 f" is 8 characters and the entry's ending 2 more, so adding 10 lands on the first
    // digit of the entry for object 1.
    const int entry = pdf.indexOf(" 65535 f") + 10;
    const int misplaced_offset = pdf.mid(entry, 10).toInt() + 1;
    // Padded to ten digits again, so the file keeps its length and the other offsets stay right.
    // The misplaced object is then the single fault.
    misplaced_pdf.replace(entry, 10, number(misplaced_offset).rightJustified(10, '0'));
    // The last startxref is the one a reader follows; 10 is the length of the word with its line
    // break.
    const int startxref = pdf.lastIndexOf("startxref\n") + 10;
    const QByteArray xref_offset = pdf.mid(startxref, pdf.indexOf('\n', startxref) - startxref);
    QByteArray misdirected_pdf = pdf;
    // The number stands behind the objects and the table, so even if it loses a digit nothing that
    // an offset points to moves.
    misdirected_pdf.replace(startxref, xref_offset.size(), number(xref_offset.toInt() - 7));
    QByteArray beyond_pdf = pdf;
    beyond_pdf.replace(startxref, xref_offset.size(), "99999999");
    QByteArray rootless_pdf = pdf;
    // A swap of equal length: the trailer can still be read, but the key it needs is gone.
    rootless_pdf.replace(pdf.lastIndexOf("/Root"), 5, "/Roof");
    QByteArray boxless_eps = eps;
    // Replaces every occurrence in the file, so that no second box line further down can stand in
    // for the first.
    boxless_eps.replace(QByteArray("%%BoundingBox: "), QByteArray("%%Bounding-box "));
    // "(atend)" is PostScript's way of putting the box off to the end of the file. Here it takes
    // the place of the four numbers.
    const QByteArray atend_eps = with_line(eps, "%%BoundingBox:", "%%BoundingBox: (atend)");
    const QByteArray three_numbers_eps = with_line(eps, "%%BoundingBox:", "%%BoundingBox: 0 1 45");
    // Ghostscript's EPS quotes "%%EOF" inside its data: cut right after the quote, it still ends in
    // those five characters, but not on a line of their own.
    const QByteArray quoted_eof = "1(%%EOF";
    // The case depends on this Ghostscript writing the quote. If it does not, the test stops here
    // and does not go on with a meaningless cut.
    ASSERT_GT(gs_eps.indexOf(quoted_eof), 0);
    const QByteArray quoted_eof_eps = gs_eps.left(gs_eps.indexOf(quoted_eof) + quoted_eof.size());
    // Leaves out what precedes the root element, so that a case can put its own XML declaration
    // and document type in front.
    const QByteArray svg_body = svg.mid(svg.indexOf("<svg"));

    // what names the case in a failure message. reason is the beginning of the text expected after
    // the path, so it may stop before details that vary.
    struct Case {
        const char *what;
        QString type;
        QByteArray content;
        QString reason;
    };
    // Some cases rest on exact sizes. The end chunk of a PNG is 12 bytes: length, name and
    // checksum of 4 each, with no data. The nested entities grow tenfold per level, 10, 100 and
    // 1000 characters for a, b and c. The last case hands over a good PNG as "jpg": a type without
    // a check has to be refused, not let through.
    const Case cases[] = {
        {"empty PNG", "png", "", "is empty"},
        {"empty PDF", "pdf", "", "is empty"},
        {"empty EPS", "eps", "", "is empty"},
        {"empty SVG", "svg", "", "is empty"},
        {"8 bytes of garbage as PNG", "png", garbage, "does not decode as a PNG: Not a PNG file"},
        {"8 bytes of garbage as PDF", "pdf", garbage, "is not a PDF: it does not start with a %PDF- header"},
        {"8 bytes of garbage as EPS", "eps", garbage, "is not an EPS file: it does not start with %!PS-Adobe"},
        {"8 bytes of garbage as SVG", "svg", garbage, "is not well-formed XML: "},
        {"PNG with a changed image byte", "png", flipped_png, "does not decode as a PNG: IDAT: "},
        {"PNG without its end chunk", "png", png.left(png.size() - 12), "is cut short"},
        {"PNG with rows missing", "png", taller_png(png, 5), "does not decode as a PNG: Not enough image data"},
        {"PDF read as PNG", "png", pdf, "does not decode as a PNG: Not a PNG file"},
        {"PDF with an object out of place", "pdf", misplaced_pdf,
         "is damaged: its cross-reference table puts object 1 at offset " + QString::number(misplaced_offset)
             + ", where that object does not start"},
        {"PDF whose startxref points elsewhere", "pdf", misdirected_pdf,
         "is damaged: startxref points at offset " + QString::number(xref_offset.toInt() - 7)
             + ", where no cross-reference table or stream starts"},
        {"PDF whose startxref points past it", "pdf", beyond_pdf, "is damaged: startxref points at offset 99999999"},
        {"PDF without a /Root", "pdf", rootless_pdf, "is damaged: its trailer names no /Root"},
        {"PDF with bytes after %%EOF", "pdf", pdf + "more bytes\n", "is cut short: no %%EOF at its end"},
        {"PDF without a page", "pdf", classic_pdf(no_page), "holds no page"},
        {"PNG read as PDF", "pdf", png, "is not a PDF"},
        {"EPS without a bounding box", "eps", boxless_eps, "has no %%BoundingBox line with four numbers"},
        {"EPS whose box is promised at the end", "eps", atend_eps, "has no %%BoundingBox line with four numbers"},
        {"EPS whose box has three numbers", "eps", three_numbers_eps, "has no %%BoundingBox line with four numbers"},
        {"EPS cut after a quoted %%EOF", "eps", quoted_eof_eps, "is cut short: no %%EOF at its end"},
        {"PostScript that is not EPS", "eps", "%!PS\n0 0 moveto\nshowpage\n%%EOF\n", "is not an EPS file"},
        {"XML with another root", "svg", "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"/>\n",
         "has no <svg> root element in the SVG namespace"},
        {"svg root outside the SVG namespace", "svg", "<svg width=\"4\" height=\"4\"/>",
         "has no <svg> root element in the SVG namespace"},
        {"SVG with bytes after its root", "svg", svg + "<svg/>",
         "is not well-formed XML: Extra content at the end of the document"},
        {"SVG that declares nested entities", "svg",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"aaaaaaaaaa\">\n<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
             + svg_body.left(svg_body.indexOf('>') + 1) + "<desc title=\"&c;\">&c;</desc></svg>\n",
         "declares XML entities, which are not expanded"},
        {"SVG that declares an entity for a local file", "svg",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\"><desc>&secret;</desc></svg>\n",
         "declares XML entities, which are not expanded"},
        {"good PNG as a type without a check", "jpg", png, "cannot be checked: no check for the type \"jpg\""},
    };
    int n = 0;
    for (const Case &c : cases) {
        // The running number keeps the files apart, since many cases share a type.
        const QString path = dir.filePath(QStringLiteral("case%1.%2").arg(n++).arg(c.type));
        ASSERT_TRUE(write_file(path, c.content)) << c.what;
        const QString message = refusal(path, c.type);
        EXPECT_TRUE(message.startsWith(path + QStringLiteral(" ") + c.reason))
            << c.what << ": " << message.toStdString();
    }

    // Here the whole message is compared, so nothing may follow the reason.
    EXPECT_EQ(refusal(dir.filePath(QStringLiteral("never-written.png")), QStringLiteral("png")),
              dir.filePath(QStringLiteral("never-written.png")) + QStringLiteral(" is missing"));
    // A directory exists, so it needs an answer other than "is missing".
    EXPECT_EQ(refusal(dir.path(), QStringLiteral("svg")), dir.path() + QStringLiteral(" is not a file"));
}

TEST_F(OutputCheck, ThePathShownCanBeTheFinalName)
{
    // A staging file is judged under the name the user will look for.
    const QString staging = dir.filePath(QStringLiteral(".tsvq3k8zf.png"));
    ASSERT_TRUE(write_file(staging, ""));
    // The refusal has to begin with the shown name, so the staging name cannot be what the user
    // reads first.
    EXPECT_TRUE(refusal(staging, QStringLiteral("png"), QStringLiteral("/out/PNG/icon1.png"))
                    .startsWith(QStringLiteral("/out/PNG/icon1.png is empty: ")));
    // The shown name serves the message alone: the file judged is still the sample, and it passes.
    EXPECT_EQ(refusal(sample("inkscape.eps"), QStringLiteral("eps"), QStringLiteral("/out/EPS/icon1.eps")), QString());
}

TEST_F(OutputCheck, ProgramsEndingWellOnAFullDiskAreCaught)
{
    const QString disk = dir.filePath(QStringLiteral("disk"));
    SmallDisk small(disk, 64);
    if (!small.mounted)
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";

    // Ghostscript's EPS (hundreds of KiB) fills the disk half-way; Inkscape's PNG then finds it full.
    const QString eps = disk + QStringLiteral("/icon1.eps");
    const QString png = disk + QStringLiteral("/icon1.png");
    // The two exit codes are kept for the failure messages and not tested, as the verdict must
    // hold whatever the programs report.
    const int gs_status = run_gs(cmyk(QStringLiteral("eps2write"), eps, sample("inkscape.pdf")));
    const int inkscape_status = run_inkscape(QStringLiteral("png"), png);
    // Makes sure the disk did cut the file: the sample came from the same source with the same
    // options, so a whole EPS would be as large.
    ASSERT_LT(QFileInfo(eps).size(), filechecks::read_file(sample("gs-cmyk.eps")).size());

    EXPECT_EQ(refusal(eps, QStringLiteral("eps")), eps + QStringLiteral(" is cut short: no %%EOF at its end"))
        << "Ghostscript ended with " << gs_status;
    // How much of the PNG gets onto the disk depends on the space the EPS has left, so an empty, a
    // cut and a missing file are all valid outcomes.
    const QString png_refusal = refusal(png, QStringLiteral("png"));
    // An empty file is told as the full disk it is, not as an object without area.
    EXPECT_TRUE(png_refusal == png + QStringLiteral(" is empty: No space left on device")
                || png_refusal.startsWith(png + QStringLiteral(" is cut short"))
                || png_refusal == png + QStringLiteral(" is missing"))
        << "Inkscape ended with " << inkscape_status << ": " << png_refusal.toStdString();
}

TEST_F(OutputCheck, ObjectsThatCoverNoAreaAreRefused)
{
    // Inkscape exits with 0 for each of these and leaves a page or a box without area, or no PNG.
    const QString cards = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/flat-cards.svg");
    struct Case {
        const char *id;
        const char *type;
        QString reason;
    };
    // card2 has no height and card4 no width, so both directions are covered for each type. For
    // the PNG the reason differs from the one on a full disk, though the file is empty in both.
    const Case cases[] = {
        {"card2", "pdf", "has a page of 105 x 0 pt: the object covers no area"},
        {"card4", "pdf", "has a page of 0 x 60 pt: the object covers no area"},
        {"card2", "eps", "has no area: its bounding box is 0 0 0 0"},
        {"card4", "eps", "has no area: its bounding box is 0 61 0 61"},
        {"card2", "png", "is empty: Inkscape rendered no pixels, as it does for an object that covers no area"},
        {"card4", "png", "is empty: Inkscape rendered no pixels, as it does for an object that covers no area"},
    };
    for (const Case &c : cases) {
        // Adds the card and the type to any failure below, including those of the ASSERT lines,
        // which carry no message of their own.
        SCOPED_TRACE(std::string(c.id) + " as " + c.type);
        const QString type = QString::fromLatin1(c.type);
        const QString target = dir.filePath(QString::fromLatin1(c.id) + QLatin1Char('.') + type);
        // Made ready empty, as a staging file is.
        ASSERT_TRUE(write_file(target, ""));
        // The exit code must be 0 here: the case is about a run that reports success and still
        // leaves nothing usable.
        ASSERT_EQ(filechecks::run(QStringLiteral("inkscape"),
                                  {QStringLiteral("--export-id=") + QLatin1String(c.id),
                                   QStringLiteral("--export-id-only"), QStringLiteral("--export-type=") + type,
                                   QStringLiteral("--export-filename=") + target, cards})
                      .exit_code,
                  0);
        // pdfinfo is asked as an independent witness that one side of the page is 0. The pattern
        // takes either side, so it fits card2 and card4 alike.
        if (type == QLatin1String("pdf")) {
            // What a reader makes of it, the check's reason apart.
            const QString info = QString::fromUtf8(filechecks::run(QStringLiteral("pdfinfo"), {target}).out);
            EXPECT_TRUE(
                info.contains(QRegularExpression(QStringLiteral("Page size:\\s+(0 x [\\d.]+|[\\d.]+ x 0) pts"))))
                << info.toStdString();
        }
        EXPECT_TRUE(refusal(target, type).startsWith(target + QLatin1Char(' ') + c.reason))
            << refusal(target, type).toStdString();
    }
    // The same drawing's cards with an area pass.
    const QString card = dir.filePath(QStringLiteral("card10.pdf"));
    // No export type is given, so Inkscape goes by the ending of the file name, .pdf.
    ASSERT_EQ(filechecks::run(QStringLiteral("inkscape"),
                              {QStringLiteral("--export-id=card10"), QStringLiteral("--export-id-only"),
                               QStringLiteral("--export-filename=") + card, cards})
                  .exit_code,
              0);
    EXPECT_EQ(refusal(card, QStringLiteral("pdf")), QString());
}

}  // namespace
