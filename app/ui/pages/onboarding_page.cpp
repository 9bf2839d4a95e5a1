/*
 * Builds the welcome screen as one scrollable, centred column: a badge, three numbered steps, a
 * note on where the data is kept and two buttons. The content is put together once in the
 * constructor and does not change afterwards. Both buttons lead to _finish, which differs only in
 * whether example records are written first. The page neither closes itself nor opens another one;
 * it only changes the store.
 */
#include "ui/pages/onboarding_page.h"

#include "store/store.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

constexpr int kOnboardingColumn = 460;

OnboardingPage::OnboardingPage(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context) {
    setObjectName(u"onboardingPage"_s);
    const Scheme& s = scheme();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content follows the width of the viewport, so with the horizontal bar off long texts
    // wrap and only vertical scrolling remains.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addWidget(scroll);

    auto* column = new QWidget;
    column->setObjectName(u"onboardingColumn"_s);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 32, 24, 32);
    layout->setSpacing(16);

    auto* badge = new QLabel(column);
    badge->setFixedSize(88, 88);
    badge->setAlignment(Qt::AlignCenter);
    // The radius is half of the fixed 88 pixels, which makes the square a circle; the step numbers
    // below do the same with 36 and 18. Change size and radius together.
    badge->setStyleSheet(u"background: %1; border-radius: 44px;"_s.arg(s.primaryContainer.name()));
    // A 48 pixel icon requested at ratio 2, up to 96 device pixels a side, stays sharp on dense
    // screens.
    badge->setPixmap(fontIcon(u"verified_user"_s, s.primary, 48).pixmap(QSize(48, 48), 2.0));
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    auto* title = makeLabel(u"Толвик"_s, u"headline"_s, column);
    title->setStyleSheet(u"font-size: 32px;"_s);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* lead =
        makeLabel(u"Сроки медосмотров, обучения по охране труда и выдачи СИЗ — без таблиц и напоминаний в календаре."_s,
                  u"body"_s, column);
    lead->setStyleSheet(u"font-size: 16px;"_s);
    lead->setAlignment(Qt::AlignCenter);
    lead->setWordWrap(true);
    layout->addWidget(lead);
    layout->addSpacing(8);

    // The array order is the order on screen; the numbers are plain text and must be kept in step
    // by hand.
    const std::tuple<QString, QString, QString> steps[] = {
        {u"1"_s, u"Добавьте сотрудника"_s, u"ФИО и должность — этого достаточно. Список можно загрузить из Excel."_s},
        {u"2"_s, u"Отметьте, что он проходил"_s,
         u"Медосмотр, обучение, инструктаж или выдачу СИЗ — выберите из готового списка."_s},
        {u"3"_s, u"Получите срок"_s, u"Программа посчитает дату следующей процедуры и покажет, кто уже просрочил."_s}};
    for (const auto& [number, head, text] : steps) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        auto* circle = new QLabel(number, column);
        circle->setFixedSize(36, 36);
        circle->setAlignment(Qt::AlignCenter);
        circle->setStyleSheet(
            u"background: %1; color: %2; border-radius: 18px; font-weight: 500; font-size: 16px;"_s.arg(
                s.primaryContainer.name(), s.primary.name()));
        // Aligned to the top, the circle stays beside the heading when the description wraps to
        // several lines.
        row->addWidget(circle, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makeLabel(head, u"titleMedium"_s, column));
        auto* description = makeLabel(text, u"hint"_s, column);
        description->setWordWrap(true);
        texts->addWidget(description);
        // The stretch gives the texts all the width the circle leaves.
        row->addLayout(texts, 1);
        layout->addLayout(row);
    }
    layout->addSpacing(4);

    auto* privacy = new QFrame(column);
    privacy->setProperty("role", u"shaded"_s);
    auto* privacyRow = new QHBoxLayout(privacy);
    privacyRow->setContentsMargins(16, 12, 16, 12);
    privacyRow->setSpacing(12);
    privacyRow->addWidget(makeIconLabel(u"lock"_s, 20, s.onSurfaceVariant, privacy));
    // Without a record file, or with one whose location is empty, the note speaks of this device;
    // otherwise it names the location. It is read once, while the page is built.
    const QString location = m_ctx.store.recordFile() ? m_ctx.store.recordFile()->location() : QString();
    auto* privacyText = makeLabel(location.isEmpty() ? u"Данные хранятся только на этом устройстве."_s
                                                     : u"Данные хранятся на сервере организации: %1."_s.arg(location),
                                  u"hint"_s, privacy);
    privacyText->setWordWrap(true);
    privacyText->setStyleSheet(u"background: transparent;"_s);
    privacyRow->addWidget(privacyText, 1);
    layout->addWidget(privacy);
    layout->addSpacing(8);

    auto* start = makeButton(u"Добавить первого сотрудника"_s, u"filled"_s, QString(), column);
    start->setObjectName(u"onboardingStart"_s);
    start->setMinimumHeight(48);
    // This button adds no employee itself; it only marks the onboarding as complete.
    connect(start, &QPushButton::clicked, this, [this] { _finish(false); });
    layout->addWidget(start);
    auto* demo = makeButton(u"Посмотреть на примере"_s, u"outlined"_s, QString(), column);
    demo->setObjectName(u"onboardingDemo"_s);
    demo->setMinimumHeight(48);
    connect(demo, &QPushButton::clicked, this, [this] { _finish(true); });
    layout->addWidget(demo);

    auto* holder = new QWidget;
    holder->setObjectName(u"scrollContent"_s);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // Equal stretches above and below centre the column in a tall window; in a low one they shrink
    // to nothing and the page scrolls.
    holderLayout->addStretch();
    holderLayout->addWidget(centeredColumn(column, kOnboardingColumn, holder));
    holderLayout->addStretch();
    // The scroll area takes ownership of the holder, which was created without a parent.
    scroll->setWidget(holder);
    // Focus given to the page goes to the main button, so it can be pressed from the keyboard at
    // once.
    setFocusProxy(start);
}

// The example records come first and completion second, so if seeding throws, the onboarding is
// not marked complete. Both run inside guarded, with the message prefix for a failed save. The
// lambda captures by reference and so must run before this method returns.
void OnboardingPage::_finish(bool withDemo) {
    guarded(this, u"Не удалось сохранить: "_s, [&] {
        if (withDemo)
            m_ctx.store.seedDemo();
        m_ctx.store.completeOnboarding();
    });
}

} // namespace tolvik
