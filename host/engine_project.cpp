/*
 * Works out where the application library lies from the executable's folder; it only joins paths,
 * so a missing folder or library goes unnoticed here.
 */
#include "engine_project.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace tolvik::host {

QString EngineProject::entryPointOrDefault() const {
    return entryPoint.isEmpty() ? u"lirvaCreateView"_s : entryPoint;
}

EngineProject projectBeside(const QString& executableDir, const QString& dataFolderName,
                            std::vector<std::string> arguments) {
    // entryPoint stays empty here, so entryPointOrDefault() answers with the default name.
    EngineProject project;
    project.dataDir = QDir(executableDir).filePath(dataFolderName);
#if defined(Q_OS_WIN)
    const QString libraryFile = u"app.dll"_s;
#else
    const QString libraryFile = u"app.so"_s;
#endif
    project.appLibrary = QDir(project.dataDir).filePath(libraryFile);
    project.arguments = std::move(arguments);
    return project;
}

} // namespace tolvik::host
