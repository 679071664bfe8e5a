/*
 * Turns PDFs into print-ready PDF/X-4 files, singly or joined into a booklet, by changing each
 * document in memory with qpdf and writing it out through a staged file. Only make converts the
 * content and sets the page boxes; a booklet's pages, and a file that is merely identified, keep
 * the boxes and colours they arrive with. All three routes then pass through identify, which
 * replaces the document-level data, and write, in that order. The IDs are seeded from the input
 * files' bytes on disk, so they follow from the input and the settings.
 */
#include "engine/files/pdfxfile.h"

#include "engine/error.h"
#include "engine/files/quietpdf.h"
#include "engine/files/sourcedate.h"
#include "engine/files/stagedfile.h"
#include "engine/productinfo.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>

#include <memory>
#include <vector>

// No code here uses qpdf's old PointerHolder: its headers need not offer it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// Goes into both the XMP packet and the Info dictionary, which have to agree.
const char *const pdfx_version = "PDF/X-4";
// The content stream selects the colour space by this name and the page's resources define it
// under the same name; if the two differ, the marks refer to a space the page lacks.
const char *const registration_space = "/TesviraRegistration";

// Lengths are in points with y pointing up, as in PDF. Width and height are positive only when the
// corners are in order, which rect_of sees to.
struct Rect {
    double llx = 0, lly = 0, urx = 0, ury = 0;
    double width() const { return urx - llx; }
    double height() const { return ury - lly; }
    // Moves every side outwards, so a width of 100 grown by 10 becomes 120.
    Rect grown(double by) const { return {llx - by, lly - by, urx + by, ury + by}; }
};

// Orders the corners, since a PDF box may name any two opposite ones: [100 50 0 0] becomes 0, 0,
// 100, 50. For anything but an array of four numbers qpdf gives a box of zeros, which set_boxes
// then refuses as too small to trim.
Rect rect_of(QPDFObjectHandle box)
{
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

QPDFObjectHandle box_of(const Rect &rect)
{
    return QPDFObjectHandle::newFromRectangle({rect.llx, rect.lly, rect.urx, rect.ury});
}

// For messages only: 72 points are one inch, so 72 gives "25.4".
QString millimetres(double points) { return QString::number(points * 25.4 / 72, 'f', 1); }

// "x y m x y l S" with the numbers as content streams write them.
std::string line(double x1, double y1, double x2, double y2)
{
    // The fixed format matters: PDF numbers have no exponent form, so 0.00001 has to come out as
    // "0.000" and not as "1e-05".
    const auto n = [](double value) { return QByteArray::number(value, 'f', 3).toStdString(); };
    return n(x1) + ' ' + n(y1) + " m " + n(x2) + ' ' + n(y2) + " l S\n";
}

// Two marks at each corner of trim, each along a cut line and outside bleed.
std::string crop_marks(const Rect &trim, const Rect &bleed)
{
    // The q here and the Q at the end keep the colour and line width to the marks. "1 SCN" is the
    // full tint, and "0 J" gives butt caps, so a mark ends exactly at its computed length.
    std::string marks = std::string("q ") + registration_space + " CS 1 SCN "
                        + QByteArray::number(PdfxFile::mark_width).toStdString() + " w 0 J\n";
    for (const bool left : {true, false}) {
        for (const bool bottom : {true, false}) {
            const double x = left ? trim.llx : trim.urx;
            const double y = bottom ? trim.lly : trim.ury;
            const double out_x = left ? -1 : 1;
            const double out_y = bottom ? -1 : 1;
            // A mark starts beyond the bleed, not at the trim, so it never touches the artwork.
            // With the bleed's lower left corner at 0, 0 and the trim's at 9, 9, the horizontal
            // mark lies at y = 9 and runs left from x = -mark_gap to x = -mark_gap - mark_length;
            // the vertical one lies at x = 9 and runs down likewise.
            const double from_x = (left ? bleed.llx : bleed.urx) + out_x * PdfxFile::mark_gap;
            const double from_y = (bottom ? bleed.lly : bleed.ury) + out_y * PdfxFile::mark_gap;
            marks += line(from_x, y, from_x + out_x * PdfxFile::mark_length, y);
            marks += line(x, from_y, x, from_y + out_y * PdfxFile::mark_length);
        }
    }
    return marks + "Q\n";
}

// The registration colour: a spot colour every separation prints, so the marks show on every plate.
QPDFObjectHandle registration(QPDF &pdf)
{
    // The tint transform for devices that do not print separations: an exponential function from
    // C0 to C1 which, with an exponent of 1, is linear. A tint of 0.5 gives 0.5 of each of the
    // four inks.
    QPDFObjectHandle tint = QPDFObjectHandle::newDictionary();
    tint.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(2));
    tint.replaceKey("/Domain",
                    QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(1)}));
    QPDFObjectHandle none = QPDFObjectHandle::newArray();
    QPDFObjectHandle full = QPDFObjectHandle::newArray();
    for (int i = 0; i < 4; ++i) {
        none.appendItem(QPDFObjectHandle::newInteger(0));
        full.appendItem(QPDFObjectHandle::newInteger(1));
    }
    tint.replaceKey("/C0", none);
    tint.replaceKey("/C1", full);
    tint.replaceKey("/N", QPDFObjectHandle::newInteger(1));
    // "/All" is the name PDF reserves for a colorant that marks every plate. DeviceCMYK is the
    // alternate space, whose four components match the four entries of C0 and C1.
    return pdf.makeIndirectObject(
        QPDFObjectHandle::newArray({QPDFObjectHandle::newName("/Separation"), QPDFObjectHandle::newName("/All"),
                                    QPDFObjectHandle::newName("/DeviceCMYK"), tint}));
}

// Needed for free text: a title such as "Nuts & Bolts" would otherwise break the XML of the
// packet.
QString xml_escaped(const QString &text) { return text.toHtmlEscaped(); }

// A name-based UUID of seed: the same content gives the same ID on every run.
QString uuid_of(const QByteArray &seed)
{
    QByteArray digest = QCryptographicHash::hash(seed, QCryptographicHash::Sha256).left(16);
    // The fixed bits of a UUID: the high half of byte 6 becomes the version, 5 (0xab turns into
    // 0x5b), and the top two bits of byte 8 become the variant, binary 10 (0xff turns into 0xbf).
    digest[6] = static_cast<char>((digest[6] & 0x0f) | 0x50);
    digest[8] = static_cast<char>((digest[8] & 0x3f) | 0x80);
    const QString hex = QString::fromLatin1(digest.toHex());
    return QStringLiteral("uuid:%1-%2-%3-%4-%5")
        .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20, 12));
}

// All values are filled in by one arg() call, in a single pass, so a title that holds "%2" stays
// as typed. Only the title and the producer are escaped; the date and the IDs are expected to hold
// no XML characters.
QByteArray metadata(const QString &title, const QString &producer, const QString &date, const QString &document,
                    const QString &instance)
{
    return QStringLiteral(
               "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
               " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
               "  <rdf:Description rdf:about=\"\"\n"
               "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
               "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
               "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
               "    xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
               "    xmlns:pdfxid=\"http://www.npes.org/pdfx/ns/id/\">\n"
               "   <dc:format>application/pdf</dc:format>\n"
               "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
               "   <xmp:CreateDate>%3</xmp:CreateDate>\n"
               "   <xmp:ModifyDate>%3</xmp:ModifyDate>\n"
               "   <xmp:MetadataDate>%3</xmp:MetadataDate>\n"
               "   <xmp:CreatorTool>%2</xmp:CreatorTool>\n"
               "   <pdf:Producer>%2</pdf:Producer>\n"
               "   <pdf:Trapped>False</pdf:Trapped>\n"
               "   <xmpMM:DocumentID>%4</xmpMM:DocumentID>\n"
               "   <xmpMM:InstanceID>%5</xmpMM:InstanceID>\n"
               "   <xmpMM:RenditionClass>default</xmpMM:RenditionClass>\n"
               "   <xmpMM:VersionID>1</xmpMM:VersionID>\n"
               "   <pdfxid:GTS_PDFXVersion>%6</pdfxid:GTS_PDFXVersion>\n"
               "  </rdf:Description>\n"
               " </rdf:RDF>\n"
               "</x:xmpmeta>\n"
               "<?xpacket end=\"w\"?>")
        .arg(xml_escaped(title), xml_escaped(producer), date, document, instance, QLatin1String(pdfx_version))
        .toUtf8();
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TesviraFileError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

void open(QPDF &pdf, const QString &path)
{
    // Comes before processFile, because qpdf can already warn while it reads the file's structure.
    quietpdf::silence(pdf);
    try {
        // qpdf loads most objects only when they are asked for, so a damaged file can pass here
        // and fail later; the callers that go through the pages catch that themselves.
        pdf.processFile(QFile::encodeName(path).constData());
    } catch (const std::exception &error) {
        throw TesviraOutputError(QStringLiteral("%1 does not read as a PDF: %2").arg(path, error.what()));
    }
}

}  // namespace

// The conversion is built from the constructor's parameter, which hides the member of the same
// name, so it does not depend on the order in which the members are initialised.
PdfxFile::PdfxFile(const PdfxSettings &settings) : settings(settings), conversion(settings.profile) {}

void PdfxFile::make(const QString &source, const QString &target, const QString &title) const
{
    QPDF pdf;
    open(pdf, source);
    try {
        // Conversion comes first, so it sees the drawing alone and not the registration colour and
        // marks that set_boxes adds.
        conversion.convert(pdf);
        set_boxes(pdf);
    } catch (const BaseTesviraException &) {
        // Such an error, for example the one about a bleed too large for the object, already says
        // what is wrong and passes on without a second message around it.
        throw;
    } catch (const std::exception &error) {
        throw TesviraOutputError(QStringLiteral("%1 cannot be made print-ready: %2").arg(source, error.what()));
    }
    identify(pdf, title, file_bytes(source));
    write(pdf, target);
}

void PdfxFile::make_booklet(const QStringList &pages, const QString &target, const QString &title) const
{
    QPDF booklet;
    booklet.emptyPDF();
    QPDFPageDocumentHelper document(booklet);
    // Kept open until the booklet is written: their objects are copied from them as it is.
    std::vector<std::unique_ptr<QPDF>> sources;
    QByteArray seed;
    for (const QString &path : pages) {
        // Each document is held by pointer, so it stays at its address when the vector grows.
        sources.push_back(std::make_unique<QPDF>());
        open(*sources.back(), path);
        try {
            for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(*sources.back()).getAllPages())
                document.addPage(page, false);
        } catch (const std::exception &error) {
            throw TesviraOutputError(QStringLiteral("%1 does not read as a PDF: %2").arg(path, error.what()));
        }
        // Each file adds a digest of 32 bytes, so three files make a seed of 96 bytes however
        // large they are. The order counts: the same pages in another order give another ID.
        seed += QCryptographicHash::hash(file_bytes(path), QCryptographicHash::Sha256);
    }
    identify(booklet, title, seed);
    write(booklet, target);
}

// Source and target are the same path here. qpdf still reads from the source while it writes,
// which works because write sends its output to the staged path. The IDs come from the bytes as
// they were before the rewrite.
void PdfxFile::identify_file(const QString &path, const QString &title) const
{
    QPDF pdf;
    open(pdf, path);
    identify(pdf, title, file_bytes(path));
    write(pdf, path);
}

// Takes each page's MediaBox as the drawing with its bleed and sets the trim inside it. A page of
// 0 0 200 100 with a bleed of 10 gets the TrimBox 10 10 190 90; with crop marks the MediaBox then
// grows by slug on every side, while the BleedBox stays at 0 0 200 100.
void PdfxFile::set_boxes(QPDF &pdf) const
{
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        const Rect bleed = rect_of(page.getMediaBox());
        const double cut = settings.bleed;
        // Equality is refused too: a width of 20 with a bleed of 10 would leave a trim of no
        // width.
        if (bleed.width() <= 2 * cut || bleed.height() <= 2 * cut)
            throw TesviraOutputError(
                QStringLiteral("The object is %1 x %2 mm: a bleed of %3 mm on every side leaves nothing to trim to")
                    .arg(millimetres(bleed.width()), millimetres(bleed.height()), millimetres(cut)));
        const Rect trim{bleed.llx + cut, bleed.lly + cut, bleed.urx - cut, bleed.ury - cut};
        QPDFObjectHandle dict = page.getObjectHandle();
        // A CropBox left on the page would go on limiting what is shown to the old area and hide
        // the marks. PDF/X allows a TrimBox or an ArtBox on a page, not both.
        dict.removeKey("/CropBox");
        dict.removeKey("/ArtBox");
        dict.replaceKey("/BleedBox", box_of(bleed));
        dict.replaceKey("/TrimBox", box_of(trim));
        if (!settings.crop_marks) {
            dict.replaceKey("/MediaBox", box_of(bleed));
            continue;
        }
        // slug has to be at least mark_gap + mark_length, or the page edge cuts the marks off.
        dict.replaceKey("/MediaBox", box_of(bleed.grown(slug)));
        // With true, qpdf gives the page its own copy of resources that are inherited or shared,
        // so the entry added below does not change another page's resource dictionary.
        QPDFObjectHandle resources = page.getAttribute("/Resources", true);
        if (!resources.isDictionary()) {
            resources = QPDFObjectHandle::newDictionary();
            dict.replaceKey("/Resources", resources);
        }
        if (!resources.getKey("/ColorSpace").isDictionary())
            resources.replaceKey("/ColorSpace", QPDFObjectHandle::newDictionary());
        resources.getKey("/ColorSpace").replaceKey(registration_space, registration(pdf));
        // The drawing's own state ends before the marks are drawn, whatever it left set.
        page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
        // The leading line break keeps Q apart from the last token of the drawing. After Q the
        // page's initial coordinates hold again, the ones in which trim and bleed are measured.
        page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n" + crop_marks(trim, bleed)), false);
    }
}

// Replaces the output intents, the metadata and the Info dictionary whole instead of merging, so
// nothing the source said about itself there can contradict the new values. A value that stands in
// both XMP and Info has to be changed in both.
void PdfxFile::identify(QPDF &pdf, const QString &title, const QByteArray &seed) const
{
    const QDateTime date = QDateTime::fromSecsSinceEpoch(sourcedate::epoch(), Qt::UTC);
    // Both forms come from one UTC time, which is why the zero offset can be appended as text.
    // Second 0 gives D:19700101000000+00'00' here and 1970-01-01T00:00:00+00:00 for XMP.
    const QString pdf_date = date.toString(QStringLiteral("'D:'yyyyMMddHHmmss")) + QStringLiteral("+00'00'");
    const QString xmp_date = date.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral("+00:00");
    const QString producer = QStringLiteral("Tesvira ") + tesvira::version_text();
    // Everything that sets one output apart from another goes in: content, title, condition,
    // profile, bleed and marks. A new setting that changes the output belongs here as well, or two
    // different files would share their IDs. The date is left out.
    const QByteArray identity = seed + title.toUtf8() + settings.condition.toUtf8()
                                + QCryptographicHash::hash(settings.profile, QCryptographicHash::Sha256)
                                + QByteArray::number(settings.bleed) + (settings.crop_marks ? "marks" : "");

    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle profile = QPDFObjectHandle::newStream(&pdf, settings.profile.toStdString());
    // The number of colour components of the ICC profile: settings.profile has to be a
    // four-channel one.
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(4));
    QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
    intent.replaceKey("/Type", QPDFObjectHandle::newName("/OutputIntent"));
    intent.replaceKey("/S", QPDFObjectHandle::newName("/GTS_PDFX"));
    intent.replaceKey("/OutputConditionIdentifier",
                      QPDFObjectHandle::newUnicodeString(settings.condition.toStdString()));
    intent.replaceKey("/Info", QPDFObjectHandle::newUnicodeString(settings.condition.toStdString()));
    intent.replaceKey("/DestOutputProfile", profile);
    root.replaceKey("/OutputIntents", QPDFObjectHandle::newArray({pdf.makeIndirectObject(intent)}));

    // The suffix makes the instance ID differ from the document ID while both still follow from
    // the same identity.
    QPDFObjectHandle xmp = QPDFObjectHandle::newStream(
        &pdf, metadata(title, producer, xmp_date, uuid_of(identity), uuid_of(identity + "instance")).toStdString());
    xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", xmp);

    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title.toStdString()));
    info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(producer.toStdString()));
    info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(producer.toStdString()));
    // Dates are plain ASCII and need no Unicode string, unlike the title, which may hold any
    // character.
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString(pdf_date.toStdString()));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString(pdf_date.toStdString()));
    info.replaceKey("/GTS_PDFXVersion", QPDFObjectHandle::newString(pdfx_version));
    info.replaceKey("/Trapped", QPDFObjectHandle::newName("/False"));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
}

void PdfxFile::write(QPDF &pdf, const QString &target)
{
    StagedFile staged(target);
    try {
        // The writer keeps the name's pointer until it has written: the bytes must outlive it.
        const QByteArray staged_name = QFile::encodeName(staged.path());
        QPDFWriter writer(pdf, staged_name.constData());
        writer.setStreamDataMode(qpdf_s_compress);
        // Without object streams the page objects and their boxes stay readable in the file, where
        // outputcheck looks for them, and the cross-reference is a classic table.
        writer.setObjectStreamMode(qpdf_o_disable);
        // PDF/X-4 builds on PDF 1.6. This is a lower bound: a source with a higher version keeps
        // it.
        writer.setMinimumPDFVersion("1.6");
        // The file's ID from its content: the same bytes on every run.
        writer.setDeterministicID(true);
        writer.write();
    } catch (const std::exception &error) {
        throw TesviraFileError(QStringLiteral("Cannot write %1: %2").arg(target, QString::fromUtf8(error.what())));
    }
    // Reached only when the whole file was written. The writer has ended with the try block by
    // then, so it no longer holds the staged file open.
    staged.commit();
}
