/*
 * Registers open by name as the scheme's handler and unregisters it on destruction.
 */
#include "support/urlcatcher.h"

#include <QDesktopServices>

UrlCatcher::UrlCatcher(const QString &scheme) : scheme(scheme)
{
    QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCatcher::~UrlCatcher() { QDesktopServices::unsetUrlHandler(scheme); }

void UrlCatcher::open(const QUrl &url) { opened << url; }
