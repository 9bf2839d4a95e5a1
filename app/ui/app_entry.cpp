#include "ui/app_entry.h"

#include "core/errors.h"
#include "core/store.h"
#include "ui/lirva_app.h"
#include "ui/notify.h"
#include "ui/platform_qt.h"
#include "ui/theme.h"
#include "ui/desktop_notifications.h"

#include <QApplication>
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
    std::unique_ptr<tolvik::AppContext> context;
};

} // namespace

extern "C" QWidget* lirvaCreateView(QWidget* parent) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        tolvik::applyTheme(*app);
    auto* root = new AppHolder(parent);
    root->store = std::make_unique<tolvik::AppStore>(tolvik::defaultDataDir());
    try {
        root->store->load();
    } catch (const tolvik::Error& e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        delete root;
        return nullptr;
    }
    root->platform = std::make_unique<tolvik::QtPlatform>(parent);
    tolvik::Notifier::init(*root->store, new tolvik::DesktopNotifications(root), root);
    root->context.reset(new tolvik::AppContext{*root->store, root->platform->platform(), {}, {}, {}});
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new tolvik::LirvaApp(*root->context, root));
    return root;
}
