#include "ui/app_entry.h"

#include "domain/errors.h"
#include "platform/heap.h"
#include "store/server_file.h"
#include "store/store.h"
#include "ui/desktop_notifications.h"
#include "ui/lirva_app.h"
#include "ui/notify.h"
#include "ui/outputs.h"
#include "ui/platform_qt.h"
#include "ui/plugin_bridge.h"
#include "ui/russian_locale.h"
#include "ui/theme.h"

#include <QApplication>
#include <QMessageBox>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Everything the view owns for the whole run: the one store and the facilities handed to the screens.
class AppHolder : public QWidget {
public:
    explicit AppHolder(QWidget* parent)
        : QWidget(parent) {}
    // The screens hold references to the store: they go first.
    ~AppHolder() override { qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }
    std::unique_ptr<tolvik::AppStore> store;
    std::unique_ptr<tolvik::QtPlatform> platform;
    std::unique_ptr<tolvik::PluginPlatform> plugins;
    std::unique_ptr<tolvik::AppContext> context;
};

} // namespace

extern "C" QWidget* lirvaCreateView(QWidget* parent) {
    tolvik::preferLargeHeapPages(); // before the store's records fill the heap
    tolvik::installRussianLocale(); // before the first dialog, which may be the one below
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        tolvik::applyTheme(*app);
    auto* root = new AppHolder(parent);
    root->store = std::make_unique<tolvik::AppStore>(tolvik::defaultDataDir());
    try {
        // A server chosen in the environment, else in the settings; without one, the file in the data folder.
        const QString server = tolvik::chosenServer(tolvik::savedServer(tolvik::programSettingsFile()));
        if (!server.isEmpty())
            root->store->setRecordFile(tolvik::openServerFile(server));
        root->store->load();
    } catch (const tolvik::Error& e) {
        // Starting empty over data that could not be opened would invite the user to overwrite it: refuse,
        // and say why where a user started from the desktop menu can read it.
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        delete root;
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
            qEnvironmentVariableIsEmpty("TOLVIK_NO_DIALOGS"))
            QMessageBox::critical(nullptr, u"Толвик"_s,
                                  e.message() + u"\n\nДанные не изменены. Программа будет закрыта."_s);
        return nullptr;
    }
    root->platform =
        std::make_unique<tolvik::QtPlatform>(parent, root->store->dataDir(), tolvik::programSettingsFile());
    root->plugins = std::make_unique<tolvik::PluginPlatform>(root->platform->platform());
    tolvik::Notifier::init(*root->store, new tolvik::DesktopNotifications(root), root);
    root->context.reset(new tolvik::AppContext{*root->store, root->plugins->platform(), {}, {}, {}});
    tolvik::installFlows(*root->context);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new tolvik::LirvaApp(*root->context, root));
    return root;
}
