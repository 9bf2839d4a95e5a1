#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace tolvik {

// One named value of the preferences file: text (kept as UTF-8 bytes, so the stored document goes to and from
// the JSON reader without a detour through QString) or a flag.
using PrefValue = std::variant<QByteArray, bool>;
using PrefEntries = std::map<QString, PrefValue>;

// The key-value preferences store that keeps the user's data between runs.
class Preferences {
public:
    virtual ~Preferences() = default;
    // Every stored entry. Throws StoreError when the store cannot be read.
    virtual PrefEntries readAll() = 0;
    // Writes all given entries in one atomic step: afterwards either all of them or none are stored.
    // Throws StoreError; the previous state stays readable.
    virtual void writeAll(const PrefEntries& entries) = 0;
    // True when the store could only be opened for reading (its folder cannot be written, its disk is full);
    // writeAll then fails.
    virtual bool readOnly() const { return false; }
    // Why saving is off when readOnly(), in words for the user ("на диске нет места").
    virtual QString readOnlyReason() const { return {}; }
};

// The preferences store as one SQLite file. An existing file that cannot be opened for writing because its folder
// cannot be written or its disk is full is opened for reading only. Throws StoreError when the file cannot be
// opened, or holds a table of another layout than the program's own.
std::unique_ptr<Preferences> openSqlitePreferences(const QString& filePath);

// True when the disk of `folder` has less room left than a save of a large document takes: a write that failed
// there is told to the user as a full disk.
bool diskNearlyFull(const QString& folder);

} // namespace tolvik
