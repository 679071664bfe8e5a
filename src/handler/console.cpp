/*
 * Starts the options with the home folder, slash included, as output.
 */
#include "handler/console.h"

#include <QDir>

TesviraOptions::TesviraOptions() : outputdir(QDir::homePath() + QLatin1Char('/')) {}

TesviraOptions::TesviraOptions(const QStringList &) : TesviraOptions() {}
