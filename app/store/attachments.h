#pragma once

#include "domain/models.h"
#include "platform/platform.h"

#include <QString>
#include <QStringList>

namespace tolvik {

// Copies of documents attached to a requirement, kept in <data folder>/files/<requirement id>/.
// The requirement lists only the plain names; everything else is derived from its id.
class Attachments {
public:
    // The requirement's folder, created (with its parents) when missing. Throws IoError.
    static QString dir(const QString& dataDir, const ControlItem& item);
    // Full path of an attached file. Throws IoError for a name that would leave the folder
    // (empty, a separator, "." or "..", a drive or absolute path).
    static QString pathOf(const QString& dataDir, const ControlItem& item, const QString& name);
    // Lets the user pick files, copies them in (numbering clashing names) and appends the names to item.files.
    // Returns the names added; empty when the user cancelled. The first failure throws; earlier names stay.
    static QStringList add(const QString& dataDir, ControlItem& item, platform::FilePicker& picker);
    // Size in bytes; 0 on any failure.
    static qint64 sizeOf(const QString& dataDir, const ControlItem& item, const QString& name);
    static QString sizeLabel(qint64 bytes);
    // Opens the file with the system's default program; does nothing when the file is gone.
    static void open(const QString& dataDir, const ControlItem& item, const QString& name,
                     platform::Launcher& launcher);
    // Deletes the file (failures ignored) and takes the first occurrence of the name out of item.files.
    static void remove(const QString& dataDir, ControlItem& item, const QString& name);
    // Removes every listed file and then the whole folder; item.files ends empty.
    static void removeAll(const QString& dataDir, ControlItem& item);
};

} // namespace tolvik
