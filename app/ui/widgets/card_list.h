#pragma once

#include <QAbstractListModel>
#include <QPainterPath>
#include <QRect>
#include <QStyleOptionViewItem>

#include <vector>

class QPainter;

namespace tolvik {

// The readable column of the list screens and its side margin; painted cards use the same column.
inline constexpr int kColumnWidth = 880;
inline constexpr int kColumnSide = 24;

// A list model over rows computed on each redraw; the subclass turns a row into texts.
template <typename Row> class RowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void reset(std::vector<Row>&& rows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // One row anew in its place: the view repaints that row alone.
    void replace(int index, Row row) {
        if (index < 0 || index >= int(m_rows.size()))
            return;
        m_rows[size_t(index)] = std::move(row);
        const QModelIndex at = this->index(index);
        emit this->dataChanged(at, at);
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    const Row* row(int index) const {
        return index >= 0 && index < int(m_rows.size()) ? &m_rows[size_t(index)] : nullptr;
    }

private:
    std::vector<Row> m_rows;
};

// The card of one row, centred on the whole view so that it lines up with the header above the list whether a
// scroll bar shows or not.
QRect cardRect(const QStyleOptionViewItem& option, int verticalGap);
// Paints the card's surface and outline (hover and keyboard focus included); returns its shape for clipping.
QPainterPath paintCard(QPainter* painter, const QRect& card, const QStyleOptionViewItem& option);

} // namespace tolvik
