#pragma once
// A print-ready PDF (PDF/X-4) made from Inkscape's PDF of an object: its colours converted to CMYK
// through the press's profile (CmykConversion), the profile embedded as the file's output intent,
// the file identified as PDF/X-4 in its metadata, and the page's boxes telling the press where to
// cut: the object's box is the bleed, the trim lies the bleed inside it, and with crop marks the
// page grows by a slug that holds them. The same input gives the same bytes on every run.

#include "engine/files/cmykconversion.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QPDF;

struct PdfxSettings {
    QByteArray profile;  // the output profile's bytes, embedded as they are
    QString condition;   // its description: the printing condition the file is made for
    double bleed = 0;    // in points, on every side
    bool crop_marks = false;
};

class PdfxFile
{
public:
    // Crop marks start this far outside the bleed and are this long, in points (3 mm and 5 mm);
    // the slug is as wide as they reach, and a little more.
    static constexpr double mark_gap = 8.5;
    static constexpr double mark_length = 14.17;
    static constexpr double mark_width = 0.25;
    static constexpr double slug = mark_gap + mark_length + 4;

    // TesviraRequestError (Refusal::OutputProfile) when the profile cannot convert colours.
    explicit PdfxFile(const PdfxSettings &settings);

    // Makes the PDF/X file of the RGB PDF at source at target, written whole, titled title.
    // TesviraOutputError when source does not read as a PDF or its page is smaller than twice the
    // bleed; TesviraFileError when target cannot be written.
    void make(const QString &source, const QString &target, const QString &title) const;

    // One PDF/X file of the PDF/X pages at pages, in that order, each page with its own boxes.
    void make_booklet(const QStringList &pages, const QString &target, const QString &title) const;

    // Identifies the PDF at path (whose pages are PDF/X pages already) as a PDF/X file, in place.
    void identify_file(const QString &path, const QString &title) const;

private:
    void identify(QPDF &pdf, const QString &title, const QByteArray &seed) const;
    void set_boxes(QPDF &pdf) const;
    static void write(QPDF &pdf, const QString &target);

    PdfxSettings settings;
    CmykConversion conversion;
};
