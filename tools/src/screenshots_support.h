#pragma once

// What the screenshot program's parts share: where the pictures go, how a shot is taken, a fixed day, the
// demonstration data, and the platform's dialogs answered by script.

#include "domain/errors.h"
#include "platform/platform.h"
#include "store/store.h"
#include "ui/widgets/modal.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

namespace shots {

using namespace Qt::StringLiterals;
using namespace tolvik;

extern QString g_out; // the output folder

void settle(int ms = 350);
void shoot(QWidget* window, const QString& name);
void closeModals(QWidget* window);
DateTime fixedNow();
void richDemo(AppStore& store);
QString toastNow(QWidget* root);
void press(QWidget* root, QWidget* scope, const char* name);
Modal* openModal(QWidget* root);

// The platform as a user's choices in its dialogs: the files "picked" and the paths "chosen" are queued by the
// walk-through below; files are really read and written, and every shared file is copied into the output folder.
class ScriptedPicker : public platform::FilePicker {
public:
    std::deque<QString> picks;
    std::deque<QString> saves;
    std::vector<platform::PickedFile> pickFiles(const QString& title, const QStringList& extensions, bool) override {
        std::printf("  picker: \"%s\" (%s)\n", qPrintable(title), qPrintable(extensions.join(u", "_s)));
        if (picks.empty())
            return {};
        const QString path = picks.front();
        picks.pop_front();
        return {{QFileInfo(path).fileName(), QUrl::fromLocalFile(path)}};
    }
    std::optional<QString> saveFile(const QString&, const QString& proposedName, const QStringList&,
                                    const QByteArray& bytes) override {
        std::printf("  save dialog proposes \"%s\"\n", qPrintable(proposedName));
        if (saves.empty())
            return std::nullopt;
        const QString path = saves.front();
        saves.pop_front();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw IoError(u"Не удалось записать файл."_s);
        return path;
    }
    std::optional<QString> pickFolder(const QString& title, const QString& start) override {
        std::printf("  folder dialog \"%s\" starts in %s\n", qPrintable(title), qPrintable(start));
        return std::nullopt;
    }
};

class ScriptedFolders : public platform::Folders {
public:
    QTemporaryDir temp;
    QString supportDir() override { return temp.path(); }
    QString tempDir() override { return temp.path(); }
    // The reports of the walk-through land beside the screenshots.
    QString documentsDir() override { return QDir(g_out).filePath(u"documents"_s); }
};

class CopyingShare : public platform::ShareSheet {
public:
    void shareFile(const QString& path, const QString& mimeType, const QString& subject) override {
        std::printf("  shared %s (%s)\n", qPrintable(subject), qPrintable(mimeType));
        const QString target = QDir(g_out).filePath(subject);
        QFile::remove(target);
        QFile::copy(path, target);
    }
};

class PrintingClipboard : public platform::Clipboard {
public:
    void setText(const QString& text) override { std::printf("  clipboard: %s\n", qPrintable(text)); }
};

// A new user's first week, in shots of their own (screenshots_first_week.cpp).
void peopleActionShots();
void importShots();
void formShots(QSize size);
void smallThingsShots();
void fileDialogShot();
// The periods' catalogue on the screens (screenshots_rules.cpp).
void rulesShots();
// Protective equipment on the screens (screenshots_ppe.cpp).
void ppeShots();

} // namespace shots
