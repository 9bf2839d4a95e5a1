#include "ui/app_entry.h"

#include "core/errors.h"
#include "core/store.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

using namespace Qt::StringLiterals;

extern "C" QWidget* lirvaCreateView(QWidget* parent) {
    auto* root = new QWidget(parent);
    auto* store = new tolvik::AppStore(tolvik::defaultDataDir(), &tolvik::DateTime::currentLocal, root);
    try {
        store->load();
    } catch (const tolvik::Error& e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        delete root;
        return nullptr;
    }
    // The screens arrive with the application; until then the window shows what the store holds.
    auto* layout = new QVBoxLayout(root);
    auto* label = new QLabel(root);
    label->setAlignment(Qt::AlignCenter);
    auto refresh = [store, label] {
        label->setText(
            u"Толвик\nСотрудников: %1 · требований: %2"_s.arg(store->employees.size()).arg(store->items.size()));
    };
    refresh();
    QObject::connect(store, &tolvik::AppStore::changed, label, refresh);
    layout->addWidget(label);
    return root;
}
