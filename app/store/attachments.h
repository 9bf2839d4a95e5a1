#pragma once

#include "domain/models.h"
#include "platform/platform.h"

#include <QString>
#include <QStringList>

namespace tolvik {

class AppStore;
class RecordFile;

// The largest file a store that keeps files (a server) takes: a scan of many pages at a readable resolution. The
// server's own table refuses bigger ones too; that limit is part of its layout, so a change here needs a new layout.
inline constexpr qint64 kMaxAttachmentBytes = 20 * 1024 * 1024;

// Copies of documents attached to a requirement, kept in <data folder>/files/<requirement id>/.
// The requirement lists only the plain names; everything else is derived from its id.
//
// The functions taking the store work with its record file: when that keeps files (a server), each added file is
// also stored there, the folder is only a cache of what it keeps, and removing a file removes it there too. Without
// such a file they do what the ones taking the data folder do.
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
    // The path of an attached file in the data folder when it is there, else empty; nothing is created.
    static QString existingPath(const QString& dataDir, const ControlItem& item, const QString& name);
    // Why a file of `bytes` cannot be attached, for the user; empty when it can. `what` names the file.
    static QString sizeProblem(const QString& what, qint64 bytes);
    // kMaxAttachmentBytes for the user: «20 МБ».
    static QString limitLabel();

    // To a store that keeps files, every picked file goes in whole or the add leaves nothing: a file over
    // kMaxAttachmentBytes is refused before any is copied, and a failure takes back the names, the copies and what
    // was stored. Throws IoError or StoreError.
    static QStringList add(AppStore& store, ControlItem& item, platform::FilePicker& picker);
    // The copy here, else what the store keeps; 0 when neither is known.
    static qint64 sizeOf(AppStore& store, const ControlItem& item, const QString& name);
    // Fetches the file into the folder when the copy there is missing or differs from the one kept (an unreachable
    // server leaves the copy as it is), then opens it. Throws IoError when neither has it.
    static void open(AppStore& store, const ControlItem& item, const QString& name, platform::Launcher& launcher);
    // Also from the store that keeps it. Throws StoreError when it could not be removed there.
    static void remove(AppStore& store, ControlItem& item, const QString& name);
    static void removeAll(AppStore& store, ControlItem& item);
};

} // namespace tolvik
