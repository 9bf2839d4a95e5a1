/*
 * Places and paints the cards of a list: cardRect gives the box, and paintCard fills it, outlines
 * it and returns the rounded shape.
 */
#include "ui/widgets/card_list.h"

#include "ui/theme.h"

#include <QPainter>
#include <QWidget>

namespace tolvik {

QRect cardRect(const QStyleOptionViewItem& option, int verticalGap) {
    // With a row 1000 wide this is min(952, 832) = 832; a row 600 wide gives 552.
    const int width = std::min(option.rect.width() - 2 * kColumnSide, kColumnWidth - 2 * kColumnSide);
    const int middle = option.widget ? option.widget->width() / 2 : option.rect.center().x();
    return QRect(middle - width / 2, option.rect.top() + verticalGap, width, option.rect.height() - 2 * verticalGap);
}

QPainterPath paintCard(QPainter* p, const QRect& card, const QStyleOptionViewItem& option) {
    const Scheme& s = scheme();
    const bool hover = option.state & QStyle::State_MouseOver;
    const bool focus = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active);
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts a 1 px outline on whole pixels instead of smearing it over two.
    shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p->fillPath(shape, hover ? s.surfaceContainer : s.surfaceContainerLow);
    p->setPen(QPen(focus ? s.primary : s.outlineVariant, focus ? 2 : 1));
    p->setBrush(Qt::NoBrush);
    p->drawPath(shape);
    return shape;
}

} // namespace tolvik
