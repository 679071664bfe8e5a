/*
 * Loads an output profile and refuses what cannot serve as one, each test giving its own reason in
 * the exception. The tests run from the file itself, through its signature and parsing, to its
 * colour space and class, since the later ones need an opened profile. The bytes are kept exactly
 * as read; the library's handle serves only for the checks and the name.
 */
#include "engine/files/iccprofile.h"

#include "engine/error.h"

#include <QFile>
#include <QFileInfo>

#include <lcms2.h>

#include <memory>

namespace {

struct ProfileClose {
    void operator()(void *profile) const { cmsCloseProfile(profile); }
};

}  // namespace

IccProfile IccProfile::read(const QString &path)
{
    // Builds the exception without throwing it; each caller throws.
    const auto refuse = [&](const QString &why) {
        return TesviraRequestError(QStringLiteral("The output profile %1 cannot be used: %2").arg(path, why),
                                   Refusal::OutputProfile);
    };
    QFile file(path);
    if (!QFileInfo(path).isFile())
        throw refuse(QStringLiteral("there is no such file"));
    if (!file.open(QIODevice::ReadOnly))
        throw refuse(file.errorString());
    IccProfile profile;
    profile.data = file.readAll();
    // The signature "acsp" at byte 36 is what every ICC profile carries; the reader alone would take
    // some other files for one.
    if (profile.data.size() < 128 || profile.data.mid(36, 4) != "acsp")
        throw refuse(QStringLiteral("it is not an ICC profile"));
    // The handle is closed on every way out, including the refusals below.
    std::unique_ptr<void, ProfileClose> opened(
        cmsOpenProfileFromMem(profile.data.constData(), static_cast<cmsUInt32Number>(profile.data.size())));
    if (!opened)
        throw refuse(QStringLiteral("it is not an ICC profile that can be read"));
    if (cmsGetColorSpace(opened.get()) != cmsSigCmykData)
        throw refuse(QStringLiteral("it is a profile of another colour space, not of CMYK"));
    if (cmsGetDeviceClass(opened.get()) != cmsSigOutputClass)
        throw refuse(QStringLiteral("it is not a profile of a printing condition (an output profile)"));
    char text[256] = {};
    // The count includes the terminating zero, so 1 means an empty description.
    if (cmsGetProfileInfoASCII(opened.get(), cmsInfoDescription, "en", "US", text, sizeof text) > 1)
        profile.name = QString::fromLatin1(text).trimmed();
    // Also reached when the description is only blanks, as it is trimmed first. "press.v2.icc"
    // gives "press.v2".
    if (profile.name.isEmpty())
        profile.name = QFileInfo(path).completeBaseName();
    return profile;
}
