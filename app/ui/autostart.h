#pragma once

#include "platform/platform.h"
#include "ui/app_entry.h"

namespace tolvik {

// Starts the program with the user's session: on Linux an entry in ~/.config/autostart (the freedesktop way
// every desktop reads), on Windows a value under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
class TOLVIK_APP_EXPORT SystemAutostart : public platform::Autostart {
public:
    // `program`: the executable to start (the host, not this library).
    explicit SystemAutostart(QString program);
    bool enabled() override;
    void setEnabled(bool on) override;

    // The desktop entry written on Linux, for its test.
    static QByteArray desktopEntry(const QString& program);

private:
    QString m_program;
};

} // namespace tolvik
