#pragma once
// The rich text of the About page. It carries the version report and the build-time addresses, so
// it is made here rather than written into the layout file.

#include <QString>

QString about_text();
