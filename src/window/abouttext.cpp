/*
 * Assembles the About page as one HTML document made of translated paragraphs, version lines and
 * three labelled links. Small templates do the wrapping from the inside out: text is escaped into
 * a run, the run goes into a paragraph, and the joined paragraphs go into the page. The version
 * lines read a report that the engine supplies on the first call and that is kept for the rest of
 * the process.
 */
#include "window/abouttext.h"

#include "engine/productinfo.h"

#include <QCoreApplication>
#include <QMap>

namespace {

const QString qt_project_url = QStringLiteral("https://www.qt.io");

// The same translation context as the rest of the main window's layout.
QString translated(const char *text) { return QCoreApplication::translate("MainWindow", text); }

// Taken once per process and shared by every window.
const QMap<QString, QString> &versions()
{
    // Filled on the first call and alive until the program exits, so callers may hold the returned
    // reference.
    static const QMap<QString, QString> report = tesvira::get_versions();
    return report;
}

}  // namespace

// Every run is 10 pt inside an 11 pt body; links show their own address.
QString about_text()
{
    // A single arg() call fills the only marker, so a percent sign inside the inserted text is
    // left as it is.
    const QString paragraph = QStringLiteral(
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px;\">%1</p>\n");
    // This one has no marker and is joined as it stands. It names the 10 pt size itself because it
    // holds no run that would.
    const QString blank = QStringLiteral(
        "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; "
        "margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:10pt;\"><br /></p>\n");
    const auto run = [](const QString &text) {
        // Escaping happens here, so callers pass plain text; ready-made markup would show its tags
        // on the page.
        return QStringLiteral("<span style=\" font-size:10pt;\">%1</span>").arg(text.toHtmlEscaped());
    };
    const auto link = [](const QString &address) {
        // The address lands both in the quoted href and in the visible text. Escaping covers the
        // double quote too, which would otherwise end the attribute early.
        const QString escaped = address.toHtmlEscaped();
        return QStringLiteral(
                   "<a href=\"%1\"><span style=\" font-size:10pt; font-weight:600; "
                   "text-decoration: underline; color:#353535;\">%1</span></a>")
            .arg(escaped);
    };
    // The line break stays inside the 10 pt run: on its own it would take the body's 11 pt.
    const auto labelled_link = [&](const QString &label, const QString &address) {
        return paragraph.arg(
            QStringLiteral("<span style=\" font-size:10pt;\">%1<br /></span>").arg(label.toHtmlEscaped())
            + link(address));
    };

    // A key missing from the report reads as an empty text, so its line would simply end after the
    // label.
    const QMap<QString, QString> &report = versions();
    // clang-format off
    const QString body =
        paragraph.arg(run(translated("Tesvira turns every object of an SVG drawing that you pick by its ID into "
                             "ready-to-use files, in one go. This tool can export objects based on the ID "
                             "pattern that you have previously set in Inkscape.")))
        + blank
        + paragraph.arg(run(translated("Tesvira supports SVG, PNG, JPG, PDF, EPS, and WEBP export formats. You can also "
                               "activate CMYK color format support for JPG and PDF export formats. Apart from "
                               "that, you can also export multiple PDF pages at one time by selecting the "
                               "booklet export format.")))
        + blank
        + paragraph.arg(run(translated("We also added an export archive feature to help those of you who work on "
                               "microstock or other design marketplaces.")))
        + blank
        + paragraph.arg(run(translated("Tesvira Version: %1").arg(report.value(QStringLiteral("tesvira")))))
        + paragraph.arg(run(translated("Release Date: %1").arg(report.value(QStringLiteral("release_date")))))
        + paragraph.arg(run(translated("Qt Version: %1").arg(report.value(QStringLiteral("qt_version")))))
        + paragraph.arg(run(translated("System: %1 %2")
                                .arg(report.value(QStringLiteral("system")),
                                     report.value(QStringLiteral("sysrelease")))))
        + blank
        + labelled_link(translated("Details:"), tesvira::website_url())
        + blank
        + labelled_link(translated("Donation:"), tesvira::donation_url())
        + blank
        + labelled_link(translated("About Qt:"), qt_project_url)
        + blank;
    // clang-format on

    return QStringLiteral(
               "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
               "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
               "p, li { white-space: pre-wrap; }\n"
               "</style></head><body style=\" font-family:'Inter'; font-size:11pt; font-weight:400; "
               "font-style:normal;\">\n%1</body></html>")
        .arg(body);
}
