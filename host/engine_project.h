#pragma once

#include <QString>

#include <string>
#include <vector>

namespace tolvik::host {

// Where the application's files lie and how it is started; built once at start and copied into the window.
// Qt carries its own Unicode and locale data, and the library carries its fonts and images as Qt resources, so
// beside the library there is neither a data file nor an assets folder to name.
struct EngineProject {
    QString dataDir;                    // <folder of the executable>/data
    QString appLibrary;                 // dataDir/app.so (app.dll on Windows)
    QString entryPoint;                 // the function the host resolves in the library; empty means lirvaCreateView
    std::vector<std::string> arguments; // UTF-8; the entry point takes none, so they change nothing

    QString entryPointOrDefault() const;
};

// The project for an executable in `executableDir` whose files lie in its subfolder `dataFolderName`.
EngineProject projectBeside(const QString& executableDir, const QString& dataFolderName,
                            std::vector<std::string> arguments = {});

} // namespace tolvik::host
