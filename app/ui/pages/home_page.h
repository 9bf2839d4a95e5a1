#pragma once

#include "domain/models.h"
#include "ui/app_context.h"

#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tolvik {

class HomeModel;

// "Сроки": every requirement of every employee, most urgent first, with counters, a status filter and the
// output buttons.
class HomePage : public QWidget {
    Q_OBJECT
public:
    enum class Filter { all, overdue, soon, ok };

    HomePage(AppContext& context, QWidget* parent);
    Filter filter() const { return m_filter; }
    void setFilter(Filter filter);
    QListView* list() const { return m_list; }
    // The department the list, the counters and the outputs are limited to; empty for all.
    QComboBox* departmentFilter() const { return m_department; }
    PeopleFilter peopleFilter() const;

signals:
    // The «Матрица» button: the shell opens the matrix over itself.
    void matrixRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _redraw();
    void _fillDepartments();
    void _output(HomeOutput output);
    void _open(const QModelIndex& index);

    AppContext& m_ctx;
    Filter m_filter = Filter::all;
    DateTime m_now;
    std::optional<std::vector<ItemPtr>> m_sorted;
    HomeModel* m_model;
    QListView* m_list;
    std::array<QLabel*, 3> m_counters{};
    std::array<QPushButton*, 4> m_chips{};
    QWidget* m_outputs;
    QComboBox* m_department;
    QStackedWidget* m_body;
};

} // namespace tolvik
