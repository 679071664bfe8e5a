/*
 * Builds the version report from the constants in the header, the Qt version compiled against and
 * the operating system's own name. The web addresses are fixed at build time, and QStringLiteral
 * needs their macros to be string literals.
 */
#include "engine/productinfo.h"

#include "engine/buildconfig.h"

#include <QStringList>
#include <QSysInfo>
#include <QtGlobal>

#if !defined(Q_OS_WIN)
#include <sys/utsname.h>
#endif

namespace tesvira {

QString version_text()
{
    QStringList parts;
    for (int part : version_info)
        parts << QString::number(part);
    return parts.join('.');
}

QString update_base_url() { return QStringLiteral(TESVIRA_UPDATE_BASE_URL); }
QString website_url() { return QStringLiteral(TESVIRA_WEBSITE_URL); }
QString donation_url() { return QStringLiteral(TESVIRA_DONATION_URL); }

namespace {

struct SystemName {
    QString system;
    QString release;
};

SystemName system_name()
{
#if defined(Q_OS_WIN)
    return {QStringLiteral("Windows"), QSysInfo::productVersion()};
#else
    // uname gives what the platform itself reports: "Linux" and the kernel release, "Darwin" on macOS.
    utsname info{};
    // When uname fails, Qt's own kernel type and version fill both fields, so the report keeps its
    // two system entries.
    if (uname(&info) != 0)
        return {QSysInfo::kernelType(), QSysInfo::kernelVersion()};
    return {QString::fromLocal8Bit(info.sysname), QString::fromLocal8Bit(info.release)};
#endif
}

}  // namespace

QMap<QString, QString> get_versions()
{
    const SystemName sys = system_name();
    // QMap sorts by key, so a loop over the report meets qt_version first and tesvira last,
    // whatever the order here.
    return {
        {QStringLiteral("tesvira"), version_text()},
        {QStringLiteral("release_date"), QString::fromLatin1(release_date)},
        {QStringLiteral("qt_version"), QStringLiteral(QT_VERSION_STR)},
        {QStringLiteral("system"), sys.system},
        {QStringLiteral("sysrelease"), sys.release},
    };
}

}  // namespace tesvira
