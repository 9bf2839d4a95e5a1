#pragma once

#include "domain/sessions.h"
#include "ui/app_context.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tolvik {

class AppStore;
class SessionsModel;
struct StoreChange;

// «Обучение»: every training session, newest first, searchable by protocol number or participant.
class TrainingPage : public QWidget {
    Q_OBJECT
public:
    TrainingPage(AppContext& context, QWidget* parent);
    QListView* list() const { return m_list; }
    QLineEdit* search() const { return m_search; }
    SessionPtr sessionAt(int row) const;

signals:
    // An empty id: a new session.
    void sessionOpened(const QString& id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _redraw();
    // «Журналы и медосмотры»: the briefing journals and the papers for the clinic.
    QPushButton* _documentsButton(QWidget* parent);

    AppContext& m_ctx;
    SessionsModel* m_model;
    QListView* m_list;
    QLabel* m_count;
    QLineEdit* m_search;
    QWidget* m_header;
    QStackedWidget* m_body;
    QPushButton* m_fab;
};

// «Протокол № 7 · 02.03.2026»
QString sessionTitle(const TrainingSession& session);
// «Программа А — общие вопросы охраны труда · участников: 12, сдали: 11»
QString sessionSummary(const TrainingSession& session);
// Whether the protocol number or a participant's name (as the store knows them now, or as the session did)
// contains the query; case, ё and spaces do not matter.
bool sessionMatches(const AppStore& store, const TrainingSession& session, const QString& query);

} // namespace tolvik
