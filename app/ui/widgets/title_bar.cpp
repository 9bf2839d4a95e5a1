/*
 * Builds a bar of one row: an optional back button, a title above a subtitle, and a place for
 * actions. The constructor creates it all, and later calls only change texts or append widgets.
 * The labels hold the texts, so the getters read them back from there. The back button's click is
 * just passed on as backClicked(), for the owner to act on.
 */
#include "ui/widgets/title_bar.h"

#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

TitleBar::TitleBar(QWidget* parent, bool withBack)
    : QWidget(parent) {
    setObjectName(u"titleBar"_s);
    setAttribute(Qt::WA_StyledBackground);
    setMinimumHeight(64);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(withBack ? 8 : 24, 8, 12, 8);
    row->setSpacing(8);
    if (withBack) {
        auto* back = makeIconButton(u"arrow_back"_s, u"Назад"_s, this);
        back->setObjectName(u"backButton"_s);
        connect(back, &QToolButton::clicked, this, &TitleBar::backClicked);
        row->addWidget(back);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = new ElidedLabel(this);
    m_title->setObjectName(u"titleText"_s);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(u"orgLine"_s);
    m_subtitle->hide();
    texts->addStretch();
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch();
    row->addLayout(texts, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(4);
    row->addLayout(m_actions);
}

void TitleBar::setTitle(const QString& title) {
    m_title->setText(title);
    m_title->setAccessibleName(title);
}

QString TitleBar::title() const {
    return m_title->text();
}

void TitleBar::setSubtitle(const QString& text) {
    m_subtitle->setText(text);
    m_subtitle->setVisible(!text.isEmpty());
}

QString TitleBar::subtitle() const {
    return m_subtitle->text();
}
bool TitleBar::subtitleVisible() const {
    // Asks whether the line would show if the bar did, so the answer holds even before the window
    // is shown.
    return m_subtitle->isVisibleTo(this);
}

void TitleBar::addAction(QWidget* widget) {
    m_actions->addWidget(widget);
}

} // namespace tolvik
