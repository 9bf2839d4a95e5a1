#pragma once

#include <QString>
#include <QStringList>

namespace tolvik::test {

// Paths in `folder` that exist and are not plain files: a named pipe, and a device node such as /dev/full where
// the test may make one (as root). Made in the test's own folder, so that a program that wrongly writes in their
// place replaces only these, never the system's own devices. Unix only: on Windows the list is empty.
QStringList makeSpecialFiles(const QString& folder);

} // namespace tolvik::test
