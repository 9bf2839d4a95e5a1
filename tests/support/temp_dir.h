#pragma once

#include <QTemporaryDir>
#include <QString>

namespace tolvik::test {

// A fresh data folder for one test, removed afterwards.
class TempDir {
public:
    TempDir() { dir.setAutoRemove(true); }
    QString path() const { return dir.path(); }
    QString file(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
};

} // namespace tolvik::test
