// Files ready for screens, made by the command with real Inkscape: exact pixel sizes, the platform
// sets and their manifests, and the names a platform accepts.
#include "support/filechecks.h"
#include "support/headlesssandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSize>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace headless;

// "wide" 48 x 24, "tall" 20 x 40, "Star-Big" and "star_big" two names Android reads as one.
const QString drawing = QStringLiteral(TESVIRA_FIXTURES_DIR "/export/screen-icons.svg");

// A file that is missing or cannot be decoded gives a default QSize, which is invalid (-1 by -1).
// Comparisons with an expected size then fail as ordinary test failures, and isValid() can tell
// such a file from a real image.
QSize image_size(const QString &path)
{
    const QImage image(path);
    return image.isNull() ? QSize() : image.size();
}

// A missing file, malformed JSON or a top level that is no object all end as an empty object.
// Reading values from it gives empty strings, zeros and empty arrays, so the checks on content or
// count are what report the failure.
QJsonObject json_of(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

TEST(HeadlessScreens, SizesAndSetsHaveExactPixelsAndTheLayoutsPlatformsRead)
{
    Sandbox box;
    // "16,32px" mixes a bare number with one that carries its unit; both must be taken as pixels.
    // With --json and -q the whole of standard output is parsed further down as a single JSON
    // document, so nothing else may be printed there.
    const Outcome made = box.run({drawing, "-p", "^(wide|tall)$", "-o", "out", "--png", "--jpg", "--size", "16,32px",
                                  "--preset", "favicon,android,ios", "--json", "-q"});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    const QString out = box.work() + "/out/";

    // A size is the length of the longer side: "wide" (48 x 24) at 16 becomes 16 x 8, "tall" (20 x
    // 40) at 32 becomes 16 x 32. The Android folders scale by 1, 1.5, 2, 3 and 4, so hdpi turns 48
    // x 24 into 72 x 36 and xxxhdpi turns 20 x 40 into 80 x 160. The favicon images are square
    // whatever the object's shape.
    const struct {
        const char *file;
        QSize size;
    } expected[] = {
        {"PNG/wide-16.png", {16, 8}},
        {"PNG/wide-32.png", {32, 16}},
        {"JPG/wide-16.jpg", {16, 8}},
        {"PNG/tall-32.png", {16, 32}},
        {"android/res/drawable-mdpi/wide.png", {48, 24}},
        {"android/res/drawable-hdpi/wide.png", {72, 36}},
        {"android/res/drawable-xhdpi/wide.png", {96, 48}},
        {"android/res/drawable-xxhdpi/wide.png", {144, 72}},
        {"android/res/drawable-xxxhdpi/tall.png", {80, 160}},
        {"ios/tall.imageset/tall@3x.png", {60, 120}},
        {"favicon/wide/apple-touch-icon.png", {180, 180}},
        {"favicon/wide/icon-192.png", {192, 192}},
        {"favicon/tall/icon-512.png", {512, 512}},
    };
    for (const auto &file : expected)
        EXPECT_EQ(image_size(out + file.file), file.size) << file.file;

    // The image set's manifest and its folder agree, and 3x is three times 1x.
    for (const QString id : {"wide", "tall"}) {
        const QString set = out + "ios/" + id + ".imageset/";
        const QJsonObject contents = json_of(set + "Contents.json");
        EXPECT_EQ(contents.value("info").toObject().value("version").toInt(), 1);
        EXPECT_FALSE(contents.value("info").toObject().value("author").toString().isEmpty());
        QStringList scales;
        // Filled by the "1x" entry and used by those after it, so the manifest has to list 1x
        // first. Were 2x first, this would still be the invalid size and the comparison would
        // fail.
        QSize one;
        for (const QJsonValue image : contents.value("images").toArray()) {
            const QJsonObject entry = image.toObject();
            EXPECT_EQ(entry.value("idiom").toString(), "universal");
            const QString scale = entry.value("scale").toString();
            const QSize size = image_size(set + entry.value("filename").toString());
            ASSERT_TRUE(size.isValid()) << entry.value("filename").toString().toStdString();
            // The factor is the first character of the scale: "3x" gives 3, so "tall" must measure
            // 60 x 120. This reads one digit only.
            if (scale == "1x")
                one = size;
            else
                EXPECT_EQ(size, one * scale.left(1).toInt()) << scale.toStdString();
            scales << scale;
        }
        EXPECT_EQ(scales, (QStringList{"1x", "2x", "3x"}));
        // Three images and Contents.json: a file that the manifest does not mention would make the
        // count five.
        EXPECT_EQ(QDir(set).entryList(QDir::Files).size(), 4);
    }

    // A reader of icons finds the three sizes; the web app manifest's icons are there.
    QProcess icotool;
    // The ICO file is read by a separate program, which must be on the search path;
    // waitForFinished() also returns false when it could not be started.
    icotool.start("icotool", {"-l", out + "favicon/tall/favicon.ico"});
    ASSERT_TRUE(icotool.waitForFinished());
    const QString listed = QString::fromUtf8(icotool.readAllStandardOutput());
    for (const int side : {16, 32, 48})
        EXPECT_TRUE(listed.contains(QStringLiteral("--width=%1 --height=%1").arg(side))) << listed.toStdString();
    // icotool prints a line for each image, so three line ends mean that the icon holds no size
    // beyond the three looked for above.
    EXPECT_EQ(listed.count('\n'), 3) << listed.toStdString();
    const QJsonArray icons = json_of(out + "favicon/tall/site.webmanifest").value("icons").toArray();
    // The count is asserted first because the loop below would pass without checking anything on
    // an empty array. There, "192x192" is cut at the "x" and its 192 compared with the real width
    // of the file named by "src".
    ASSERT_EQ(icons.size(), 2);
    for (const QJsonValue icon : icons)
        EXPECT_EQ(image_size(out + "favicon/tall/" + icon.toObject().value("src").toString()).width(),
                  icon.toObject().value("sizes").toString().section('x', 0, 0).toInt());
    // A tall object is centred on transparency: the square's corners are clear, its middle is not.
    const QImage square(out + "favicon/tall/icon-192.png");
    // Fitted into 192 x 192, a 20 x 40 object is at most 96 pixels wide, from about x = 48 to x =
    // 143. At half height, x = 2 therefore lies outside it and x = 96 inside.
    EXPECT_EQ(qAlpha(square.pixel(2, 96)), 0);
    EXPECT_EQ(qAlpha(square.pixel(96, 96)), 255);

    // The report names every file of the sets.
    const QJsonArray files = QJsonDocument::fromJson(made.out.toUtf8()).object().value("files").toArray();
    // For each of the two objects: two formats at two sizes (4), five Android densities, three iOS
    // images with their Contents.json (4) and five favicon files. That is 18 an object, 36 in all.
    EXPECT_EQ(files.size(), 2 * (2 * 2 + 5 + 4 + 5)) << made.out.toStdString();
    EXPECT_TRUE(files.contains("favicon/wide/favicon.ico"));
    EXPECT_TRUE(files.contains("android/res/drawable-xxxhdpi/tall.png"));

    // A second run of changed objects only finds every file of the sets up to date.
    const Outcome again = box.run({drawing, "-p", "^(wide|tall)$", "-o", "out", "--png", "--jpg", "--size", "16,32",
                                   "--preset", "android,ios,favicon", "--changed-only", "--json", "-q"});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    // The second run writes the sizes without "px" and names the presets in another order. Keeping
    // all 36 files shows that neither counts as a change of settings.
    EXPECT_EQ(QJsonDocument::fromJson(again.out.toUtf8()).object().value("kept").toArray().size(), files.size());
}

TEST(HeadlessScreens, TheSetsFilesAreListedLinkedFromTheOverviewAndArchivedWithTheirObject)
{
    Sandbox box;
    // Deliberately not the order in which the files are expected: set_files() lists android, ios,
    // favicon, and the listing, the report and the archive must all follow that order however the
    // presets were given.
    const QStringList sets{"--preset", "ios,android,favicon"};
    // Each object's set files, as the run names them, relative to the output folder.
    const auto set_files = [](const QString &id) {
        // The order of these lines matters, since the result is compared as a whole list or text
        // and not as a set. It holds 5 + 4 + 5 = 14 names for an object.
        QStringList files;
        for (const char *density : {"mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi"})
            files << QStringLiteral("android/res/drawable-%1/%2.png").arg(QLatin1String(density), id);
        for (const QString &file : {id + ".png", id + "@2x.png", id + "@3x.png", QStringLiteral("Contents.json")})
            files << "ios/" + id + ".imageset/" + file;
        for (const char *file :
             {"favicon.ico", "apple-touch-icon.png", "icon-192.png", "icon-512.png", "site.webmanifest"})
            files << "favicon/" + id + "/" + QLatin1String(file);
        return files;
    };

    // The listing names them before anything is made: a line for each, after its object's, from a tab.
    const Outcome listing = box.run(QStringList{drawing, "-p", "^(wide|tall)$", "-o", "out", "--list"} + sets);
    ASSERT_EQ(listing.status, 0) << listing.err.toStdString();
    QString expected_listing;
    for (const QString id : {"wide", "tall"}) {
        expected_listing += id + "\n";
        for (const QString &file : set_files(id))
            expected_listing += "\t" + file + "\n";
    }
    EXPECT_EQ(listing.out, expected_listing);
    // The listing has to leave the disk alone. This must be checked before the next run, which
    // creates the same folder.
    EXPECT_FALSE(QFileInfo::exists(box.work() + "/out"));

    const Outcome made = box.run(
        QStringList{drawing, "-p", "^(wide|tall)$", "-o", "out", "--png", "--with-zip", "--overview", "--json", "-q"}
        + sets);
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    const QString out = box.work() + "/out/";
    const QJsonObject report = QJsonDocument::fromJson(made.out.toUtf8()).object();
    const QJsonArray names = report.value("names").toArray();
    ASSERT_EQ(names.size(), 2);
    // The report gives the presets in the program's own order, not in that of the command line.
    EXPECT_EQ(report.value("settings").toObject().value("presets").toArray(),
              QJsonArray({"android", "ios", "favicon"}));

    const QByteArray page = filechecks::read_file(out + "index.html");
    for (const QJsonValue name : names) {
        const QString id = name.toObject().value("id").toString();
        SCOPED_TRACE(id.toStdString());
        const QStringList files = set_files(id);
        QStringList named;
        for (const QJsonValue file : name.toObject().value("sets").toArray())
            named << file.toString();
        EXPECT_EQ(named, files);

        // The overview's card links each of them.
        const int card = page.indexOf(QStringLiteral("<h2>%1</h2>").arg(id).toUtf8());
        // Searching from the object's heading finds the end of its own card, so a link that stands
        // only in the other object's card does not count.
        const int card_end = page.indexOf("</article>", card);
        ASSERT_GE(card, 0);
        for (const QString &file : files)
            EXPECT_TRUE(
                page.mid(card, card_end - card).contains("<a href=\"" + QUrl::toPercentEncoding(file, "/") + "\">"))
                << file.toStdString();

        // The object's archive holds its own PNG and every file of its sets, each under its path and
        // as it is in the folder; nothing of the other object.
        QStringList members;
        // The object's own PNG lies at the top of the archive without its folder, while set files
        // keep their path from the output folder. A slash in the member's name therefore tells
        // where the original is to be found.
        for (const filechecks::ZipMember &member : filechecks::zip_members(out + "ZIP/" + id + ".zip")) {
            members << member.name;
            const QString source = member.name.contains('/') ? out + member.name : out + "PNG/" + member.name;
            EXPECT_EQ(member.content, filechecks::read_file(source)) << member.name.toStdString();
        }
        // The exact list, order included: the object's PNG first, then its 14 set files. An extra
        // member, such as one from the other object, fails here.
        EXPECT_EQ(members, QStringList{id + ".png"} + files);
    }
}

TEST(HeadlessScreens, NamesAndSizesAPlatformCannotTakeAreRefusedBeforeAnythingIsWritten)
{
    Sandbox box;
    // Android reads "Star-Big" and "star_big" as one resource name.
    const Outcome clash = box.run({drawing, "-p", "^(Star-Big|star_big)$", "-o", "out", "--preset", "android"});
    // Status 3 is expected when the arguments are well formed but the run cannot go ahead; the
    // malformed arguments in the table below end with 2.
    EXPECT_EQ(clash.status, 3) << clash.err.toStdString();
    EXPECT_TRUE(clash.err.contains("android/res/drawable-mdpi/star_big.png")) << clash.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(box.work() + "/out"));
    // The same two objects in a set that keeps their names are no clash.
    const Outcome ios = box.run({drawing, "-p", "^(Star-Big|star_big)$", "-o", "ios", "--preset", "ios", "-q"});
    EXPECT_EQ(ios.status, 0) << ios.err.toStdString();

    // Each row holds the arguments to add and a fragment of the expected message. Matching a
    // fragment leaves the wording around it free to change.
    const struct {
        QStringList arguments;
        const char *err;
    } malformed[] = {
        {{"--png", "--size", "16", "--scale", "2"}, "give one of them"},
        {{"--png", "--size", "0"}, "\"0\" is not a whole number"},
        {{"--png", "--size", "16,,32"}, "a size is missing"},
        {{"--preset", "windows"}, "\"windows\" is none of android, ios, favicon"},
    };
    for (const auto &m : malformed) {
        const Outcome outcome = box.run(QStringList{drawing, "-p", "^wide$", "-o", "bad"} + m.arguments);
        EXPECT_EQ(outcome.status, 2) << m.arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.contains(QLatin1String(m.err))) << outcome.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(box.work() + "/bad"));
    }

    // Without optipng on the search path an optimising run cannot start; Inkscape is still found.
    ASSERT_TRUE(QFile::link("/usr/bin/inkscape", box.bin() + "/inkscape"));
    // The search path becomes this one folder, for which the link to Inkscape was just made. The
    // change stays in the sandbox's environment, so runs that need the usual programs belong
    // before this line.
    box.environment.insert("PATH", box.bin());
    const Outcome no_optipng = box.run({drawing, "-p", "^wide$", "-o", "bare", "--preset", "ios", "--optimize"});
    EXPECT_EQ(no_optipng.status, 3) << no_optipng.err.toStdString();
    EXPECT_TRUE(no_optipng.err.contains("optipng was not found")) << no_optipng.err.toStdString();
    EXPECT_TRUE(no_optipng.err.contains("install the package optipng")) << no_optipng.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(box.work() + "/bare"));
}

// Adds up the sizes of the files below the folder whose names end with the suffix. The names from
// entries() are relative, hence the folder is put back in front; with no match the sum is 0.
qint64 bytes_under(const QString &folder, const QString &suffix)
{
    qint64 total = 0;
    for (const QString &entry : entries(folder))
        if (entry.endsWith(suffix))
            total += QFileInfo(folder + "/" + entry).size();
    return total;
}

TEST(HeadlessScreens, OptimisedFilesKeepTheirPixelsInFewerBytesAndNameNoPathOfTheMachine)
{
    Sandbox box;
    // A drawing linking an image by its absolute path, as the editor writes it.
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(qRgba(200, 30, 30, 255));
    ASSERT_TRUE(picture.save(box.work() + "/picture.png"));
    QFile source(drawing);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray linked = source.readAll();
    // The image goes in just before the closing tag, with the id "photo" so that the pattern can
    // select it. The drawing itself has to declare the xlink and sodipodi prefixes used here, or
    // the result is not well-formed.
    linked.replace("</svg>", "  <image id=\"photo\" x=\"0\" y=\"40\" width=\"16\" height=\"16\" xlink:href=\""
                                 + (box.work() + "/picture.png").toUtf8()
                                 + "\" sodipodi:absref=\"/somewhere\"/>\n</svg>");
    write_file(box.work() + "/linked.svg", linked);

    // Both runs share these arguments and differ only in the output folder and --optimize, so a
    // difference in the files comes from optimising.
    const QStringList run{"linked.svg", "-p",       "^(wide|tall|Star-Big|photo)$", "--png", "--svg",
                          "--jpg",      "--preset", "android,ios,favicon",          "-q"};
    ASSERT_EQ(box.run(run + QStringList{"-o", "plain"}).status, 0);
    const Outcome optimised = box.run(run + QStringList{"-o", "small", "--optimize"});
    ASSERT_EQ(optimised.status, 0) << optimised.err.toStdString();

    const QStringList files = entries(box.work() + "/plain");
    // Equal listings also show that optimising leaves no working files behind and drops none.
    ASSERT_EQ(entries(box.work() + "/small"), files);
    int compared = 0;
    for (const QString &file : files) {
        if (!file.endsWith(".png"))
            continue;
        // Optimising may store a PNG with another colour type or depth, and QImage calls images of
        // different formats unequal. Both are brought to ARGB32 so that only the pixels are
        // compared.
        const QImage before = QImage(box.work() + "/plain/" + file).convertToFormat(QImage::Format_ARGB32);
        const QImage after = QImage(box.work() + "/small/" + file).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(before.isNull()) << file.toStdString();
        EXPECT_EQ(after, before) << file.toStdString();
        ++compared;
    }
    // Four objects with five Android, three iOS and three favicon PNGs and their own PNG make 48.
    // The count guards against a loop that found nothing to compare.
    EXPECT_EQ(compared, 4 * (5 + 3 + 3 + 1));
    const qint64 plain_png = bytes_under(box.work() + "/plain", ".png");
    const qint64 small_png = bytes_under(box.work() + "/small", ".png");
    // At least a fifth must be saved over all PNGs together: 100000 bytes may become 80000 at
    // most. The JPGs only have to shrink, and their pixels are not compared.
    EXPECT_LE(small_png, plain_png * 8 / 10) << plain_png << " -> " << small_png;
    EXPECT_LT(bytes_under(box.work() + "/small", ".jpg"), bytes_under(box.work() + "/plain", ".jpg"));

    for (const QString id : {"wide", "photo"}) {
        QFile svg(box.work() + "/small/SVG/" + id + ".svg");
        ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(svg.readAll());
        EXPECT_FALSE(text.contains("sodipodi")) << text.toStdString();
        EXPECT_FALSE(text.contains("inkscape")) << text.toStdString();
        EXPECT_FALSE(text.contains(box.work())) << text.toStdString();
        EXPECT_FALSE(text.contains("file:")) << text.toStdString();
    }
    // The linked image is found from where the SVG lies.
    QFile photo(box.work() + "/small/SVG/photo.svg");
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    // The SVG lies in small/SVG below the work folder, so two steps up lead to the work folder,
    // where picture.png was saved.
    EXPECT_TRUE(photo.readAll().contains("href=\"../../picture.png\""));
}

}  // namespace
