#include "ui/pages/settings_page.h"

#include "core/store.h"
#include "ui/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

SettingsPage::SettingsPage(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context) {
    setObjectName(u"settingsPage"_s);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(12);

    layout->addWidget(makeLabel(u"Организация"_s, u"titleMedium"_s, column));
    m_org = new QLineEdit(m_ctx.store.org, column);
    m_org->setObjectName(u"orgField"_s);
    m_org->setAccessibleName(u"Организация"_s);
    m_org->setPlaceholderText(u"Например: ООО Ромашка"_s);
    connect(m_org, &QLineEdit::editingFinished, this, [this] {
        if (m_org->text() != m_ctx.store.org)
            guarded(this, u"Не удалось сохранить: "_s, [this] { m_ctx.store.setOrg(m_org->text()); });
    });
    connect(&m_ctx.store, &AppStore::changed, this, [this] {
        if (!m_org->hasFocus() && m_org->text() != m_ctx.store.org)
            m_org->setText(m_ctx.store.org);
    });
    layout->addWidget(m_org);
    layout->addSpacing(12);

    auto* help = new ClickableCard(column);
    help->setObjectName(u"helpEntry"_s);
    help->setAccessibleName(u"Справка"_s);
    auto* row = new QHBoxLayout(help);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(16);
    row->addWidget(makeIconLabel(u"help_outline"_s, 24, scheme().primary, help));
    auto* text = makeLabel(u"Справка"_s, u"titleMedium"_s, help);
    text->setStyleSheet(u"background: transparent; border: none;"_s);
    row->addWidget(text, 1);
    row->addWidget(makeIconLabel(u"chevron_right"_s, 24, scheme().onSurfaceVariant, help));
    connect(help, &ClickableCard::clicked, this, &SettingsPage::helpRequested);
    layout->addWidget(help);
    layout->addStretch();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(centeredColumn(column, kColumnWidth, this));
}

} // namespace tolvik
