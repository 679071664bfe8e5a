#pragma once
// The platform sets a run can make for each object: the folders and file names each platform's
// tools read, the sizes of their images, and the names the platform accepts.

#include <QString>
#include <QStringList>

#include <vector>

enum class Preset { Android, Ios, Favicon };

// One file of an object's platform set.
struct ScreenFile {
    enum class Kind {
        Image,     // a PNG of factor times the object's size at the run's resolution
        Square,    // a square PNG of pixels a side, the object centred on transparency
        Icon,      // favicon.ico, from the squares of icon_sizes()
        Contents,  // the image set's Contents.json
        Manifest,  // the site.webmanifest naming the two largest squares
    };
    Preset preset = Preset::Android;
    Kind kind = Kind::Image;
    double factor = 1;
    int pixels = 0;
    QString place;  // what the file is within its set: "drawable-hdpi", "@2x", "icon-192.png"
};

namespace screensets {

// "android", "ios", "favicon".
QString key(Preset preset);
const std::vector<Preset> &all();
// Reads "android,ios": false with problem set for an unknown or missing name. A name given twice
// counts once; the sets keep the order of all().
bool from_text(const QString &text, std::vector<Preset> *presets, QString *problem);
QString text(const std::vector<Preset> &presets);

// The files of one object's set, in the order they are made.
std::vector<ScreenFile> files(Preset preset);
// The square sizes the favicon.ico holds.
const std::vector<int> &icon_sizes();

// name as the platform accepts it for a resource: Android's lower-case letters, digits and "_",
// starting with a letter; the others keep it.
QString resource_name(Preset preset, const QString &name);

}  // namespace screensets
