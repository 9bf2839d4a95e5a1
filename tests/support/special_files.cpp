#include "support/special_files.h"

#include <QDir>

#if !defined(Q_OS_WIN)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace tolvik::test {

QStringList makeSpecialFiles(const QString& folder) {
    QStringList made;
#if !defined(Q_OS_WIN)
    const QString pipe = QDir(folder).filePath(QStringLiteral("pipe"));
    if (::mkfifo(pipe.toLocal8Bit().constData(), 0600) == 0)
        made << pipe;
    const QString full = QDir(folder).filePath(QStringLiteral("full"));
    if (::mknod(full.toLocal8Bit().constData(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        made << full;
#else
    Q_UNUSED(folder);
#endif
    return made;
}

} // namespace tolvik::test
