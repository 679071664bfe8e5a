#pragma once
// The program's identity record and its version report.

#include <QMap>
#include <QString>

namespace tesvira {

inline constexpr int version_info[4] = {1, 1, 0, 0};
inline constexpr const char *title = "tesvira-qt";
inline constexpr const char *release_date = "2021-04-13";

// "1.1.0.0": the version parts joined with ".".
QString version_text();
QString update_base_url();
QString website_url();
QString donation_url();

// Keys: tesvira, release_date, qt_version, system, sysrelease. Needs no application object.
QMap<QString, QString> get_versions();

}  // namespace tesvira
