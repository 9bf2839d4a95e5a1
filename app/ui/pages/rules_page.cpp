#include "ui/pages/rules_page.h"

#include "domain/rules.h"
#include "store/store.h"
#include "ui/app_context.h"
#include "ui/theme.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/common.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

QLabel* wrapped(const QString& text, const QString& role, QWidget* parent) {
    auto* label = makeLabel(text, role, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(u"background: transparent; border: none;"_s);
    return label;
}

QString fmt(QDate day) {
    return formatDate(DateTime::fromDate(day));
}

QString forceText(const RuleEntry& e) {
    if (!e.from.isNull() && !e.until.isNull())
        return u"Действует с %1 по %2"_s.arg(fmt(e.from), fmt(e.until));
    if (!e.from.isNull())
        return u"Действует с %1"_s.arg(fmt(e.from));
    if (!e.until.isNull())
        return u"Действует по %1"_s.arg(fmt(e.until));
    return QString();
}

// One entry: the title with its period at the right, then what the period rests on and the details.
QFrame* ruleCard(const RuleEntry& e, const OrgPeriods& periods, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(u"rule_"_s + e.id);
    card->setProperty("role", u"card"_s);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 14, 20, 16);
    layout->setSpacing(6);

    auto* head = new QHBoxLayout;
    head->setSpacing(16);
    head->addWidget(wrapped(e.title, u"titleMedium"_s, card), 1);
    auto* period = makeLabel(periodLabel(e.months), u"titleMedium"_s, card);
    period->setObjectName(u"rulePeriod"_s);
    period->setStyleSheet(u"background: transparent; border: none; color: %1;"_s.arg(scheme().primary.name()));
    head->addWidget(period, 0, Qt::AlignTop);
    layout->addLayout(head);

    QStringList lines;
    if (e.months == 0)
        lines << u"без периодичности"_s;
    if (periods.contains(e.id))
        lines << ruleOrgPeriodText(periods.value(e.id));
    QStringList texts;
    texts << u"Основание: "_s + basisText(e);
    if (!e.appliesTo.isEmpty())
        texts << u"Кого касается: "_s + e.appliesTo;
    if (!e.note.isEmpty())
        texts << e.note;
    if (!lines.isEmpty()) {
        auto* own = wrapped(lines.join(u" · "_s), u"body"_s, card);
        own->setObjectName(u"ruleOwnPeriod"_s);
        layout->addWidget(own);
    }
    auto* body = wrapped(texts.join(u'\n'), u"body"_s, card);
    body->setObjectName(u"ruleText"_s);
    layout->addWidget(body);
    QStringList dates;
    if (const QString force = forceText(e); !force.isEmpty())
        dates << force;
    if (e.checked.isValid())
        dates << u"проверено "_s + fmt(e.checked);
    if (!dates.isEmpty())
        layout->addWidget(wrapped(dates.join(u" · "_s), u"small"_s, card));
    card->setAccessibleName(e.title + u", "_s + periodLabel(e.months));
    card->setAccessibleDescription(lines.join(u", "_s) + u'\n' + texts.join(u'\n'));
    return card;
}

// The version, then the kinds and the programmes in force on the store's today. Returns the column and, through
// `focus`, the card of `kind` when there is one.
QWidget* rulesColumn(AppContext& ctx, const QString& kind, QWidget** focus) {
    auto* column = new QWidget;
    column->setObjectName(u"rulesColumn"_s);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(kColumnSide, 20, kColumnSide, 32);
    layout->setSpacing(12);
    auto* version = wrapped(rulesVersionLine(), u"titleMedium"_s, column);
    version->setObjectName(u"rulesVersion"_s);
    layout->addWidget(version);
    layout->addWidget(wrapped(u"Сроки, которые программа предлагает для новых требований, и на чём они основаны. Срок, "
                              u"заданный в настройках приказом организации, заменяет срок справочника."_s,
                              u"hint"_s, column));

    const QDate today = ctx.store.now().date();
    const OrgPeriods& periods = ctx.store.organisation().periods;
    std::optional<bool> section;
    for (const RuleEntry* e : rulesInForce(today)) {
        if (section != e->program) {
            section = e->program;
            layout->addSpacing(8);
            layout->addWidget(makeLabel(e->program ? u"Программы обучения"_s : u"Требования"_s, u"title"_s, column));
        }
        QFrame* card = ruleCard(*e, periods, column);
        layout->addWidget(card);
        if (focus && !*focus && !kind.isEmpty() && e->id == kind && !e->program)
            *focus = card;
    }
    layout->addStretch();
    return column;
}

// Scrolls so that `card` stands at the top, once the layout has placed it.
void scrollTo(QScrollArea* scroll, QWidget* card) {
    if (!card)
        return;
    QTimer::singleShot(0, scroll, [scroll, target = QPointer<QWidget>(card)] {
        if (!target || !scroll->widget())
            return;
        scroll->widget()->adjustSize();
        scroll->verticalScrollBar()->setValue(target->mapTo(scroll->widget(), QPoint(0, 0)).y() - 12);
    });
}

} // namespace

QString rulesVersionLine() {
    const bool shipped = &currentRules() == &shippedRules();
    return currentRules().version + (shipped ? u" · встроенный"_s : u" · загружен из файла"_s);
}

QString ruleOrgPeriodText(int months) {
    return u"по приказу организации: "_s + (months > 0 ? u"%1 мес."_s.arg(months) : periodLabel(0));
}

RulesPage::RulesPage(AppContext& context, QWidget* parent, const QString& kind)
    : QWidget(parent) {
    setObjectName(u"rulesPage"_s);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* title = new TitleBar(this, true);
    title->setTitle(u"Справочник сроков"_s);
    connect(title, &TitleBar::backClicked, this, &RulesPage::closeRequested);
    root->addWidget(title);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"rulesScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget* focus = nullptr;
    QWidget* column = rulesColumn(context, kind, &focus);
    auto* holder = centeredColumn(column, kColumnWidth, m_scroll);
    holder->setObjectName(u"scrollContent"_s);
    m_scroll->setWidget(holder);
    root->addWidget(m_scroll, 1);
    scrollTo(m_scroll, focus);
}

BottomSheet* showRulesSheet(QWidget* anchor, AppContext& context, const QString& kind) {
    auto* sheet = new BottomSheet(anchor);
    sheet->setObjectName(u"rulesSheet"_s);
    sheet->setAccessibleName(u"Справочник сроков"_s);
    QWidget* focus = nullptr;
    QWidget* column = rulesColumn(context, kind, &focus);
    column->layout()->setContentsMargins(0, 0, 0, 8);
    auto* heading = makeLabel(u"Справочник сроков"_s, u"title"_s, sheet->panel());
    sheet->content()->addWidget(heading);
    sheet->content()->addWidget(column);
    auto* close = makeButton(u"Закрыть"_s, u"text"_s, QString(), sheet->panel());
    close->setObjectName(u"rulesSheetClose"_s);
    QObject::connect(close, &QPushButton::clicked, sheet, [sheet] { sheet->finish(false); });
    sheet->content()->addWidget(close, 0, Qt::AlignRight);
    sheet->open();
    scrollTo(sheet->scrollArea(), focus);
    return sheet;
}

} // namespace tolvik
